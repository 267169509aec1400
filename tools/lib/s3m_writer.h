// S3M module writer: builds a complete Scream Tracker 3 module (version 3.20
// layout, unsigned 8-bit samples, pan table) from plain records, for the music
// generator and for tests that need small modules of known timing.
//
// Layout written: the 0x60-byte header, the order list (padded with 255 to an
// even count), instrument and pattern parapointers, the pan table, then the
// instrument headers, the packed patterns and the sample data, each starting
// on a 16-byte boundary. All numbers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::s3m {

// One cell of a pattern row.
// note: 255 = none, 254 = note cut, else octave*16 + semitone (C-4 = 0x40
// plays the sample at its C2Spd). instrument: 0 = none, else 1-based.
// volume: 255 = none, else 0-64. command: 0 = none, else the letter's number
// (A = 1, ..., Z = 26), with its parameter.
struct Event {
    uint8_t channel = 0;
    uint8_t note = 255;
    uint8_t instrument = 0;
    uint8_t volume = 255;
    uint8_t command = 0;
    uint8_t param = 0;
};

inline constexpr uint8_t NOTE_NONE = 255;
inline constexpr uint8_t NOTE_CUT = 254;
inline constexpr uint8_t VOLUME_NONE = 255;

// Command letter to its number: Cmd('A') == 1.
constexpr uint8_t Cmd(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

struct Pattern {
    std::array<std::vector<Event>, 64> rows;
};

struct Instrument {
    std::string name;           // up to 27 characters are kept
    std::vector<uint8_t> data;  // unsigned 8-bit, 0x80 is silence
    bool loop = false;
    uint32_t loop_begin = 0, loop_end = 0;  // loop_end exclusive
    uint8_t volume = 64;
    uint32_t c2spd = 8363;
};

struct Module {
    std::string title;  // up to 27 characters are kept
    uint8_t speed = 6, tempo = 125, global_volume = 64, master_volume = 0xB0;
    // Channel settings of the used channels, in order (0-7 left, 8-15 right),
    // e.g. {0, 8, 1, 9}; at most 32.
    std::vector<uint8_t> channels;
    // Pan of each used channel, 0 (left) to 15 (right); where missing, 3 for a
    // left channel and 12 for a right one.
    std::vector<uint8_t> panning;
    std::vector<uint8_t> orders;  // pattern numbers, 254 skip, 255 end
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
};

// A complete S3M file. Returns an empty vector when the module cannot be
// stored (more than 32 channels, an event on an unused channel, more than 256
// orders, instruments or patterns, or data beyond the parapointers' reach).
std::vector<uint8_t> Write(const Module& module);

// Writes Write(module) to path; false when the module cannot be stored or the
// file cannot be written.
bool WriteFile(const Module& module, const std::string& path);

// A small module for timing tests: `orders` orders, order k plays pattern k;
// each pattern lasts `rows` rows (a pattern break C00 on row rows-1 when
// rows < 64), speed and tempo set on row 0 of the first pattern, one channel
// with a short quiet looped sample playing a note on row 0 of each pattern,
// and a Zxx sync command with parameter k on row 0 of pattern k when `sync`
// is true. Channels: 0 plays the note and holds the speed, 1 the tempo,
// 2 the sync, 3 the break. Lasts orders*rows*speed*2.5/tempo seconds
// (libopenmpt rounds a tick down to whole sample frames, so this is exact
// where 2.5/tempo s is a whole number of frames: 125, 150, 100 BPM at 48 kHz).
Module MakeTimingModule(int orders, int rows = 64, int speed = 6, int tempo = 125, bool sync = false);

}  // namespace tools::s3m
