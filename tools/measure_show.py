#!/usr/bin/python3
"""Measures the shipped show as a viewer meets it, on the virtual clock.

    tools/measure_show.py [--build BUILD] [--data DIR] [--step N] [--jobs N]
                          [--keep DIR] [--parts sound,warp,meshes,stars,flashes]

Runs build/afterimage over copies of the data folder (headless, the music
written to a WAV file, screenshots taken at chosen ticks): once silently
for its positions log, which tells which orders each object and each
background is shown in (the scenes below); once as it is;
once for each mesh with that mesh replaced by one small triangle far away,
which draws nothing; and once with the starfield's background (5.jpg)
replaced by a black one, which shows where the stars are. It prints:

  sound   the peak of the whole run; the RMS of the last 0.3 s before the
          show ends; the RMS of every order 0 to 28; the loudest order of
          16-23 against the mean of orders 4-15 and the quietest order of
          0-28 against the loudest (in dB); the longest run of exact zero
          sample frames before order 28; the DC (the mean of each channel)
          of every order; the clicks away from a row start (a second
          difference above 8 times its RMS over +-20 ms and above 0.004 of
          full scale, earlier than 1 ms before a row starts or later than
          10 ms after, when a note's attack is over); the peak of
          the last 50 ms before the digital silence that ends the close;
          the share of the energy in 2-6 kHz (and below 250 Hz) in each
          mesh scene; the correlation of left and right in each section;
          the onset strength at each of the seven cuts (orders 4, 8, 12, 16,
          20, 24, 28) against the strongest onset of the 250 ms before it
          (spectral flux of the log magnitude, 1024-point frames 256 apart,
          Hann window; a frame belongs to the downbeat when its window
          reaches the downbeat, up to 50 ms after it); and the integrated
          loudness (EBU R128, ffmpeg's ebur128 filter) of the first 15 s
          against the whole show's;
  warp    the mean absolute change between the frames of consecutive ticks,
          over all three channels, over the warp's orders (16 to 23; pairs of
          ticks sampled every --step * 4 ticks); the same over the last
          mesh's scene (orders 24 to 27);
  meshes  for each mesh scene, the outline pixels (those that differ from
          the run without that mesh) and how bright they are against the same
          pixels without the mesh (ratio of the mean brightness (R+G+B)/3),
          and how many of them fall in rows 0-3 or 196-199 or in columns
          1-3 or 316-318; and of the visible outline (the pixels whose
          brightness differs by 8 levels or more) how many levels brighter
          it is than what it covers, and its bounding box as a share of the
          screen (frames sampled every --step ticks);
  stars   in the starfield's first half (over background 5, orders 16-19),
          the luminance (Rec. 709) of the pixels round the stars: the pixels
          within two of a star pixel (blue 40 or more in the run over black)
          that are not star pixels themselves, in the show as it is;
  flashes the most flashes in any second (a flash is a rise and a fall of
          the screen's mean luminance by 10% of full scale or more each),
          over two seconds of consecutive ticks in every scene.

Order and row boundaries come from the module itself (speed, tempo, breaks
and jumps walked row by row), at the kit's 44100 Hz and 630 sample frames a
tick. Needs Debian's python3-numpy and ffmpeg. Exits with 1 when a target is
missed.
"""
import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ProcessPoolExecutor

import numpy as np

RATE = 44100
FRAMES_PER_TICK = 630  # 44100 / 70
# The mesh files by object number (0-3; 4 is the starfield, under which the
# warp runs). Which orders each object and each background is shown in is
# not written here: a first run of the show reports it (--positions), so it
# is always what src/control/show.h says.
MESHES = ["poksi.asc", "torus.asc", "sphere.asc", "poksi2.asc"]
STARFIELD_OBJECT = 4
STARFIELD_BACKGROUND = 5  # the starfield's first half, before the city
LAST_MESH = "poksi2.asc"

