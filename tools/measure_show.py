#!/usr/bin/env python3
"""Measures the shipped show as a viewer meets it, on the virtual clock.

    tools/measure_show.py [--build BUILD] [--data DIR] [--step N] [--jobs N]

Runs build/afterimage over copies of the data folder (headless, the music
written to a WAV file, screenshots taken at chosen ticks): once as it is,
and once for each mesh with that mesh replaced by one small triangle far
away, which draws nothing. From the WAV and the screenshots it prints:

  sound   the peak of the whole run, the RMS of the last 0.3 s before the
          show ends, the RMS of every order 0 to 28, the loudest order of
          16-23 against the mean of orders 4-15 (in dB), the quietest order
          of 0-28 against the loudest, and the longest run of exact zero
          sample frames before order 28;
  warp    the mean absolute change between the frames of consecutive ticks,
          over all three channels, over orders 16 to 23 (pairs of ticks
          sampled every --step * 4 ticks);
  meshes  for each mesh scene, the outline pixels (those that differ from
          the run without that mesh) and how bright they are against the same
          pixels without the mesh (ratio of the mean brightness (R+G+B)/3),
          and how many of them fall in rows 0-3 or 196-199 or in columns
          1-3 or 316-318 (frames sampled every --step ticks).

Order boundaries come from the module itself (speed, tempo, breaks and
jumps walked row by row), at the kit's 44100 Hz and 630 sample frames a tick.
Only the standard library is used. Exits with 1 when a target is missed.
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ProcessPoolExecutor

RATE = 44100
FRAMES_PER_TICK = 630  # 44100 / 70
# The mesh files by object number (0-3; 4 is the starfield, under which the
# warp runs). Which orders each object is shown in is not written here: a
# first run of the show reports it (--positions), so it is always what
# src/control/show.h says.
MESHES = ["poksi.asc", "torus.asc", "sphere.asc", "poksi2.asc"]
STARFIELD_OBJECT = 4

TARGETS = {
    "tail_db": -45.0,       # last 0.3 s below this RMS
    "peak_db": 0.0,         # never full scale
    "peak_over_body": 4.0,  # loudest of 16-23 over the mean of 4-15
    "range": 10.0,          # loudest minus quietest of 0-28
    "zero_ms": 10.0,        # longest exact-zero run before order 28 below this
    "warp": 2.5,            # mean change per tick over 16-23
    "ratio": 2.0,           # outline brightness against the run without meshes
}


# ----------------------------------------------------------------- module

def order_starts(path):
    """Sample frame at which each order first starts, walking the song once
    from order 0 until it loops or ends."""
    b = open(path, "rb").read()
    norders, nins, npat = struct.unpack_from("<HHH", b, 0x20)
    speed, tempo = b[0x31], b[0x32]
    orders = list(b[0x60:0x60 + norders])
    ppat = 0x60 + norders + 2 * nins
    pat_ptr = [struct.unpack_from("<H", b, ppat + 2 * i)[0] * 16 for i in range(npat)]

    def rows_of(p):
        at = pat_ptr[p] + 2
        rows = []
        for _ in range(64):
            cells = []
            while True:
                w = b[at]
                at += 1
                if w == 0:
                    break
                note = ins = vol = None
                cmd = param = 0
                if w & 0x20:
                    note, ins = b[at], b[at + 1]
                    at += 2
                if w & 0x40:
                    vol = b[at]
                    at += 1
                if w & 0x80:
                    cmd, param = b[at], b[at + 1]
                    at += 2
                cells.append((w & 31, note, ins, vol, cmd, param))
            rows.append(cells)
        return rows

    cache = {}
    starts = {}
    frame = 0.0
    o, row = 0, 0
    visited = set()
    while 0 <= o < len(orders):
        p = orders[o]
        if p == 255:
            break
        if p == 254:
            o, row = o + 1, 0
            continue
        if (o, row) in visited:
            break
        visited.add((o, row))
        starts.setdefault(o, int(frame))
        if p not in cache:
            cache[p] = rows_of(p)
        rows = cache[p]
        next_o, next_row = None, None
        r = row
        while r < 64:
            jump = brk = None
            for (_, _, _, _, cmd, param) in rows[r]:
                if cmd == 1 and param:
                    speed = param
                elif cmd == 20 and param >= 0x20:
                    tempo = param
                elif cmd == 2:
                    jump = param
                elif cmd == 3:
                    brk = (param >> 4) * 10 + (param & 15)
            frame += speed * (RATE * 5 // (2 * tempo))
            if jump is not None or brk is not None:
                next_o = jump if jump is not None else o + 1
                next_row = brk if brk is not None else 0
                break
            r += 1
        if next_o is None:
            next_o, next_row = o + 1, 0
        o, row = next_o, next_row
    return starts, int(frame)


# ----------------------------------------------------------------- WAV

def read_wav(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"data":
            raw = data[at + 8:at + 8 + size]
            import array
            a = array.array("h")
            a.frombytes(raw[: len(raw) // 4 * 4])
            if sys.byteorder != "little":
                a.byteswap()
            return a
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def rms_db(samples, lo, hi):
    """RMS in dBFS of stereo sample frames lo..hi (both channels)."""
    lo, hi = max(0, lo), min(len(samples) // 2, hi)
    if hi <= lo:
        return float("nan")
    s = 0
    for v in samples[2 * lo:2 * hi]:
        s += v * v
    mean = s / (2 * (hi - lo)) / (32768.0 * 32768.0)
    return 10 * math.log10(mean) if mean > 0 else -200.0


def longest_zero_run(samples, end_frame):
    best = run = 0
    n = min(len(samples) // 2, end_frame)
    for i in range(n):
        if samples[2 * i] == 0 and samples[2 * i + 1] == 0:
            run += 1
            if run > best:
                best = run
        else:
            run = 0
    return best


# ----------------------------------------------------------------- PNG

def read_png(path):
    """8-bit RGB (or RGBA) PNG to (width, height, bytes RGB row-major)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at = 8
    idat = []
    width = height = 0
    channels = 3
    while at < len(data):
        size = struct.unpack_from(">I", data, at)[0]
        tag = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + size]
        if tag == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body, 0)
            assert depth == 8 and colour in (2, 6), path
            channels = 3 if colour == 2 else 4
        elif tag == b"IDAT":
            idat.append(body)
        elif tag == b"IEND":
            break
        at += 12 + size
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    out = bytearray(height * stride)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        f = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if f == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif f == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif f == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif f == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    if channels == 4:
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = out[0::4], out[1::4], out[2::4]
        out = rgb
    return width, height, bytes(out)


