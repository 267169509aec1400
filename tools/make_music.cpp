// Generates the show's music, ilmero.s3m: an original piece in A minor at
// 125 BPM, 30 orders of 64 rows (4 bars of 16 rows each), with every
// instrument synthesised here as an 8-bit sample.
//
// The order list follows the show's scenes, four orders to a scene:
//    0- 3  intro      pad and bell, then hats, bass and kick join
//    4- 7  groove     full drums, offbeat bass, pluck arpeggio, a hook
//    8-11  theme      the lead melody with its echo
//   12-15  break      half-time drums, another progression, a build-up
//   16-23  peak       rolling bass, open hats, the theme and the climax
//   24-27  return     the theme once more, lighter
//   28     close      the cadence, drums out, the last chord dying away to
//                     silence by row 60, under the final picture
//   29     rest       silence (the show has ended when it begins)
// Each section opens with a crash (and a change of texture) after a fill on
// the last bar of the one before; the fill stops short of the downbeat, so
// the crash is the strongest hit there. The song then loops to order 0.
//
// The sections differ in loudness as well as texture: each order sets the
// global volume (its `master` in the plan), so the intro, the break and the
// close sit well below the groove and the theme, and the peak plays at full
// level with the widest stereo image. A chord change cross-fades between two
// banks of pad channels, so the music never drops to digital silence before
// the close.
//
// Every sample is computed with operations IEEE arithmetic rounds exactly
// (+, -, *, /, square root, floor) on doubles, with our own sine and
// exponential and noise from an integer generator, so the file is the same
// byte for byte on every run and with every compiler.
//
// The player renders without volume ramping, so a note that is still
// sounding is never cut or replaced outright: it is faded over its last row
// with a volume slide, or its sample dies away by itself.
//
// Usage: make_music OUTDIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/quit.h"
#include "control/show.h"
#include "lib/s3m_writer.h"

namespace {

using tools::s3m::Cmd;
using tools::s3m::Event;
using tools::s3m::Instrument;
using tools::s3m::NOTE_CUT;

constexpr int ORDERS = 30;
constexpr int ROWS = 64;
constexpr int BAR = 16;  // rows in a bar; 4 rows to a beat
constexpr int SONG_ROWS = ORDERS * ROWS;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "make_music: %s\n", what);
    platform::Quit(1);
}

// ---------------------------------------------------------------------------
// Deterministic arithmetic

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 2.0 * PI;
constexpr double LN2 = 0.69314718055994530942;

