// Baseline JPEG decoder, bottom unit: the decoder's state record and its
// constants, the sink its own output goes to, and how a file is refused or
// abandoned. Owns `jpeg_state`, the one module-wide JpegState (the decoder
// handles one file at a time). The stream parser (jpeg_stream), the entropy
// decoder (jpeg_entropy) and the transform (jpeg_transform) all work on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "images/picture.h"

namespace images {

constexpr int JPEG_WIDTH = 320;   // every decoded picture is 320x200
constexpr int JPEG_HEIGHT = 200;
constexpr int JPEG_NAME_SIZE = 80;  // file_name holds names of at most 79 characters
constexpr int JPEG_MAX_FACTOR = 4;  // sampling factors 1-4: the sample store holds 4x4 blocks
constexpr int JPEG_COMPONENTS = 3;
constexpr int JPEG_QUANT_TABLES = 2;
constexpr int JPEG_HUFF_TABLES = 4;
constexpr int JPEG_MAX_CODES = 256;

struct FrameComponent {
    uint8_t id = 0;           // stored, not used
    uint8_t sampling = 0;     // raw byte H*16 + V
    uint8_t v_factor = 0;     // low nibble
    uint8_t h_factor = 0;     // high nibble
    uint8_t quant_table = 0;  // 0 or 1
};

struct ScanComponent {
    uint8_t dc_table = 0;  // high nibble of the selector byte
    uint8_t ac_table = 0;  // low nibble
};

struct HuffTable {
    std::array<uint8_t, 16> counts{};                // codes of length 1 to 16
    std::array<uint8_t, JPEG_MAX_CODES> values{};    // in code order; first sum(counts) used
};

struct HuffCode {
    int32_t code = 0;   // code bits, right-aligned
    int32_t size = 0;   // length 1-16; 0 marks the terminator
    int32_t value = 0;  // symbol 0-255
    uint32_t key = 0;   // (1 << size) + code - 1: unique per (length, code)
};

// A code list: up to 256 codes plus the terminator entry.
using HuffCodeList = std::array<HuffCode, JPEG_MAX_CODES + 1>;

// The first HUFF_LOOKUP_BITS bits of the data ahead, looked up at once: the
// length (0 when no code of that many bits or fewer matches) and the symbol
// of the first code the list's own search would find, bit by bit.
constexpr int HUFF_LOOKUP_BITS = 9;
struct HuffLookup {
    std::array<uint8_t, 1 << HUFF_LOOKUP_BITS> length{};
    std::array<uint8_t, 1 << HUFF_LOOKUP_BITS> value{};
    // For AC lists, when the symbol is a run and a coefficient whose bits
    // also lie within the prefix, in one word: symbol and coefficient bits
    // together in bits 0-7 (0 otherwise), the run of zeros in bits 8-15 and
    // the coefficient's value in bits 16-31 (two's complement).
    std::array<uint32_t, 1 << HUFF_LOOKUP_BITS> ac_entry{};
    // Codes longer than the prefix, per bit count n (HUFF_LOOKUP_BITS + 1
    // to 16): the entries of the list whose keys lie in n's range, 2^n - 1
    // to 2^(n+1) - 2 (sorted, so one run of entries): the first one, how
    // many, and the first key. Where those keys follow each other without
    // a gap or a repeat (every proper table), finding a key of n bits is a
    // subtraction; elsewhere the list's own search.
    std::array<int16_t, 17> long_start{};
    std::array<int16_t, 17> long_count{};
    std::array<uint32_t, 17> long_first_key{};
    std::array<bool, 17> long_dense{};
};

// The entropy-coded data as the bit reader serves it: data bytes (0xFF 0x00
// and 0xFF 0xFF are one byte 0xFF, so is 0xFF 0xD9; past the end of the file
// every byte is 0xFF) made from the file ahead of the bits taken, with the
// places where the bits taken set `done` (the end-of-image marker) or refuse
// the file (another marker, or too far past the end), which happen when the
// first bit of that byte is taken.
constexpr uint64_t JPEG_NO_EVENT = UINT64_MAX;
struct BitReader {
    uint64_t ahead = 0;        // bits made but not taken, most significant first
    int32_t ahead_count = 0;   // how many
    uint64_t bytes_made = 0;   // data bytes made so far
    uint64_t bits_taken = 0;   // bits served so far
    uint64_t eoi_byte = JPEG_NO_EVENT;   // data byte whose fetch met the end-of-image marker
    uint64_t fail_byte = JPEG_NO_EVENT;  // data byte whose fetch refuses the file
    const char* fail_message = nullptr;
    bool eoi_taken = false;    // the bits have reached eoi_byte: `done` is set
    uint64_t next_event_bit = JPEG_NO_EVENT;  // bits_taken beyond this: look at the events
    uint32_t bytes_past_end = 0;  // 0xFF bytes made after the end of the file, before the marker
};

// The fast scan's dequantisation of one zig-zag coefficient k: its
// quantisation value, its coef_t index t, and bit t when the value is not 0
// (an AC product is then never 0).
struct DequantEntry {
    int32_t quant = 0;
    uint32_t t = 0;
    uint64_t bit = 0;
};

struct JpegState {
    // Stream and markers. The file is read whole at open and parsed from
    // memory: `file_pos` is the next byte, `file_end` is set once a read
    // found no more (as an end-of-file flag is).
    std::vector<uint8_t> file;
    bool file_open = false;
    size_t file_pos = 0;
    bool file_end = false;
    std::array<char, JPEG_NAME_SIZE> file_name{};
    Picture* picture = nullptr;
    bool done = false;
    bool soi_seen = false;   // set by the first SOI of the run, never cleared
    bool jfif_seen = false;
    bool frame_seen = false; // a baseline frame (SOF0) was met in this file
    uint8_t precision = 0;
    uint32_t frame_height = 0;
    uint32_t frame_width = 0;
    uint8_t component_count = 0;
    std::array<FrameComponent, JPEG_COMPONENTS> components{};
    uint8_t h_max = 0;
    uint8_t v_max = 0;
    std::array<int32_t, JPEG_COMPONENTS> h_ratio{};
    std::array<int32_t, JPEG_COMPONENTS> v_ratio{};
    uint32_t mcus_per_row = 0;
    std::array<std::array<int32_t, 64>, JPEG_QUANT_TABLES> quant{};  // zig-zag order
    std::array<HuffTable, JPEG_HUFF_TABLES> dc_tables{};
    std::array<HuffTable, JPEG_HUFF_TABLES> ac_tables{};
    uint8_t scan_count = 0;
    std::array<ScanComponent, JPEG_COMPONENTS> scan{};