TARGETS = {
    "tail_db": -45.0,       # last 0.3 s below this RMS
    "peak_db": 0.0,         # never full scale
    "peak_over_body": 4.0,  # loudest of 16-23 over the mean of 4-15
    "range": 10.0,          # loudest minus quietest of 0-28
    "zero_ms": 10.0,        # longest exact-zero run before order 28 below this
    "dc_db": -60.0,         # DC of every order below this
    "fade_db": -70.0,       # peak of the last 50 ms before the close's silence below this
    "presence_db": -12.0,   # 2-6 kHz against the total in the mesh scenes, at least
    "onset": 1.5,           # downbeat's onset against the 250 ms before it, at least
    "opening_lu": 5.0,      # first 15 s within this of the whole show's loudness
    "warp": 2.5,            # mean change per tick over 16-23
    "bar_change": 0.6,      # mean change per tick over the last mesh's scene
    "ratio": 2.0,           # outline brightness against the run without meshes
    "bar_contrast": 25.0,   # the last mesh's visible outline over what it covers, levels
    "bar_box": 0.18,        # the last mesh's bounding box, share of the screen
    "star_surround": 4.0,   # luminance round the stars, at most
    "flashes": 3.0,         # flashes in any second, at most
}
CLICK_FACTOR, CLICK_FLOOR = 8.0, 0.004
CLICK_WINDOW = RATE // 50  # +-20 ms
CLICK_ROW_MS = (1.0, 10.0)  # a note's attack: from 1 ms before a row start to 10 ms after it
ONSET_N, ONSET_HOP = 1024, 256


# ----------------------------------------------------------------- module

def order_starts(path):
    """Sample frame at which each order first starts, walking the song once
    from order 0 until it loops or ends; the song's length; and the frame at
    which every row played starts."""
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
    row_starts = []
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
            row_starts.append(int(frame))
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
    return starts, int(frame), row_starts


# ----------------------------------------------------------------- WAV

def read_wav(path):
    """The data chunk of a 16-bit stereo WAV as an (n, 2) int16 array."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"data":
            raw = data[at + 8:at + 8 + size]
            return np.frombuffer(raw[: len(raw) // 4 * 4], dtype="<i2").reshape(-1, 2)
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def db(x):
    return 20 * math.log10(x) if x > 0 else -200.0


def rms_db(samples, lo, hi):
    """RMS in dBFS of stereo sample frames lo..hi (both channels)."""
    lo, hi = max(0, lo), min(len(samples), hi)
    if hi <= lo:
        return float("nan")
    x = samples[lo:hi].astype(np.float64) / 32768.0
    mean = float(np.mean(x * x))
    return 10 * math.log10(mean) if mean > 0 else -200.0


def longest_zero_run(samples, end_frame):
    silent = np.all(samples[:end_frame] == 0, axis=1).astype(np.int8)
    if not silent.any():
        return 0
    edges = np.diff(np.concatenate(([0], silent, [0])))
    return int(np.max(np.nonzero(edges == -1)[0] - np.nonzero(edges == 1)[0]))


def clicks(samples, end_frame, row_starts):
    """Times (s) of steps away from a row start: a second difference above
    CLICK_FACTOR times its local RMS and above CLICK_FLOOR of full scale."""
    x = samples[:end_frame].astype(np.float64) / 32768.0
    found = np.zeros(len(x), dtype=bool)
    for ch in range(2):
        d2 = np.zeros(len(x))
        d2[1:-1] = x[2:, ch] - 2 * x[1:-1, ch] + x[:-2, ch]
        c = np.concatenate(([0.0], np.cumsum(d2 * d2)))
        lo = np.clip(np.arange(len(x)) - CLICK_WINDOW, 0, len(x))
        hi = np.clip(np.arange(len(x)) + CLICK_WINDOW + 1, 0, len(x))
        local = np.sqrt((c[hi] - c[lo]) / (hi - lo))
        found |= (np.abs(d2) > CLICK_FACTOR * local) & (np.abs(d2) > CLICK_FLOOR)
    near_row = np.zeros(len(x), dtype=bool)
    before, after = (int(ms * RATE / 1000) for ms in CLICK_ROW_MS)
    for r in row_starts:
        if r < len(x):
            near_row[max(0, r - before):r + after + 1] = True
    at = np.nonzero(found & ~near_row)[0]
    times = []
    for f in at:  # one click per 10 ms
        if not times or f - times[-1] > RATE // 100:
            times.append(int(f))
    return [f / RATE for f in times]


def band_shares(x):
    """(2-6 kHz, below 250 Hz) shares of the energy of an (n, 2) float
    stretch, in dB, from Hann-windowed 8192-point spectra."""
    n = 8192
    w = np.hanning(n)
    power = np.zeros(n // 2 + 1)
    for at in range(0, len(x) - n, n // 2):
        for ch in range(2):
            power += np.abs(np.fft.rfft(w * x[at:at + n, ch])) ** 2
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    total = power[1:].sum()
    presence = power[(f >= 2000) & (f < 6000)].sum()
    low = power[(f > 0) & (f < 250)].sum()
    return 10 * math.log10(presence / total), 10 * math.log10(low / total)


def onset_strength(mono):
    """Spectral flux of the log magnitude; entry i is the frame centred on
    sample i * ONSET_HOP + ONSET_N / 2."""
    w = np.hanning(ONSET_N)
    count = (len(mono) - ONSET_N) // ONSET_HOP
    idx = np.arange(ONSET_N)[None, :] + ONSET_HOP * np.arange(count)[:, None]
    flux = np.zeros(count)
    prev = None
    for at in range(0, count, 4096):
        mag = np.log1p(np.abs(np.fft.rfft(mono[idx[at:at + 4096]] * w, axis=1)))
        if prev is not None:
            mag_prev = np.vstack((prev[None, :], mag[:-1]))
        else:
            mag_prev = np.vstack((mag[:1], mag[:-1]))
        flux[at:at + len(mag)] = np.maximum(mag - mag_prev, 0).sum(axis=1)
        prev = mag[-1]
    return flux


def loudness(wav, seconds=None):
    """Integrated loudness (LUFS) from ffmpeg's ebur128 filter."""
    args = ["ffmpeg", "-nostats", "-hide_banner"]
    if seconds:
        args += ["-t", str(seconds)]
    args += ["-i", wav, "-filter_complex", "ebur128", "-f", "null", "-"]
    out = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True).stderr.decode()
    found = re.findall(r"I:\s+(-?[0-9.]+) LUFS", out)
    return float(found[-1])