// Sine by range reduction and a Taylor series (error below 1e-13).
double Sin(double x) {
    double r = x - std::floor(x / TWO_PI + 0.5) * TWO_PI;  // [-pi, pi]
    if (r > PI / 2)
        r = PI - r;
    else if (r < -PI / 2)
        r = -PI - r;
    const double r2 = r * r;
    double term = r, sum = r;
    for (int n = 1; n <= 9; ++n) {
        term *= -r2 / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

// e^x by powers of two and a Taylor series.
double Exp(double x) {
    if (x < -700) return 0;
    const double n = std::floor(x / LN2 + 0.5);
    const double r = x - n * LN2;
    double term = 1, sum = 1;
    for (int k = 1; k <= 14; ++k) {
        term *= r / k;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(n));
}

// One period of a sine in `length` steps.
std::vector<double> SineTable(int length) {
    std::vector<double> t(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) t[static_cast<size_t>(i)] = Sin(TWO_PI * i / length);
    return t;
}

// Step of harmonic k of a voice that makes `cycles` cycles over a table of
// `length` steps, at sample n, its phase shifted by `offset` steps.
size_t Phase(int64_t k, int64_t cycles, int64_t n, int64_t offset, int64_t length) {
    return static_cast<size_t>(k * (cycles * n + offset) % length);
}

// A phase for harmonic k of `count` that spreads the harmonics' peaks apart
// (k(k-1)/2count of a cycle): the same spectrum with a lower peak, so the
// mix has more headroom for its loudness.
int64_t SpreadPhase(int64_t k, int64_t count, int64_t length) {
    return k * (k - 1) * length / (2 * count) % length;
}

// White noise in [-1, 1) from a linear congruential generator.
struct Noise {
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Square wave of frequency f at time n/rate, from the fractional phase.
double Square(double f, int n, double rate) {
    const double p = f * n / rate;
    return p - std::floor(p) < 0.5 ? 1.0 : -1.0;
}

// Soft saturation (a rational tanh), for the kick's body.
double Saturate(double x) {
    x = std::clamp(x, -3.0, 3.0);
    return x * (27 + x * x) / (27 + 9 * x * x);
}

// Scales to a peak of 0.97 and converts to unsigned 8-bit (0x80 is silence).
std::vector<uint8_t> ToUnsigned8(const std::vector<double>& x) {
    double peak = 1e-9;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<uint8_t> out;
    out.reserve(x.size());
    for (double v : x) {
        const double s = std::floor(v / peak * 0.97 * 127.0 + 0.5);
        out.push_back(static_cast<uint8_t>(std::clamp(s, -127.0, 127.0) + 128));
    }
    return out;
}

// Short fade at the end of a one-shot sample so it stops without a click.
void FadeTail(std::vector<double>& x, int frames) {
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < frames && i < n; ++i) x[static_cast<size_t>(n - 1 - i)] *= static_cast<double>(i) / frames;
}

// ---------------------------------------------------------------------------
// Instruments

constexpr double DRUM_RATE = 32000;
// Tonal samples hold a whole number of cycles of TONE_N steps: C-4 plays at
// 33488 / 128 = 261.6 Hz. The bass is written two octaves up: its C-4 plays
// 16744 / 256 = 65.4 Hz, C-2.
constexpr int TONE_N = 128;
constexpr uint32_t TONE_RATE = 33488;
constexpr int BASS_N = 256;
constexpr uint32_t BASS_RATE = 16744;
constexpr int BASS_TRANSPOSE = 24;

Instrument Sample(const char* name, const std::vector<double>& x, uint32_t rate) {
    Instrument ins;
    ins.name = name;
    ins.data = ToUnsigned8(x);
    ins.c2spd = rate;
    return ins;
}

// A one-shot sample plays whole (every note of one ends before the next on
// its channel), so its sum is what it adds to the mix's DC: a raised cosine
// over its length takes that sum out, leaving both ends where they were.
Instrument OneShot(const char* name, std::vector<double> x, uint32_t rate) {
    const size_t n = x.size();
    double sum = 0, weight = 0;
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i) {
        const double s = Sin(PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        window[i] = s * s;
        sum += x[i];
        weight += window[i];
    }
    for (size_t i = 0; i < n; ++i) x[i] -= sum / weight * window[i];
    return Sample(name, x, rate);
}

// Looped samples hold whole cycles in their loops, which sum to nothing.
Instrument Looped(const char* name, const std::vector<double>& x, uint32_t rate, uint32_t loop_begin) {
    Instrument ins = Sample(name, x, rate);
    ins.loop = true;
    ins.loop_begin = loop_begin;
    ins.loop_end = static_cast<uint32_t>(x.size());
    return ins;
}

// Six detuned square oscillators, the metallic part of hats and cymbals.
double Metal(int n) {
    constexpr std::array<double, 6> freqs = {349.0, 517.5, 628.3, 888.6, 918.0, 1360.0};
    double s = 0;
    for (double f : freqs) s += Square(f, n, DRUM_RATE);
    return s / 6.0;
}

Instrument Kick() {
    const int len = static_cast<int>(DRUM_RATE * 0.42);
    std::vector<double> x(static_cast<size_t>(len));
    Noise noise{0x4B1C};
    double phase = 0;
    for (int n = 0; n < len; ++n) {
        const double t = n / DRUM_RATE;
        const double f = 46 + 135 * Exp(-t * 28);
        phase += TWO_PI * f / DRUM_RATE;
        const double body = Saturate(2.2 * Exp(-t * 9) * Sin(phase));
        x[static_cast<size_t>(n)] = body + 0.35 * noise.Next() * Exp(-t * 300);
    }
    FadeTail(x, 160);
    return OneShot("kick", x, static_cast<uint32_t>(DRUM_RATE));
}

Instrument Snare() {
    const int len = static_cast<int>(DRUM_RATE * 0.32);
    std::vector<double> x(static_cast<size_t>(len));
    Noise noise{0x5A4E};
    double prev = 0, hp = 0;
    for (int n = 0; n < len; ++n) {
        const double t = n / DRUM_RATE;
        const double w = noise.Next();
        hp = 0.75 * (hp + w - prev);
        prev = w;
        const double tone = 0.55 * Sin(TWO_PI * 185 * t) * Exp(-t * 28) + 0.3 * Sin(TWO_PI * 330 * t) * Exp(-t * 36);
        // Saturated, so it carries body beyond the first crack.
        x[static_cast<size_t>(n)] = Saturate(2.0 * (tone + 1.1 * hp * Exp(-t * 9)));
    }
    FadeTail(x, 160);
    return OneShot("snare", x, static_cast<uint32_t>(DRUM_RATE));
}

// Hi-hat: differenced noise over the metal, once and twice (the once
// differenced part gives it its presence), `decay` per second.
std::vector<double> Hat(double seconds, double decay, uint32_t seed) {
    const int len = static_cast<int>(DRUM_RATE * seconds);
    std::vector<double> x(static_cast<size_t>(len));
    Noise noise{seed};
    double p1 = 0, p2 = 0;
    for (int n = 0; n < len; ++n) {
        const double t = n / DRUM_RATE;
        const double w = noise.Next() + 0.9 * Metal(n);
        const double d1 = w - p1;
        const double d2 = d1 - p2;
        p1 = w;
        p2 = d1;
        x[static_cast<size_t>(n)] = (1.0 * d1 + 0.3 * d2) * Exp(-t * decay) * std::min(1.0, n / 16.0);
    }
    FadeTail(x, 200);
    return x;
}

Instrument HatClosed() { return OneShot("closed hat", Hat(0.09, 55, 0x4A7C), static_cast<uint32_t>(DRUM_RATE)); }
Instrument HatOpen() { return OneShot("open hat", Hat(0.42, 8, 0x0BE7), static_cast<uint32_t>(DRUM_RATE)); }

Instrument Crash() {
    const int len = static_cast<int>(DRUM_RATE * 2.0);
    std::vector<double> x(static_cast<size_t>(len));
    Noise noise{0xC7A5};
    double prev = 0;
    for (int n = 0; n < len; ++n) {
        const double t = n / DRUM_RATE;
        const double w = noise.Next() + 0.6 * Metal(n);
        const double hp = w - prev;
        prev = w;
        const double env = 0.55 * Exp(-t * 1.6) + 0.45 * Exp(-t * 7);
        x[static_cast<size_t>(n)] = hp * env * std::min(1.0, n / 64.0);
    }
    FadeTail(x, 2000);
    return OneShot("crash", x, static_cast<uint32_t>(DRUM_RATE));
}

Instrument Tom() {
    const int len = static_cast<int>(DRUM_RATE * 0.5);
    std::vector<double> x(static_cast<size_t>(len));
    Noise noise{0x7011};
    double phase = 0;
    for (int n = 0; n < len; ++n) {
        const double t = n / DRUM_RATE;
        phase += TWO_PI * (100 + 60 * Exp(-t * 12)) / DRUM_RATE;
        x[static_cast<size_t>(n)] = Saturate(1.4 * Sin(phase) * Exp(-t * 7)) + 0.2 * noise.Next() * Exp(-t * 200);
    }
    FadeTail(x, 200);
    return OneShot("tom", x, static_cast<uint32_t>(DRUM_RATE));
}

// A noise swell over one bar (1.92 s), its filter opening as it grows.
Instrument Riser() {
    const int len = static_cast<int>(DRUM_RATE * 1.92);
    std::vector<double> x(static_cast<size_t>(len));
    Noise noise{0x2153};
    double lp = 0, prev = 0;
    for (int n = 0; n < len; ++n) {
        const double u = static_cast<double>(n) / len;
        lp += (0.02 + 0.55 * u * u) * (noise.Next() - lp);
        const double hp = lp - 0.9 * prev;
        prev = lp;
        x[static_cast<size_t>(n)] = hp * u * u;
    }
    FadeTail(x, 300);
    return OneShot("riser", x, static_cast<uint32_t>(DRUM_RATE));
}

// Bass: a hollow saw whose filter closes over the first 0.12 s, dying away
// to silence after `seconds` (at C-2; lower notes last longer), so a note
// ends by itself, without a cut or a volume slide: the long one within a
// bar even on E-1, the half-time one within ten rows on F-1, the offbeat one
// within four rows.
std::vector<double> BassWave(int length, int prefix, double seconds) {
    const std::vector<double> table = SineTable(BASS_N);
    const double f0 = static_cast<double>(BASS_RATE) / BASS_N;
    std::vector<double> x(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n) {
        const double u = n < prefix ? 1.0 - static_cast<double>(n) / prefix : 0.0;
        const double fc = 420 + 1400 * u * u * u;
        double gain = (1 + 0.25 * u * u) * std::min(1.0, n / 24.0);
        if (seconds > 0) {
            const double v = n / (seconds * BASS_RATE);  // 0 to 1 over the note
            gain *= v < 0.6 ? 1.0 : 0.5 + 0.5 * Sin(PI * (v - 0.6) / 0.4 + PI / 2);
        }
        double s = 0;
        for (int k = 1; k <= 32; ++k) {
            const double w = (k % 2 ? 1.0 : 0.6) / k + (k == 1 ? 0.1 : 0.0);
            const double r = k * f0 / fc;
            s += w / std::sqrt(1 + r * r * r * r) * table[static_cast<size_t>((k * n) % BASS_N)];
        }
        x[static_cast<size_t>(n)] = gain * s;
    }
    return x;
}

Instrument BassPluck(const char* name, double seconds) {
    const int length = static_cast<int>(seconds * BASS_RATE);
    return OneShot(name, BassWave(length, 2048, seconds), BASS_RATE);
}

// Pad: three saws detuned by a cycle in 128 over a 16384-step loop (about
// 13 cents apart), softly filtered, with a 0.1 s swell before the loop (a
// chord change stays legato; slower swells are written as volumes).
Instrument Pad() {
    constexpr int loop = TONE_N * 128;
    constexpr int prefix = 3072;
    const std::vector<double> table = SineTable(loop);
    constexpr std::array<int, 3> cycles = {127, 128, 129};
    constexpr std::array<double, 3> gains = {0.8, 1.0, 0.8};
    constexpr std::array<int, 3> offsets = {0, 5461, 10923};
    const double f0 = static_cast<double>(TONE_RATE) / TONE_N;
    std::vector<double> x(prefix + loop);
    for (int n = 0; n < prefix + loop; ++n) {
        double s = 0;
        for (int k = 1; k <= 28; ++k) {
            const double r = k * f0 / 1400.0;
            const double w = 1.0 / k / std::sqrt(1 + r * r * r * r);
            for (size_t v = 0; v < cycles.size(); ++v)
                s += gains[v] * w * table[Phase(k, cycles[v], n, offsets[v], loop)];
        }
        const double swell = n < prefix ? 0.5 - 0.5 * Sin(PI * n / prefix + PI / 2) : 1.0;
        x[static_cast<size_t>(n)] = s * swell;
    }
    return Looped("pad", x, TONE_RATE, prefix);
}

// Lead: a hollow saw with a quieter copy a cycle in 256 higher (7 cents),
// brighter for the first 46 ms.
Instrument Lead() {
    constexpr int loop = TONE_N * 256;
    constexpr int prefix = 1536;
    const std::vector<double> table = SineTable(loop);
    constexpr std::array<int, 2> cycles = {256, 257};
    constexpr std::array<double, 2> gains = {1.0, 0.45};  // a shimmer, not a tremolo
    constexpr std::array<int, 2> offsets = {0, 7000};
    const double f0 = static_cast<double>(TONE_RATE) / TONE_N;
    std::vector<double> x(prefix + loop);
    for (int n = 0; n < prefix + loop; ++n) {
        const double u = n < prefix ? 1.0 - static_cast<double>(n) / prefix : 0.0;
        double s = 0;
        for (int k = 1; k <= 14; ++k) {  // E-6, five times C-4, stays below 20 kHz
            const double r = k * f0 / 5200.0;
            const double bright = k > 1 ? 1 + 0.6 * u * u : 1.0;
            const double w = (k % 2 ? 1.0 : 0.7) / k / std::sqrt(1 + r * r * r * r) * bright;
            for (size_t v = 0; v < cycles.size(); ++v)
                s += gains[v] * w * table[(Phase(k, cycles[v], n, offsets[v], loop) + SpreadPhase(k, 14, loop)) % loop];
        }
        x[static_cast<size_t>(n)] = s * std::min(1.0, n / 48.0);
    }
    return Looped("lead", x, TONE_RATE, prefix);
}

// Pluck for the arpeggios: a saw whose upper harmonics die first.
Instrument Pluck() {
    const std::vector<double> table = SineTable(TONE_N);
    const int len = static_cast<int>(TONE_RATE / 2);
    constexpr size_t HARMONICS = 20;  // A-5, 3.4 times C-4, stays below 20 kHz
    std::array<double, HARMONICS + 1> amp{}, decay{};
    for (size_t k = 1; k <= HARMONICS; ++k) {
        amp[k] = 1.0 / static_cast<double>(k);
        decay[k] = Exp(-(4.0 + 0.6 * static_cast<double>(k)) / TONE_RATE);
    }
    std::vector<double> x(static_cast<size_t>(len));
    for (int n = 0; n < len; ++n) {
        double s = 0;
        for (size_t k = 1; k <= HARMONICS; ++k) {
            s += amp[k] * table[(k * static_cast<size_t>(n)) % TONE_N];
            amp[k] *= decay[k];
        }
        // Gone within a sixteenth, so the next note starts from silence.
        x[static_cast<size_t>(n)] = s * std::min(1.0, n / 24.0) * Exp(-20.0 * n / TONE_RATE);
    }
    FadeTail(x, 400);
    return OneShot("pluck", x, TONE_RATE);
}

// Bell: two-operator FM (modulator at twice the pitch) with a faint
// inharmonic shimmer at the strike.
Instrument Bell() {
    const std::vector<double> table = SineTable(TONE_N);
    const int len = static_cast<int>(TONE_RATE * 1.6);
    std::vector<double> x(static_cast<size_t>(len));
    for (int n = 0; n < len; ++n) {
        const double t = n / static_cast<double>(TONE_RATE);
        const double index = 0.3 + 1.6 * Exp(-t * 4);
        const double carrier = TWO_PI * (n % TONE_N) / TONE_N;
        const double fm = Sin(carrier + index * table[static_cast<size_t>((2 * n) % TONE_N)]);
        const double shimmer = 0.12 * Sin(TWO_PI * 5.4 * n / TONE_N) * Exp(-t * 9);
        x[static_cast<size_t>(n)] = (fm * Exp(-t * 1.9) + shimmer) * std::min(1.0, n / 24.0);
    }
    FadeTail(x, 600);
    return OneShot("bell", x, TONE_RATE);
}

enum InstrumentNumber : uint8_t {
    KICK = 1, SNARE, HAT_CLOSED, HAT_OPEN, CRASH, TOM, RISER, BASS, BASS_OFFBEAT, BASS_ROLL, PAD, LEAD, PLUCK, BELL,
    BASS_HALF
};

std::vector<Instrument> MakeInstruments() {
    return {Kick(), Snare(), HatClosed(), HatOpen(), Crash(), Tom(), Riser(), BassPluck("bass", 1.2),
            BassPluck("bass offbeat", 0.28), BassPluck("bass roll", 0.075), Pad(), Lead(), Pluck(), Bell(),
            BassPluck("bass half", 0.75)};
}

// ---------------------------------------------------------------------------
// Notation

// Pitch in semitones from C-0; the S3M note is octave*16 + semitone.
uint8_t S3mNote(int pitch) { return static_cast<uint8_t>((pitch / 12) * 16 + pitch % 12); }

// "A4", "C#5", "Bb3" to a pitch; -1 when it is not a note name.
int ParsePitch(std::string_view s) {
    static constexpr std::array<int, 7> base = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return -1;
    int semitone = base[static_cast<size_t>(s[0] - 'A')];
    size_t i = 1;
    if (s[i] == '#') ++semitone, ++i;
    else if (s[i] == 'b') --semitone, ++i;
    if (i + 1 != s.size() || s[i] < '0' || s[i] > '7') return -1;
    return (s[i] - '0') * 12 + semitone;
}

int P(std::string_view s) {
    const int p = ParsePitch(s);
    if (p < 0) Fail("bad pitch name");
    return p;
}

struct MelodyNote {
    int row;    // from the start of the order
    int pitch;  // -1 for a rest
    int length;
};

// A melody of one order: tokens "NAME:LENGTH" (a rest is ".:LENGTH"), bars
// separated by '|' for the reader; the lengths must fill the 64 rows.
std::vector<MelodyNote> ParseMelody(std::string_view text) {
    std::vector<MelodyNote> notes;
    int row = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '|') {
            ++i;
            continue;
        }
        const size_t end = std::min(text.find_first_of(" |", i), text.size());
        const std::string_view token = text.substr(i, end - i);
        i = end;
        const size_t colon = token.find(':');
        if (colon == std::string_view::npos) Fail("melody token without a length");
        const std::string_view name = token.substr(0, colon);
        int length = 0;
        for (char c : token.substr(colon + 1)) {
            if (c < '0' || c > '9') Fail("bad melody length");
            length = length * 10 + (c - '0');
        }
        if (length <= 0) Fail("bad melody length");
        notes.push_back({row, name == "." ? -1 : P(name), length});
        row += length;
    }
    if (row != ROWS) Fail("melody does not fill an order");
    return notes;
}