def mean_abs_change(pair):
    a, b = read_png(pair[0])[2], read_png(pair[1])[2]
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def outline_stats(pair):
    """(count, brightness with mesh, brightness without, pixels at the edges)."""
    w, h, a = read_png(pair[0])
    _, _, b = read_png(pair[1])
    count = 0
    sum_a = sum_b = 0
    edge = 0
    for y in range(h):
        row = y * w * 3
        near_row = y < 4 or y >= h - 4
        ra, rb = a[row:row + w * 3], b[row:row + w * 3]
        if ra == rb:
            continue
        for x in range(w):
            i = 3 * x
            pa, pb = ra[i:i + 3], rb[i:i + 3]
            if pa != pb:
                count += 1
                sum_a += pa[0] + pa[1] + pa[2]
                sum_b += pb[0] + pb[1] + pb[2]
                if near_row or 1 <= x <= 3 or w - 4 <= x <= w - 2:
                    edge += 1
    return count, sum_a / 3.0, sum_b / 3.0, edge


# ----------------------------------------------------------------- runs

FAR_TRIANGLE = """Ambient light color: Red=0.3 Green=0.3 Blue=0.3

Named object: "Far01"
Tri-mesh, Vertices: 3     Faces: 1
Vertex list:
Vertex 0:  X: 0     Y: 0     Z: 16000
Vertex 1:  X: 1     Y: 0     Z: 16000
Vertex 2:  X: 0     Y: 1     Z: 16000
Face list:
Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1
Smoothing:  1
"""