    // Entropy decoding.
    std::array<HuffCodeList, JPEG_COMPONENTS> dc_codes{};
    std::array<HuffCodeList, JPEG_COMPONENTS> ac_codes{};
    std::array<int32_t, JPEG_COMPONENTS> dc_count{};
    std::array<int32_t, JPEG_COMPONENTS> ac_count{};
    std::array<int32_t, JPEG_COMPONENTS> dc_pred{};
    std::array<HuffTable, JPEG_COMPONENTS> dc_built_from{};  // the tables the lists were built from
    std::array<HuffTable, JPEG_COMPONENTS> ac_built_from{};
    std::array<bool, JPEG_COMPONENTS> codes_built{};
    std::array<HuffLookup, JPEG_COMPONENTS> dc_lookup{};
    std::array<HuffLookup, JPEG_COMPONENTS> ac_lookup{};
    std::array<std::array<DequantEntry, 64>, JPEG_COMPONENTS> dequant{};
    BitReader bits;
    int32_t mcu_index = 0;
    std::array<int32_t, 64> coef_zz{};
    uint64_t blocks_transformed = 0;  // blocks of this scan that went through the transform

    // Inverse transform and colour.
    std::array<int32_t, 64> zigzag{};
    std::array<int32_t, 64> coef_nat{};
    std::array<std::array<int32_t, 8>, 8> coef_t{};       // [u][v]
    std::array<std::array<float, 8>, 8> cos_table{};      // [x][u]
    // The transform's weights in double precision: weight[x][u] is C(u) for
    // u = 0 and cos_table[x][u] widened otherwise; weight_t is its transpose.
    std::array<std::array<double, 8>, 8> weight{};
    std::array<std::array<double, 8>, 8> weight_t{};
    std::array<uint8_t, 64> zigzag_t{};  // zig-zag k to the coef_t index u * 8 + v
    // Chroma under MCU pixel (mx, my): component c's sample position
    // mx * h_factor / h_max and my * v_factor / v_max.
    std::array<std::array<uint8_t, 8 * JPEG_MAX_FACTOR>, JPEG_COMPONENTS> map_x{};
    std::array<std::array<uint8_t, 8 * JPEG_MAX_FACTOR>, JPEG_COMPONENTS> map_y{};
    // [h][v][c][x][y]: one MCU of samples, not clamped.
    std::array<std::array<std::array<std::array<std::array<int32_t, 8>, 8>, JPEG_COMPONENTS>,
                          JPEG_MAX_FACTOR>,
               JPEG_MAX_FACTOR>
        sample_store{};
    // The same for the fast transform, row by row: [h][v][c][y][x].
    std::array<std::array<std::array<std::array<std::array<int32_t, 8>, 8>, JPEG_COMPONENTS>,
                          JPEG_MAX_FACTOR>,
               JPEG_MAX_FACTOR>
        sample_rows{};
};

extern JpegState jpeg_state;

// Where the decoder's own output goes while it reads a file: the notices of
// an end of file inside a segment (after which loading goes on) and the
// progress marks of the scan, in the order they happen; and whether the
// program is to stop (asked after every MCU: a file can be long). A null
// member does nothing (stop: never).
struct JpegSink {
    void (*notice)(void* context, const char* text) = nullptr;  // printed as it stands, no line end added
    void (*progress)(void* context) = nullptr;                  // one mark, the PC character 0xFE
    bool (*stop)(void* context) = nullptr;
    void* context = nullptr;
};

// Notices to standard output as they stand, progress marks through
// platform::PutCharDirect; never stops.
JpegSink JpegConsoleSink();

// Thrown by jpeg_fail and caught by jpeg_read32, which turns it into the
// refusal; tests of single steps catch it themselves.
struct JpegRefused {
    const char* message;
};

// Refuses the file being read: closes it and throws JpegRefused. The
// refusal's text is "Error opening jpeg: " and the message, no line end.
[[noreturn]] void jpeg_fail(const char* message);

// The sink of the file being read (the console outside jpeg_read32). When
// the sink asks to stop, jpeg_poll_stop closes the file and abandons it.
void jpeg_notice(const char* text);
void jpeg_progress();
void jpeg_poll_stop();

// Thrown by jpeg_poll_stop when the sink asks to stop; jpeg_read32 hands
// back no picture.
struct JpegStopped {};

// The sink of the file being read: `file_sink` until jpeg_end_sink, the
// console outside a read.
void jpeg_begin_sink(const JpegSink& file_sink);
void jpeg_end_sink();

// T.81 B.2.1: end of image (from the marker loop, and from the bit reader
// inside the scan data): the file is done; refused before any SOI.
void jpeg_eoi();

// Lets go of the file's bytes (the read is over or abandoned).
void jpeg_close_file();

}  // namespace images