// A chord: the pad's three voices, the arpeggio's four tones, the bass root
// (as heard, before the bass transpose).
struct Chord {
    std::string_view name;
    std::array<std::string_view, 3> pad;
    std::array<std::string_view, 4> arp;
    std::string_view bass;
};

constexpr std::array<Chord, 6> CHORDS = {{
    {"Am", {"A3", "C4", "E4"}, {"A4", "C5", "E5", "A5"}, "A1"},
    {"F", {"A3", "C4", "F4"}, {"F4", "A4", "C5", "E5"}, "F1"},
    {"C", {"G3", "C4", "E4"}, {"G4", "C5", "E5", "G5"}, "C2"},
    {"G", {"G3", "B3", "D4"}, {"G4", "B4", "D5", "G5"}, "G1"},
    {"Em", {"G3", "B3", "E4"}, {"E4", "G4", "B4", "E5"}, "E1"},
    {"E", {"G#3", "B3", "E4"}, {"E4", "G#4", "B4", "E5"}, "E1"},
}};

const Chord& FindChord(std::string_view name) {
    for (const Chord& c : CHORDS)
        if (c.name == name) return c;
    Fail("unknown chord");
}

// "Am F C G" to its four chords.
std::array<const Chord*, 4> ParseChords(std::string_view text) {
    std::array<const Chord*, 4> out{};
    size_t count = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t end = std::min(text.find(' ', i), text.size());
        if (count == out.size()) Fail("more than four chords in an order");
        out[count++] = &FindChord(text.substr(i, end - i));
        i = end;
    }
    if (count != out.size()) Fail("fewer than four chords in an order");
    return out;
}