# ----------------------------------------------------------------- PNG

def read_png(path):
    """8-bit RGB (or RGBA) PNG to an (height, width, 3) uint8 array."""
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
    stride = width * channels
    raw = np.frombuffer(zlib.decompress(b"".join(idat)), np.uint8).reshape(height, 1 + stride)
    out = np.zeros((height, stride), np.int32)
    prev = np.zeros(stride, np.int32)
    for y in range(height):
        f = raw[y, 0]
        line = raw[y, 1:].astype(np.int32)
        if f == 1:
            line = np.cumsum(line.reshape(width, channels), axis=0).reshape(-1) & 255
        elif f == 2:
            line = (line + prev) & 255
        elif f in (3, 4):
            line = line.tolist()
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = int(prev[i])
                if f == 3:
                    pred = (a + b) >> 1
                else:
                    c = int(prev[i - channels]) if i >= channels else 0
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
            line = np.array(line, np.int32)
        out[y] = line
        prev = line
    return out.reshape(height, width, channels)[:, :, :3].astype(np.uint8)


def luma(img):
    return img[:, :, 0] * 0.2126 + img[:, :, 1] * 0.7152 + img[:, :, 2] * 0.0722


def mean_abs_change(pair):
    a, b = read_png(pair[0]).astype(np.int32), read_png(pair[1]).astype(np.int32)
    return float(np.mean(np.abs(a - b)))


def mean_luma(path):
    return float(np.mean(luma(read_png(path).astype(np.float64))))


def outline_stats(pair):
    """(count, brightness with mesh, brightness without, pixels at the
    edges, visible count, visible brightness difference, visible bounding
    box in pixels)."""
    a = read_png(pair[0]).astype(np.int32)
    b = read_png(pair[1]).astype(np.int32)
    h, w = a.shape[:2]
    differ = np.any(a != b, axis=2)
    bright_a, bright_b = a.sum(axis=2) / 3.0, b.sum(axis=2) / 3.0
    edge_zone = np.zeros((h, w), dtype=bool)
    edge_zone[:4, :] = edge_zone[h - 4:, :] = True
    edge_zone[:, 1:4] = edge_zone[:, w - 4:w - 1] = True
    visible = np.abs(bright_a - bright_b) >= 8
    ys, xs = np.nonzero(visible)
    box = (ys.max() - ys.min() + 1) * (xs.max() - xs.min() + 1) if len(ys) else 0
    return (int(differ.sum()), float(bright_a[differ].sum()), float(bright_b[differ].sum()),
            int((differ & edge_zone).sum()), int(visible.sum()), float((bright_a - bright_b)[visible].sum()), int(box))