def run_show(exe, folder, wav, ticks, shots):
    args = [exe, "--clock=virtual", "--video=none"]
    args.append("--sound=wav:" + wav if wav else "--sound=none")
    for t in ticks:
        args.append("--screenshot=%d:%s" % (t, os.path.join(shots, "%d.png" % t)))
    subprocess.run(args, cwd=folder, input=b"5", stdout=subprocess.DEVNULL, check=False)


def scene_orders(exe, folder, work):
    """The first and last order each object (0-4) is drawn in, from the
    positions log of a silent run of the show."""
    log = os.path.abspath(os.path.join(work, "positions.csv"))
    subprocess.run([exe, "--clock=virtual", "--video=none", "--sound=none", "--positions=" + log],
                   cwd=folder, input=b"5", stdout=subprocess.DEVNULL, check=False)
    orders = {}
    with open(log) as f:
        header = f.readline().strip().split(",")
        order_at, object_at = header.index("order"), header.index("object")
        for line in f:
            fields = line.strip().split(",")
            if len(fields) <= object_at or fields[object_at] == "":
                continue
            k, order = int(fields[object_at]), int(fields[order_at])
            first, last = orders.get(k, (order, order))
            orders[k] = (min(first, order), max(last, order))
    return orders


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--data", default=os.path.join(root, "data"))
    ap.add_argument("--step", type=int, default=5, help="ticks between sampled mesh frames")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--keep", help="keep the runs in this folder")
    ap.add_argument("--parts", default="sound,warp,meshes", help="which of sound, warp, meshes to measure")
    opt = ap.parse_args()
    exe = os.path.join(os.path.abspath(opt.build), "afterimage")
    work = opt.keep or tempfile.mkdtemp(prefix="measure-show-")
    os.makedirs(work, exist_ok=True)

    starts, song_end = order_starts(os.path.join(opt.data, "ilmero.s3m"))

    windows = scene_orders(exe, opt.data, work)
    MESH_ORDERS = {name: windows[k] for k, name in enumerate(MESHES)}
    WARP_ORDERS = windows[STARFIELD_OBJECT]

    def tick_of(order):  # first tick whose status read sees the order
        return starts[order] // FRAMES_PER_TICK + 1

    # Frames to sample: mesh scenes every `step` ticks (a second into the
    # scene, once the background is in), warp pairs.
    mesh_ticks = {}
    for name, (first, last) in MESH_ORDERS.items():
        mesh_ticks[name] = list(range(tick_of(first) + 70, tick_of(last + 1) - 2, opt.step))
    warp_ticks = []
    for t in range(tick_of(WARP_ORDERS[0]) + 2, tick_of(WARP_ORDERS[1] + 1) - 2, 4 * opt.step):
        warp_ticks += [t, t + 1]
    parts = set(opt.parts.split(","))
    if "meshes" not in parts:
        mesh_ticks = {name: [] for name in MESHES}
    if "warp" not in parts:
        warp_ticks = []
    all_mesh = sorted(t for ts in mesh_ticks.values() for t in ts)

    # The show as it is, and for each mesh a run without that mesh alone
    # (the composite keeps a faint memory of earlier scenes, which must be
    # the same in both runs).
    show = os.path.join(work, "show")
    bares = {name: os.path.join(work, "without-" + name) for name in MESHES}
    for folder in [show] + list(bares.values()):
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(opt.data, folder)
        os.makedirs(os.path.join(folder, "shots"))
    wav = os.path.join(work, "show.wav")
    jobs = [(show, wav, sorted(set(all_mesh + warp_ticks)))]
    for name, folder in bares.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(FAR_TRIANGLE)
        if mesh_ticks[name]:
            jobs.append((folder, None, mesh_ticks[name]))
    with ProcessPoolExecutor(max_workers=opt.jobs) as pool:
        list(pool.map(run_show, [exe] * len(jobs), [j[0] for j in jobs], [j[1] for j in jobs], [j[2] for j in jobs],
                      [os.path.join(j[0], "shots") for j in jobs]))

    ok = True

    def verdict(good):
        nonlocal ok
        ok = ok and good
        return "met" if good else "MISSED"

    # Sound.
    samples = read_wav(wav)
    frames = len(samples) // 2
    peak = max(max(samples), -min(samples))
    peak_db = 20 * math.log10(peak / 32768.0) if peak else -200.0
    tail = rms_db(samples, frames - int(0.3 * RATE), frames)
    print("show: %d ticks, %.1f s; module: %.1f s to its loop" % (frames // FRAMES_PER_TICK, frames / RATE,
                                                                  song_end / RATE))
    print("sound: peak %.2f dBFS (%d of 32767) [%s]" % (peak_db, peak, verdict(peak < 32767)))
    print("sound: last 0.3 s %.1f dBFS RMS (target below %.0f) [%s]" % (tail, TARGETS["tail_db"],
                                                                       verdict(tail < TARGETS["tail_db"])))
    per = []
    for o in range(29):
        lo, hi = starts[o], starts.get(o + 1, song_end)
        per.append(rms_db(samples, lo, hi))
    print("sound: RMS per order 0-28 (dBFS):")
    for o in range(0, 29, 4):
        print("   " + "  ".join("%2d: %6.1f" % (k, per[k]) for k in range(o, min(o + 4, 29))))
    loud_peak = max(per[16:24])
    body = sum(per[4:16]) / 12
    spread = max(per) - min(per)
    print("sound: loudest of 16-23 %.1f, mean of 4-15 %.1f: %.1f dB above (target %.0f) [%s]" %
          (loud_peak, body, loud_peak - body, TARGETS["peak_over_body"],
           verdict(loud_peak - body >= TARGETS["peak_over_body"])))
    print("sound: loudest order %.1f, quietest %.1f: %.1f dB apart (target %.0f) [%s]" %
          (max(per), min(per), spread, TARGETS["range"], verdict(spread >= TARGETS["range"])))
    zeros = longest_zero_run(samples, starts[28])
    print("sound: longest exact-zero run before order 28: %.1f ms (target below %.0f) [%s]" %
          (1000.0 * zeros / RATE, TARGETS["zero_ms"], verdict(1000.0 * zeros / RATE < TARGETS["zero_ms"])))

    with ProcessPoolExecutor(max_workers=opt.jobs) as pool:
        pairs = [(os.path.join(show, "shots", "%d.png" % warp_ticks[i]),
                  os.path.join(show, "shots", "%d.png" % warp_ticks[i + 1])) for i in range(0, len(warp_ticks), 2)]
        changes = list(pool.map(mean_abs_change, pairs))
        warp = sum(changes) / max(len(changes), 1)
        if changes:
            print("warp: mean change per tick over orders 16-23: %.2f levels (%d pairs; target %.1f) [%s]" %
                  (warp, len(changes), TARGETS["warp"], verdict(warp >= TARGETS["warp"])))
        for name in MESHES:
            if not mesh_ticks[name]:
                continue
            pairs = [(os.path.join(show, "shots", "%d.png" % t), os.path.join(bares[name], "shots", "%d.png" % t))
                     for t in mesh_ticks[name]]
            stats = list(pool.map(outline_stats, pairs))
            count = sum(s[0] for s in stats)
            with_mesh = sum(s[1] for s in stats)
            without = sum(s[2] for s in stats)
            edge = sum(s[3] for s in stats)
            ratio = with_mesh / without if without else float("inf")
            print("mesh %-10s %6.0f outline pixels a frame, brightness %5.1f against %5.1f: ratio %.2f "
                  "(target %.1f) [%s]; at the screen's edges: %d [%s]" %
                  (name, count / len(stats), with_mesh / max(count, 1), without / max(count, 1), ratio,
                   TARGETS["ratio"], verdict(ratio >= TARGETS["ratio"]), edge, verdict(edge == 0)))
    if not opt.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("all targets met" if ok else "some targets missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