// ---------------------------------------------------------------------------
// The composition

// Melodies, one order each.
constexpr std::string_view INTRO_BELL_1 =
    "A4:4 E5:4 C5:4 E5:4 | F4:4 C5:4 A4:4 C5:4 | "
    "G4:4 E5:4 C5:4 E5:4 | G4:4 D5:4 B4:4 D5:4";
constexpr std::string_view INTRO_BELL_2 =
    "A4:4 E5:4 C5:4 E5:4 | F4:4 C5:4 A4:4 C5:4 | "
    "G4:4 E5:4 C5:4 G5:4 | G4:4 D5:4 B4:4 G5:4";
constexpr std::string_view HOOK_1 =
    "E5:2 .:2 E5:2 D5:2 E5:2 .:2 G5:2 .:2 | F5:2 .:2 F5:2 E5:2 C5:4 .:4 | "
    "E5:2 .:2 E5:2 D5:2 E5:2 .:2 G5:2 .:2 | D5:4 B4:4 G4:4 .:4";
constexpr std::string_view HOOK_2 =
    "E5:2 .:2 E5:2 D5:2 E5:2 .:2 A5:2 .:2 | F5:2 .:2 F5:2 E5:2 C5:4 A4:4 | "
    "G4:2 .:2 C5:2 E5:2 G5:4 E5:4 | F5:4 D5:4 B4:8";
constexpr std::string_view THEME_1 =
    "A4:4 C5:2 E5:6 D5:2 C5:2 | A4:4 C5:2 F5:6 E5:2 C5:2 | "
    "G5:6 E5:2 C5:4 D5:2 E5:2 | D5:8 B4:4 G4:4";
constexpr std::string_view THEME_2 =
    "A4:4 C5:2 E5:6 G5:2 E5:2 | F5:6 E5:2 C5:4 A4:4 | "
    "G4:4 C5:4 E5:4 G5:4 | F5:4 E5:4 D5:4 B4:4";
constexpr std::string_view THEME_3 =
    "A4:2 C5:2 E5:2 A5:6 G5:2 E5:2 | F5:2 E5:2 C5:2 A4:6 C5:2 F5:2 | "
    "G5:6 A5:2 G5:4 E5:2 C5:2 | D5:6 E5:2 D5:4 B4:4";
constexpr std::string_view THEME_4 =
    "A4:2 C5:2 E5:2 A5:6 B5:2 C6:2 | A5:6 G5:2 F5:4 C5:4 | "
    "E5:4 G5:4 C6:4 B5:4 | A5:4 G5:4 F5:4 D5:4";
constexpr std::string_view THEME_END =
    "A4:2 C5:2 E5:2 A5:6 B5:2 C6:2 | A5:6 G5:2 F5:4 C5:4 | "
    "E5:4 G5:4 C6:4 B5:4 | D5:8 .:8";
constexpr std::string_view BREAK_1 = "A5:8 G5:4 F5:4 | G5:8 F5:4 D5:4 | E5:12 D5:2 E5:2 | C5:16";
constexpr std::string_view BREAK_2 = "A5:8 C6:4 A5:4 | B5:8 D6:4 B5:4 | G5:8 E5:4 G5:4 | A5:16";
constexpr std::string_view BUILD = "F5:8 A5:4 C6:4 | D6:8 B5:4 G5:4 | G#5:8 B5:4 D6:4 | E6:8 .:8";
constexpr std::string_view CLIMAX_1 = "C6:6 A5:2 F5:4 A5:4 | B5:6 G5:2 D5:4 G5:4 | A5:6 E5:2 C5:4 E5:4 | A5:16";
constexpr std::string_view CLIMAX_2 = "C6:4 D6:4 C6:4 A5:4 | D6:4 E6:4 D6:4 B5:4 | E6:8 D6:4 C6:4 | A5:12 E5:4";
constexpr std::string_view CLIMAX_3 = "F5:4 A5:4 C6:8 | G5:4 B5:4 D6:8 | E6:6 D6:2 C6:4 B5:4 | A5:16";
constexpr std::string_view CLIMAX_END = "C6:8 A5:8 | D6:8 B5:8 | G#5:8 B5:8 | E6:4 .:12";
constexpr std::string_view CLOSE = "A4:4 C5:2 F5:10 | G5:4 F5:2 D5:10 | E5:4 D5:2 B4:10 | A4:16";
// The last chord: a bell on each of its tones, the top one last, early
// enough for it to die away with the chord.
constexpr std::string_view CLOSE_BELL = ".:40 A4:4 C5:4 E5:16";
constexpr std::string_view BREAK_BELL =
    "A5:4 F5:4 C5:4 F5:4 | G5:4 D5:4 B4:4 D5:4 | "
    "E5:4 B4:4 G4:4 B4:4 | A4:4 C5:4 E5:4 A5:4";