def star_surround(pair):
    """(surrounding pixels, their summed luminance, star pixels) of one frame:
    pair = (the show's frame, the frame over a black background)."""
    shown = read_png(pair[0]).astype(np.float64)
    bare = read_png(pair[1])
    star = bare[:, :, 2] >= 40
    near = np.zeros_like(star)
    h, w = star.shape
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            shifted = np.zeros_like(star)
            shifted[max(0, dy):h + min(0, dy), max(0, dx):w + min(0, dx)] = \
                star[max(0, -dy):h - max(0, dy), max(0, -dx):w - max(0, dx)]
            near |= shifted
    ring = near & ~star
    return int(ring.sum()), float(luma(shown)[ring].sum()), int(star.sum())


def measure_sound(wav, starts, song_end, row_starts, scenes, verdict):
    MESH_ORDERS, SECTIONS, CUTS = scenes["meshes"], scenes["sections"], scenes["cuts"]
    samples = read_wav(wav)
    frames = len(samples)
    x = samples.astype(np.float64) / 32768.0
    peak = int(np.max(np.abs(samples.astype(np.int32))))
    tail = rms_db(samples, frames - int(0.3 * RATE), frames)
    print("show: %d ticks, %.1f s; module: %.1f s to its loop" % (frames // FRAMES_PER_TICK, frames / RATE,
                                                                  song_end / RATE))
    print("sound: peak %.2f dBFS (%d of 32767) [%s]" % (db(peak / 32768.0), peak, verdict(peak < 32767)))
    print("sound: last 0.3 s %.1f dBFS RMS (target below %.0f) [%s]" % (tail, TARGETS["tail_db"],
                                                                       verdict(tail < TARGETS["tail_db"])))
    bounds = [(starts[o], starts.get(o + 1, song_end)) for o in range(29)]
    per = [rms_db(samples, lo, hi) for lo, hi in bounds]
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

    # DC, order by order.
    dc = [db(float(np.max(np.abs(x[lo:min(hi, frames)].mean(axis=0))))) for lo, hi in bounds]
    worst = int(np.argmax(dc))
    print("sound: DC per order, highest %.1f dBFS in order %d (target below %.0f) [%s]" %
          (dc[worst], worst, TARGETS["dc_db"], verdict(dc[worst] < TARGETS["dc_db"])))

    # Steps away from the start of a row.
    found = clicks(samples, frames, row_starts)
    print("sound: clicks away from a row start: %d%s [%s]" %
          (len(found), (" at " + ", ".join("%.2f s" % t for t in found[:12]) + (" ..." if len(found) > 12 else ""))
           if found else "", verdict(not found)))

    # The close's fade into the digital silence that ends the show.
    sounding = np.nonzero(np.any(samples != 0, axis=1))[0]
    end = int(sounding[-1]) + 1 if len(sounding) else 0
    if end < frames and end > starts[28]:
        before = x[max(0, end - RATE // 20):end]
        fade = db(float(np.max(np.abs(before))))
        row = next((k for k, r in enumerate(row_starts) if r > end), len(row_starts)) - 1
        print("sound: the close falls silent at %.3f s (order 28, row %d); the 50 ms before it peak at %.1f dBFS "
              "(target below %.0f) [%s]" % (end / RATE, row - 28 * 64, fade, TARGETS["fade_db"],
                                             verdict(fade < TARGETS["fade_db"])))
    else:
        print("sound: the close does not end in digital silence [%s]" % verdict(False))

    # The spectrum of the mesh scenes, and the stereo image of every section.
    for name, (first, last) in MESH_ORDERS.items():
        presence, low = band_shares(x[starts[first]:starts[last + 1]])
        print("sound: orders %2d-%2d: 2-6 kHz %.1f dB of the total (target at least %.0f) [%s]; below 250 Hz %.1f dB"
              % (first, last, presence, TARGETS["presence_db"], verdict(presence >= TARGETS["presence_db"]), low))
    corr = []
    for first, last in SECTIONS:
        seg = x[starts[first]:min(starts.get(last + 1, song_end), frames)]
        l, r = seg[:, 0], seg[:, 1]
        corr.append(float(np.sum(l * r) / math.sqrt(np.sum(l * l) * np.sum(r * r))))
    print("sound: correlation of left and right by section (" +
          ", ".join("%d-%d" % s if s[0] != s[1] else "%d" % s[0] for s in SECTIONS) + "): " +
          " ".join("%.2f" % c for c in corr))

    # The downbeat of every cut against what comes before it.
    flux = onset_strength(x.sum(axis=1) / 2)
    centres = np.arange(len(flux)) * ONSET_HOP + ONSET_N // 2
    ratios = []
    for o in CUTS:
        t0 = starts[o]
        down = flux[(centres >= t0 - ONSET_N // 2) & (centres <= t0 + RATE // 20)].max()
        lead = flux[(centres >= t0 - RATE // 4) & (centres < t0 - ONSET_N // 2)].max()
        ratios.append(down / lead)
    print("sound: onset at each cut against the 250 ms before it (orders %s): %s (target at least %.1f) [%s]" %
          (" ".join(str(o) for o in CUTS), " ".join("%.2f" % r for r in ratios), TARGETS["onset"],
           verdict(min(ratios) >= TARGETS["onset"])))

    # Loudness of the opening against the whole show.
    whole, opening = loudness(wav), loudness(wav, 15)
    print("sound: integrated loudness %.1f LUFS, first 15 s %.1f LUFS: %.1f LU apart (target within %.0f) [%s]" %
          (whole, opening, whole - opening, TARGETS["opening_lu"],
           verdict(abs(whole - opening) <= TARGETS["opening_lu"])))
    return True


def flashes_per_second(series):
    """Most flashes in any second of a per-tick series of mean luminance: a
    flash is a rise and a fall of 10% of full scale or more each."""
    step = 25.5
    turns = []  # ticks at which the series turned by a full step
    direction = 0
    low = high = series[0]
    for t, v in enumerate(series):
        high, low = max(high, v), min(low, v)
        if direction >= 0 and v <= high - step:
            if direction > 0:
                turns.append(t)
            direction, low, high = -1, v, v
        elif direction <= 0 and v >= low + step:
            if direction < 0:
                turns.append(t)
            direction, low, high = 1, v, v
    best = 0
    for i, t in enumerate(turns):
        best = max(best, sum(1 for u in turns[i:] if u - t < 70))
    return best / 2.0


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


def black_jpeg(path):
    """A black 320x200 baseline JFIF picture, 4:2:0, from ffmpeg."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=320x200", "-frames:v", "1",
                    "-pix_fmt", "yuvj420p", "-huffman", "default", path], check=True)


def run_show(exe, folder, wav, ticks, shots):
    args = [exe, "--clock=virtual", "--video=none"]
    args.append("--sound=wav:" + wav if wav else "--sound=none")
    for t in ticks:
        args.append("--screenshot=%d:%s" % (t, os.path.join(shots, "%d.png" % t)))
    subprocess.run(args, cwd=folder, input=b"5", stdout=subprocess.DEVNULL, check=False)


def scene_orders(exe, folder, work):
    """For each object (0-4) and each background (1-8), the first and last
    order whose last frame shows it, from the positions log of a silent run
    of the show (on the frame at which the order changes the 3D layer still
    shows the previous order's object)."""
    log = os.path.abspath(os.path.join(work, "positions.csv"))
    subprocess.run([exe, "--clock=virtual", "--video=none", "--sound=none", "--positions=" + log],
                   cwd=folder, input=b"5", stdout=subprocess.DEVNULL, check=False)
    shown = {"object": {}, "background": {}}  # column -> order -> value on its last frame
    with open(log) as f:
        header = f.readline().strip().split(",")
        at = {name: header.index(name) for name in ["order"] + list(shown)}
        for line in f:
            fields = line.strip().split(",")
            if len(fields) < len(header):
                continue
            for column, last in shown.items():
                last[int(fields[at["order"]])] = fields[at[column]]
    windows = {}
    for column, last in shown.items():
        found = {}
        for order, value in last.items():
            if value != "":
                first, last = found.get(int(value), (order, order))
                found[int(value)] = (min(first, order), max(last, order))
        windows[column] = found
    return windows["object"], windows["background"]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--data", default=os.path.join(root, "data"))
    ap.add_argument("--step", type=int, default=5, help="ticks between sampled mesh frames")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--keep", help="keep the runs in this folder")
    ap.add_argument("--parts", default="sound,warp,meshes,stars,flashes",
                    help="which of sound, warp, meshes, stars, flashes to measure")
    opt = ap.parse_args()
    exe = os.path.join(os.path.abspath(opt.build), "afterimage")
    work = opt.keep or tempfile.mkdtemp(prefix="measure-show-")
    os.makedirs(work, exist_ok=True)

    starts, song_end, row_starts = order_starts(os.path.join(opt.data, "ilmero.s3m"))
    objects, backgrounds = scene_orders(exe, opt.data, work)
    MESH_ORDERS = {name: objects[k] for k, name in enumerate(MESHES)}
    WARP_ORDERS = objects[STARFIELD_OBJECT]
    STAR_ORDERS = (max(WARP_ORDERS[0], backgrounds[STARFIELD_BACKGROUND][0]),
                   min(WARP_ORDERS[1], backgrounds[STARFIELD_BACKGROUND][1]))
    # Every background's stretch is a section; each after the first opens
    # with a cut on a downbeat.
    SECTIONS = [backgrounds[k] for k in sorted(backgrounds)]
    CUTS = [first for first, _ in SECTIONS[1:]]
    scenes = {"meshes": MESH_ORDERS, "sections": SECTIONS, "cuts": CUTS}

    def tick_of(order):  # first tick whose status read sees the order
        return starts[order] // FRAMES_PER_TICK + 1

    def pairs_over(first, last):
        ticks = []
        for t in range(tick_of(first) + 2, tick_of(last + 1) - 2, 4 * opt.step):
            ticks += [t, t + 1]
        return ticks

    # Frames to sample: mesh scenes every `step` ticks (a second into the
    # scene, once the background is in), pairs of consecutive ticks over the
    # warp and the last mesh, the starfield, and runs of ticks for flashes.
    parts = set(opt.parts.split(","))
    mesh_ticks = {name: [] for name in MESHES}
    if "meshes" in parts:
        for name, (first, last) in MESH_ORDERS.items():
            mesh_ticks[name] = list(range(tick_of(first) + 70, tick_of(last + 1) - 2, opt.step))
    warp_ticks = pairs_over(*WARP_ORDERS) if "warp" in parts else []
    bar_ticks = pairs_over(*MESH_ORDERS[LAST_MESH]) if "warp" in parts else []
    star_ticks = list(range(tick_of(STAR_ORDERS[0]) + 70, tick_of(STAR_ORDERS[1] + 1) - 2, 2 * opt.step)) \
        if "stars" in parts else []
    flash_runs = [list(range(tick_of(first) + 140, tick_of(first) + 280)) for first, _ in SECTIONS] \
        if "flashes" in parts else []
    all_mesh = sorted(t for ts in mesh_ticks.values() for t in ts)

    # The show as it is, for each mesh a run without that mesh alone (the
    # composite keeps a faint memory of earlier scenes, which must be the
    # same in both runs), and the starfield over black.
    show = os.path.join(work, "show")
    bares = {name: os.path.join(work, "without-" + name) for name in MESHES}
    black = os.path.join(work, "stars-over-black")
    for folder in [show, black] + list(bares.values()):
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(opt.data, folder)
        os.makedirs(os.path.join(folder, "shots"))
    wav = os.path.join(work, "show.wav")
    show_ticks = set(all_mesh + warp_ticks + bar_ticks + star_ticks)
    for run in flash_runs:
        show_ticks.update(run)
    jobs = [(show, wav if "sound" in parts else None, sorted(show_ticks))]
    for name, folder in bares.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(FAR_TRIANGLE)
        if mesh_ticks[name]:
            jobs.append((folder, None, mesh_ticks[name]))
    if star_ticks:
        black_jpeg(os.path.join(black, "5.jpg"))
        jobs.append((black, None, star_ticks))
    with ProcessPoolExecutor(max_workers=opt.jobs) as pool:
        list(pool.map(run_show, [exe] * len(jobs), [j[0] for j in jobs], [j[1] for j in jobs], [j[2] for j in jobs],
                      [os.path.join(j[0], "shots") for j in jobs]))

    ok = True

    def verdict(good):
        nonlocal ok
        ok = ok and good
        return "met" if good else "MISSED"

    def shot(folder, t):
        return os.path.join(folder, "shots", "%d.png" % t)

    if "sound" in parts:
        ok = measure_sound(wav, starts, song_end, row_starts, scenes, verdict) and ok

    with ProcessPoolExecutor(max_workers=opt.jobs) as pool:
        for label, ticks, target, what in [("warp", warp_ticks, "warp", "orders %d-%d" % WARP_ORDERS),
                                           ("last mesh", bar_ticks, "bar_change", "orders %d-%d" % MESH_ORDERS[LAST_MESH])]:
            if not ticks:
                continue
            pairs = [(shot(show, ticks[i]), shot(show, ticks[i + 1])) for i in range(0, len(ticks), 2)]
            changes = list(pool.map(mean_abs_change, pairs))
            change = sum(changes) / len(changes)
            print("%s: mean change per tick over %s: %.2f levels (%d pairs; target %.1f) [%s]" %
                  (label, what, change, len(changes), TARGETS[target], verdict(change >= TARGETS[target])))
        for name in MESHES:
            if not mesh_ticks[name]:
                continue
            pairs = [(shot(show, t), shot(bares[name], t)) for t in mesh_ticks[name]]
            stats = list(pool.map(outline_stats, pairs))
            count = sum(s[0] for s in stats)
            with_mesh = sum(s[1] for s in stats)
            without = sum(s[2] for s in stats)
            edge = sum(s[3] for s in stats)
            seen = sum(s[4] for s in stats)
            contrast = sum(s[5] for s in stats) / max(seen, 1)
            box = sum(s[6] for s in stats) / len(stats) / 64000.0
            ratio = with_mesh / without if without else float("inf")
            print("mesh %-10s %6.0f outline pixels a frame, brightness %5.1f against %5.1f: ratio %.2f "
                  "(target %.1f) [%s]; at the screen's edges: %d [%s]" %
                  (name, count / len(stats), with_mesh / max(count, 1), without / max(count, 1), ratio,
                   TARGETS["ratio"], verdict(ratio >= TARGETS["ratio"]), edge, verdict(edge == 0)))
            line = "mesh %-10s %6.0f visible outline pixels a frame, %+.1f levels over what they cover, " \
                   "bounding box %.1f%% of the screen" % (name, seen / len(stats), contrast, 100 * box)
            if name == LAST_MESH:
                line += " (targets %+.0f [%s], %.0f%% [%s])" % (
                    TARGETS["bar_contrast"], verdict(contrast >= TARGETS["bar_contrast"]), 100 * TARGETS["bar_box"],
                    verdict(box >= TARGETS["bar_box"]))
            print(line)
        if star_ticks:
            stats = list(pool.map(star_surround, [(shot(show, t), shot(black, t)) for t in star_ticks]))
            ring = sum(s[0] for s in stats)
            surround = sum(s[1] for s in stats) / max(ring, 1)
            stars = sum(s[2] for s in stats) / len(stats)
            print("stars: %.0f star pixels a frame over orders %d-%d; luminance round them %.2f (target at most %.0f) "
                  "[%s]" % ((stars,) + STAR_ORDERS + (surround, TARGETS["star_surround"],
                                                       verdict(surround <= TARGETS["star_surround"]))))
        if flash_runs:
            worst = 0.0
            for run, (first, _) in zip(flash_runs, SECTIONS):
                series = list(pool.map(mean_luma, [shot(show, t) for t in run]))
                worst = max(worst, flashes_per_second(series))
            print("flashes: at most %.1f a second (2 s of every scene; target at most %.0f) [%s]" %
                  (worst, TARGETS["flashes"], verdict(worst <= TARGETS["flashes"])))
    if not opt.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("all targets met" if ok else "some targets missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