// What one order plays. Drum and bass styles are one letter per bar:
//   drums  '-' none, 'h' offbeat hats, 'k' kick and hats, 'F' full,
//          'P' peak (open hats, ghost snares), 'H' half time
//   bass   '-' none, 'L' long notes, 'O' offbeat, 'R' rolling, 'H' half time
// arp: '-' none, '8' eighths, 'x' sixteenths.
// fill on the last bar: '-' none, 's' snare, 't' toms, 'r' roll and riser.
// crash: the volume of a crash on the first row, 0 for none.
struct OrderPlan {
    std::string_view chords;
    std::string_view drums;
    std::string_view bass;
    char arp;
    int arp_volume;
    int pad_volume;
    std::string_view lead;
    int lead_volume;
    std::string_view bell;
    int bell_volume;
    int bell_transpose;
    char fill;
    int crash;
    int master;  // global volume of the order, 0 to 64
};

constexpr std::string_view PROG_A = "Am F C G";
constexpr std::string_view PROG_B = "F G Em Am";
constexpr std::string_view PROG_C = "F G Am Am";
constexpr std::string_view PROG_TURN = "F G E E";
constexpr std::string_view PROG_CLOSE = "F G E Am";

constexpr std::array<OrderPlan, ORDERS> PLAN = {{
    // intro: the opening credits
    {PROG_A, "----", "----", '-', 0, 23, {}, 0, INTRO_BELL_1, 34, 0, '-', 20, 46},
    {PROG_A, "hkkk", "-LLL", '8', 20, 23, {}, 0, INTRO_BELL_2, 34, 0, '-', 0, 44},
    {PROG_A, "kkkk", "LLLL", '8', 24, 23, {}, 0, INTRO_BELL_1, 30, 0, '-', 0, 34},
    {PROG_A, "FFFF", "OOOO", 'x', 26, 21, {}, 0, INTRO_BELL_2, 30, 0, 'r', 0, 36},
    // groove: the first mesh
    {PROG_A, "FFFF", "OOOO", 'x', 34, 16, {}, 0, {}, 0, 0, '-', 64, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 34, 16, {}, 0, INTRO_BELL_1, 30, 12, '-', 0, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 30, 16, HOOK_1, 28, {}, 0, 0, '-', 0, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 30, 16, HOOK_2, 28, {}, 0, 0, 't', 0, 50},
    // theme: the second mesh
    {PROG_A, "FFFF", "OOOO", 'x', 24, 17, THEME_1, 31, {}, 0, 0, '-', 64, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 24, 17, THEME_2, 31, {}, 0, 0, '-', 0, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 24, 17, THEME_1, 31, THEME_1, 16, 12, '-', 32, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 24, 17, THEME_2, 31, THEME_2, 16, 12, 's', 0, 50},
    // break: the third mesh; the drums drop out, then build back
    {PROG_B, "hhhh", "LLLL", '8', 28, 15, BREAK_1, 38, {}, 0, 0, '-', 60, 46},
    {PROG_B, "hhHH", "LLHH", '8', 30, 15, BREAK_2, 38, {}, 0, 0, '-', 0, 46},
    {PROG_B, "HHHH", "HHHH", 'x', 28, 15, {}, 0, BREAK_BELL, 40, 0, '-', 0, 46},
    {PROG_TURN, "HHFF", "HHOO", 'x', 28, 14, BUILD, 38, {}, 0, 0, 'r', 0, 48},
    // peak: the starfield and the warp
    {PROG_A, "PPPP", "RRRR", 'x', 32, 32, THEME_1, 31, THEME_1, 20, 12, '-', 40, 64},
    {PROG_A, "PPPP", "RRRR", 'x', 32, 32, THEME_2, 31, THEME_2, 20, 12, '-', 0, 64},
    {PROG_A, "PPPP", "RRRR", 'x', 32, 32, THEME_3, 31, THEME_3, 20, 12, '-', 32, 64},
    {PROG_A, "PPPP", "RRRR", 'x', 32, 32, THEME_4, 31, THEME_4, 20, 12, 's', 0, 64},
    {PROG_C, "PPPP", "RRRR", 'x', 32, 32, CLIMAX_1, 31, CLIMAX_1, 18, 0, '-', 40, 64},
    {PROG_C, "PPPP", "RRRR", 'x', 32, 32, CLIMAX_2, 31, CLIMAX_2, 18, 0, '-', 0, 64},
    {PROG_C, "PPPP", "RRRR", 'x', 32, 32, CLIMAX_3, 31, CLIMAX_3, 18, 0, '-', 32, 64},
    {PROG_TURN, "PPPP", "RRRR", 'x', 32, 32, CLIMAX_END, 31, {}, 0, 0, 'r', 0, 64},
    // return: the last mesh
    {PROG_A, "FFFF", "OOOO", '8', 24, 19, THEME_1, 30, {}, 0, 0, '-', 64, 50},
    {PROG_A, "FFFF", "OOOO", '8', 24, 19, THEME_2, 30, {}, 0, 0, '-', 0, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 24, 19, THEME_3, 30, INTRO_BELL_1, 20, 12, '-', 0, 50},
    {PROG_A, "FFFF", "OOOO", 'x', 24, 19, THEME_END, 30, INTRO_BELL_2, 20, 12, 't', 0, 50},
    // close: the cadence and the last chord, under the final picture; then
    // a silent order before the loop
    {PROG_CLOSE, "----", "LLLL", '-', 0, 25, CLOSE, 28, CLOSE_BELL, 30, 0, '-', 56, 28},
    {PROG_CLOSE, "----", "----", '-', 0, 0, {}, 0, {}, 0, 0, '-', 0, 0},
}};

enum Channel : uint8_t {
    CH_KICK, CH_SNARE, CH_HATS, CH_CRASH, CH_BASS, CH_PAD1, CH_PAD2, CH_PAD3, CH_LEAD, CH_ECHO, CH_ARP, CH_BELL, CH_FX,
    CH_PAD4, CH_PAD5, CH_PAD6,  // the second bank of pad voices
    CH_BELL2, CH_BELL3, CH_BELL4,  // the bell's notes ring out on four channels in turn
    CHANNEL_COUNT
};
// Pan of each channel, 0 left to 15 right; the peak spreads the pads, the
// arpeggio and the hats wider (PEAK_PANNING, 255 where it leaves a channel).
constexpr std::array<uint8_t, CHANNEL_COUNT> PANNING = {7, 8, 11, 4, 8, 2, 8, 13, 7, 12, 3, 11, 8, 2, 8, 13, 9, 12, 10};
constexpr std::array<uint8_t, CHANNEL_COUNT> PEAK_PANNING = {255, 255, 12, 255, 255, 0, 8, 15, 255, 14, 1, 255, 255,
                                                             0, 8, 15, 255, 255, 255};
constexpr std::array<uint8_t, 4> BELL_CHANNELS = {CH_BELL, CH_BELL2, CH_BELL3, CH_BELL4};
constexpr int BELL_ROWS = 14;  // the bell's sample lasts 1.6 s: 13.3 rows
constexpr int PEAK_FIRST = 16, PEAK_LAST = 23;
// The global volume is set on the kick's channel, whose cells carry no other
// command.
constexpr uint8_t CH_MASTER = CH_KICK;

// Voice v of the pad in bank 0 or 1.
uint8_t PadChannel(size_t v, int bank) { return static_cast<uint8_t>((bank == 0 ? CH_PAD1 : CH_PAD4) + v); }

constexpr int ECHO_DELAY = 3;  // rows: a dotted eighth
constexpr uint8_t VIBRATO = 0x42;

class Song {
public:
    Song() : patterns_(ORDERS) {}

    // Places an event at an absolute row, merged with what that channel
    // already holds there; rows past the end are dropped.
    void Put(int row, Event e) {
        if (row < 0 || row >= SONG_ROWS) return;
        auto& cells = patterns_[static_cast<size_t>(row / ROWS)].rows[static_cast<size_t>(row % ROWS)];
        for (Event& c : cells) {
            if (c.channel != e.channel) continue;
            if (e.note != tools::s3m::NOTE_NONE) {
                c.note = e.note;
                c.instrument = e.instrument;
            }
            if (e.volume != tools::s3m::VOLUME_NONE) c.volume = e.volume;
            if (e.command != 0) {
                if (c.command != 0 && (c.command != e.command || c.param != e.param)) Fail("two commands in one cell");
                c.command = e.command;
                c.param = e.param;
            }
            return;
        }
        cells.push_back(e);
    }

    void Note(int row, uint8_t channel, uint8_t instrument, int pitch, int volume) {
        Put(row, Event{.channel = channel, .note = S3mNote(pitch), .instrument = instrument,
                       .volume = static_cast<uint8_t>(std::clamp(volume, 0, 64))});
    }
    void Cut(int row, uint8_t channel) { Put(row, Event{.channel = channel, .note = NOTE_CUT}); }
    void Volume(int row, uint8_t channel, int volume) {
        Put(row, Event{.channel = channel, .volume = static_cast<uint8_t>(std::clamp(volume, 0, 64))});
    }
    void Command(int row, uint8_t channel, char letter, uint8_t param) {
        Put(row, Event{.channel = channel, .command = Cmd(letter), .param = param});
    }
    // A volume slide down that takes `volume` to silence over `rows` rows
    // (five slide ticks a row at speed 6). The player ramps nothing, so a
    // sounding note is faded this way before it is cut or replaced.
    void FadeOut(int row, uint8_t channel, int volume, int rows) {
        const int step = std::clamp((volume + 5 * rows - 1) / (5 * rows), 1, 15);
        for (int r = 0; r < rows; ++r) Command(row + r, channel, 'D', static_cast<uint8_t>(step));
    }

    std::vector<tools::s3m::Pattern> Patterns() {
        for (auto& p : patterns_)
            for (auto& row : p.rows)
                std::stable_sort(row.begin(), row.end(),
                                 [](const Event& a, const Event& b) { return a.channel < b.channel; });
        return patterns_;
    }

private:
    std::vector<tools::s3m::Pattern> patterns_;
};

// Accents of the 16th hats across a beat: the offbeat eighth loudest.
constexpr std::array<int, 4> HAT_ACCENT = {32, 16, 44, 22};

void Drums(Song& song, int start, char style, int bar_in_order, bool filled) {
    // A fill owns the second half of its bar; a roll also sets the snare's
    // volumes in the first half (Fill writes after this).
    const int limit = filled ? BAR / 2 : BAR;
    for (int r = 0; r < BAR; ++r) {
        const int row = start + r;
        const bool beat = r % 4 == 0;
        const bool kick_allowed = !(filled && r >= 12);
        switch (style) {
        case 'h':
            if (r % 4 == 2 && r < limit) song.Note(row, CH_HATS, HAT_CLOSED, P("C4"), 30);
            break;
        case 'k':
            if (beat && kick_allowed) song.Note(row, CH_KICK, KICK, P("C4"), 38);
            if (r % 2 == 0 && r < limit) song.Note(row, CH_HATS, HAT_CLOSED, P("C4"), r % 4 == 2 ? 32 : 20);
            break;
        case 'F':
        case 'P':
            if (beat && kick_allowed) song.Note(row, CH_KICK, KICK, P("C4"), style == 'P' ? 33 : 36);
            if ((r == 4 || r == 12) && r < limit) song.Note(row, CH_SNARE, SNARE, P("C4"), style == 'P' ? 44 : 60);
            if (style == 'P' && (r == 7 || r == 15) && r < limit) song.Note(row, CH_SNARE, SNARE, P("C4"), 12);
            if (r < limit) {
                if (style == 'P' && r % 4 == 2)
                    song.Note(row, CH_HATS, HAT_OPEN, P("C4"), 26);
                else if (style == 'F' && r == 14 && bar_in_order % 2 == 1)
                    song.Note(row, CH_HATS, HAT_OPEN, P("C4"), 28);
                else
                    song.Note(row, CH_HATS, HAT_CLOSED, P("C4"), HAT_ACCENT[static_cast<size_t>(r % 4)]);
            }
            break;
        case 'H':
            if ((r == 0 || r == 10) && kick_allowed) song.Note(row, CH_KICK, KICK, P("C4"), 44);
            if (r == 8 && r < limit) song.Note(row, CH_SNARE, SNARE, P("C4"), 58);
            if (r % 2 == 0 && r < limit)
                song.Note(row, CH_HATS, r == 14 ? HAT_OPEN : HAT_CLOSED, P("C4"), r % 4 == 2 ? 26 : 16);
            break;
        default:
            break;
        }
    }
}

void Fill(Song& song, int bar_start, char fill) {
    switch (fill) {
    // Every fill builds to its last hit on row 13 and leaves the last eighth
    // to the parts that go on, a breath before the downbeat's crash, which
    // is the strongest hit of the phrase.
    case 's': {  // snare run over the last two beats
        constexpr std::array<std::pair<int, int>, 6> hits = {
            {{8, 24}, {9, 28}, {10, 32}, {11, 36}, {12, 40}, {13, 44}}};
        for (auto [r, v] : hits) song.Note(bar_start + r, CH_SNARE, SNARE, P("C4"), v);
        break;
    }
    case 't': {  // toms falling over the last two beats
        constexpr std::array<std::pair<int, const char*>, 6> toms = {
            {{8, "G4"}, {9, "G4"}, {10, "D4"}, {11, "D4"}, {12, "A3"}, {13, "F3"}}};
        int volume = 36;
        for (auto [r, p] : toms) song.Note(bar_start + r, CH_CRASH, TOM, P(p), volume += 2);
        break;
    }
    case 'r': {  // a bar of snares speeding up, over the riser
        song.Note(bar_start, CH_FX, RISER, P("C4"), 30);
        for (int r = 0; r < BAR; ++r) {
            const int row = bar_start + r;
            if (r < 8 && r % 2 == 0) song.Note(row, CH_SNARE, SNARE, P("C4"), 22 + r * 2);
            if (r >= 8 && r < 12) song.Note(row, CH_SNARE, SNARE, P("C4"), 38 + (r - 8) * 3);
            if (r == 12) song.Note(row, CH_SNARE, SNARE, P("C4"), 44);
            if (r == 13) {
                song.Volume(row, CH_SNARE, 44);
                song.Command(row, CH_SNARE, 'Q', 0x03);
            }
            if (r % 4 == 0 && r < 12) song.Note(row, CH_KICK, KICK, P("C4"), 44);
        }
        break;
    }
    default:
        break;
    }
}

// Bass for one bar on `root` (as heard). Every note dies away by itself
// before the next one starts (see BassWave), so nothing is faded or cut.
constexpr int BASS_LONG_VOLUME = 30;

void BassBar(Song& song, int start, char style, int root, int bar_in_order) {
    const int written = root + BASS_TRANSPOSE;
    switch (style) {
    case 'L':  // a long note on each bar
        song.Note(start, CH_BASS, BASS, written, BASS_LONG_VOLUME);
        break;
    case 'O':
        for (int r = 2; r < BAR; r += 4) {
            const bool octave = r == 14 && bar_in_order % 2 == 1;
            song.Note(start + r, CH_BASS, BASS_OFFBEAT, written + (octave ? 12 : 0), 31);
        }
        break;
    case 'R':  // sixteenths around the kick
        for (int r = 0; r < BAR; ++r)
            if (r % 4 == 2)
                song.Note(start + r, CH_BASS, BASS_ROLL, written + 12, 42);
            else if (r % 4 != 0)
                song.Note(start + r, CH_BASS, BASS_ROLL, written, 48);
        break;
    case 'H':
        song.Note(start, CH_BASS, BASS_HALF, written, 24);
        song.Note(start + 10, CH_BASS, BASS_OFFBEAT, written, 21);
        song.Note(start + 14, CH_BASS, BASS_OFFBEAT, written + 12, 18);
        break;
    default:
        break;
    }
}

// Which of a chord's four tones the arpeggio plays on row r of a bar: in
// eighths up and back, in sixteenths the root and then the upper three
// round and round (three against four).
int ArpTone(char style, int r) {
    constexpr std::array<int, 8> EIGHTHS = {0, 1, 2, 3, 2, 1, 2, 3};
    if (style == '8') return EIGHTHS[static_cast<size_t>(r / 2) % EIGHTHS.size()];
    return r == 0 ? 0 : 1 + (r - 1) % 3;
}

// The bell's channels in turn: a note rings out on its own channel and is
// faded only when its channel comes round again while it still sounds.
struct BellVoices {
    std::array<int, BELL_CHANNELS.size()> start = {-BELL_ROWS, -BELL_ROWS, -BELL_ROWS, -BELL_ROWS};
    std::array<int, BELL_CHANNELS.size()> volume = {};
    size_t next = 0;
};

void Bells(Song& song, int start, std::string_view text, int volume, int transpose, BellVoices& voices) {
    for (const MelodyNote& n : ParseMelody(text)) {
        if (n.pitch < 0) continue;
        const int row = start + n.row;
        const size_t v = voices.next;
        voices.next = (v + 1) % BELL_CHANNELS.size();
        if (row - voices.start[v] < BELL_ROWS) song.FadeOut(row - 1, BELL_CHANNELS[v], voices.volume[v], 1);
        song.Note(row, BELL_CHANNELS[v], BELL, n.pitch + transpose, volume);
        voices.start[v] = row;
        voices.volume[v] = volume;
    }
}

// A melody on the lead channel (with its echo).
void Melody(Song& song, int start, std::string_view text, uint8_t channel, uint8_t instrument, int volume,
            int transpose) {
    for (const MelodyNote& n : ParseMelody(text)) {
        const int row = start + n.row;
        if (n.pitch < 0) {
            if (channel == CH_LEAD) {
                song.Cut(row, CH_LEAD);
                song.Cut(row + ECHO_DELAY, CH_ECHO);
            }
            continue;
        }
        // Each note fades out over its last row, so the next starts clean;
        // the longer ones over their last two or three rows, in smaller
        // steps.
        const int fade = n.length >= 4 ? 3 : n.length >= 3 ? 2 : 1;
        song.Note(row, channel, instrument, n.pitch + transpose, volume);
        song.FadeOut(row + n.length - fade, channel, volume, fade);
        if (channel != CH_LEAD) continue;
        const int echo_volume = volume * 9 / 20;
        song.Note(row + ECHO_DELAY, CH_ECHO, instrument, n.pitch + transpose, echo_volume);
        song.FadeOut(row + ECHO_DELAY + n.length - fade, CH_ECHO, echo_volume, fade);
        // A held note sings: vibrato from its fourth row on.
        for (int r = 3; r < n.length - fade; ++r) {
            song.Command(row + r, CH_LEAD, 'H', VIBRATO);
            song.Command(row + r + ECHO_DELAY, CH_ECHO, 'H', VIBRATO);
        }
    }
}

// The close's last bar: the global volume from row 48 on (for the close's
// master of 28), falling by about 3 dB a row to 1 on rows 58 and 59 and
// silence on row 60; and the volumes of the
// sounding channels from row 49 on (fractions of where they were), falling
// to 1 by row 56 and held there, so that the last row before the silence is
// some 60 dB down.
constexpr std::array<int, 12> CLOSE_MASTER = {28, 20, 14, 10, 7, 5, 4, 3, 2, 2, 1, 1};
constexpr std::array<double, 8> CLOSE_CHANNEL = {0.62, 0.40, 0.26, 0.17, 0.11, 0.07, 0.05, 0.03};
constexpr int CLOSE_FADE_ROW = 3 * BAR;

// The global volume at each row of order `order`: the order's master, with
// a swell over the first bar of the show and the close dying away over its
// last bar (silent from row 60).
int MasterAt(int order, int row) {
    const int master = PLAN[static_cast<size_t>(order)].master;
    if (order == 0 && row <= BAR) return 24 + (master - 24) * row / BAR;
    if (order == ORDERS - 2 && row >= CLOSE_FADE_ROW) {
        const size_t i = static_cast<size_t>(row - CLOSE_FADE_ROW);
        return i < CLOSE_MASTER.size() ? master * CLOSE_MASTER[i] / CLOSE_MASTER[0] : 0;
    }
    return master;
}

Song Compose() {
    Song song;
    // Speed and tempo on the first row, which the loop returns to.
    song.Command(0, CH_FX, 'A', 6);
    song.Command(0, CH_ECHO, 'T', 125);

    std::array<int, 3> pad_pitch = {-1, -1, -1};
    std::array<int, 3> pad_volume = {0, 0, 0};
    std::array<int, 3> pad_bank = {0, 0, 0};
    int lead_volume = 0;  // of the lead still sounding, 0 when silent
    BellVoices bells;
    for (int order = 0; order < ORDERS; ++order) {
        const OrderPlan& plan = PLAN[static_cast<size_t>(order)];
        const int start = order * ROWS;
        const auto chords = ParseChords(plan.chords);
        if (plan.drums.size() != 4 || plan.bass.size() != 4) Fail("a style letter per bar");

        // The global volume, written wherever it changes.
        for (int r = 0; r < ROWS; ++r) {
            const int before = r > 0 ? MasterAt(order, r - 1) : order > 0 ? MasterAt(order - 1, ROWS - 1) : -1;
            if (MasterAt(order, r) != before)
                song.Command(start + r, CH_MASTER, 'V', static_cast<uint8_t>(MasterAt(order, r)));
        }
        // The peak's wider stereo image, set after the pads' cross-fade.
        if (order == PEAK_FIRST || order == PEAK_LAST + 1)
            for (uint8_t ch = 0; ch < CHANNEL_COUNT; ++ch)
                if (PEAK_PANNING[ch] != 255)
                    song.Command(start + 3, ch, 'S',
                                 static_cast<uint8_t>(0x80 | (order == PEAK_FIRST ? PEAK_PANNING[ch] : PANNING[ch])));

        if (order == ORDERS - 1) {
            // The rest before the loop: whatever still sounds (at global
            // volume 0 since the close) is stopped.
            for (size_t v = 0; v < 3; ++v) song.Cut(start, PadChannel(v, pad_bank[v]));
            for (uint8_t ch : {CH_BASS, CH_LEAD, CH_ECHO}) song.Cut(start, ch);
            for (uint8_t ch : BELL_CHANNELS) song.Cut(start, ch);
            pad_pitch = {-1, -1, -1};
            continue;
        }

        // A section's downbeat: the crash with the kick, and the snare
        // where the section has drums.
        if (plan.crash > 0) {
            song.Note(start, CH_CRASH, CRASH, P("C4"), plan.crash);
            if (plan.crash >= 40) {
                song.Note(start, CH_KICK, KICK, P("C4"), 48);
                if (plan.drums[0] != '-') song.Note(start, CH_SNARE, SNARE, P("C4"), 46);
            }
        }

        for (int bar = 0; bar < 4; ++bar) {
            const int bar_start = start + bar * BAR;
            const Chord& chord = *chords[static_cast<size_t>(bar)];
            const bool last = bar == 3;
            Drums(song, bar_start, plan.drums[static_cast<size_t>(bar)], bar, last && plan.fill != '-');
            if (last) Fill(song, bar_start, plan.fill);
            BassBar(song, bar_start, plan.bass[static_cast<size_t>(bar)], P(chord.bass), bar);

            // Pad: a voice sounds a new note only when its pitch moves; the
            // new note starts in the other bank while the old one fades out
            // over three rows.
            for (size_t v = 0; v < 3; ++v) {
                const int pitch = P(chord.pad[v]);
                if (pitch != pad_pitch[v]) {
                    if (pad_pitch[v] >= 0) {
                        const uint8_t old = PadChannel(v, pad_bank[v]);
                        song.FadeOut(bar_start, old, pad_volume[v], 3);
                        song.Cut(bar_start + 3, old);
                        pad_bank[v] ^= 1;
                    }
                    song.Note(bar_start, PadChannel(v, pad_bank[v]), PAD, pitch, plan.pad_volume);
                } else if (bar == 0) {
                    song.Volume(bar_start, PadChannel(v, pad_bank[v]), plan.pad_volume);
                }
                pad_pitch[v] = pitch;
                pad_volume[v] = plan.pad_volume;
            }

            // Arpeggio over the chord's four tones.
            if (plan.arp != '-') {
                const int step = plan.arp == '8' ? 2 : 1;
                for (int r = 0; r < BAR; r += step) {
                    const int i = ArpTone(plan.arp, r);
                    int volume = plan.arp_volume + (r % 4 == 0 ? 4 : 0);
                    if (order == 1) volume = 6 + (bar * BAR + r) * plan.arp_volume / ROWS;  // fades in
                    song.Note(bar_start + r, CH_ARP, PLUCK, P(chord.arp[static_cast<size_t>(i)]), volume);
                }
            }
        }

        if (!plan.lead.empty()) {
            Melody(song, start, plan.lead, CH_LEAD, LEAD, plan.lead_volume, 0);
            lead_volume = plan.lead_volume;
        } else if (lead_volume > 0) {
            // The lead's last note has faded out; stop its loop.
            song.Cut(start, CH_LEAD);
            song.Cut(start + ECHO_DELAY, CH_ECHO);
            lead_volume = 0;
        }
        if (!plan.bell.empty()) Bells(song, start, plan.bell, plan.bell_volume, plan.bell_transpose, bells);

        if (order == ORDERS - 2) {
            // The last chord dies away on every channel that still sounds,
            // under the global fade.
            std::vector<std::pair<uint8_t, int>> sounding = {
                {CH_LEAD, plan.lead_volume}, {CH_ECHO, plan.lead_volume * 9 / 20}, {CH_BASS, BASS_LONG_VOLUME}};
            for (uint8_t ch : BELL_CHANNELS) sounding.emplace_back(ch, plan.bell_volume);
            for (size_t v = 0; v < 3; ++v) sounding.emplace_back(PadChannel(v, pad_bank[v]), plan.pad_volume);
            for (auto [channel, volume] : sounding)
                for (size_t i = 0; i < CLOSE_CHANNEL.size(); ++i)
                    song.Volume(start + CLOSE_FADE_ROW + 1 + static_cast<int>(i), channel,
                                std::max(1, static_cast<int>(std::floor(volume * CLOSE_CHANNEL[i] + 0.5))));
        }
    }
    return song;
}

tools::s3m::Module MakeModule() {
    tools::s3m::Module m;
    m.title = "ilmero";
    m.speed = 6;
    m.tempo = 125;
    m.global_volume = 64;
    m.master_volume = 0x80 | 0x4F;  // stereo
    for (uint8_t c = 0; c < CHANNEL_COUNT; ++c) {
        m.channels.push_back(static_cast<uint8_t>(c % 2 == 0 ? c / 2 : 8 + c / 2));  // L1 R1 L2 R2 ...
        m.panning.push_back(PANNING[c]);
    }
    for (int k = 0; k < ORDERS; ++k) m.orders.push_back(static_cast<uint8_t>(k));
    m.instruments = MakeInstruments();
    m.patterns = Compose().Patterns();
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_music OUTDIR\n");
        platform::Quit(2);
    }
    const std::string path = std::string(argv[1]) + "/" + control::MODULE_FILE;
    if (!tools::s3m::WriteFile(MakeModule(), path)) {
        std::fprintf(stderr, "make_music: cannot write %s\n", path.c_str());
        platform::Quit(1);
    }
    std::printf("%s\n", path.c_str());
    platform::Quit(0);
}
