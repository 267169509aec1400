// Baseline JPEG decoder, unit 1 of 3: the file, the marker loop, the segment
// handlers and the decoder's state record. Owns `jpeg_state`, the one
// module-wide JpegState (the decoder handles one file at a time).
//
// The subset taken (ITU-T T.81 baseline sequential DCT in a JFIF file):
// 8-bit samples, exactly three components (Y, Cb, Cr in that order), Huffman
// coding, one interleaved scan, no restart intervals, one quantisation table
// per DQT segment, a frame of at most 320x200. Everything else is refused:
// the message "Error opening jpeg: " and a reason go to standard output and
// the program ends with exit code 1. Values a file controls are checked
// before they index any table: quantisation table numbers 0-1, Huffman table
// numbers 0-3, sampling factors 1-4, a scan of three components after a
// baseline frame of this file, AC runs inside the block.
//
// Entropy decoding lives in jpeg_entropy, the inverse transform and colour
// conversion in jpeg_transform; both work on `jpeg_state`.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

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

struct JpegState {
    // Stream and markers.
    std::FILE* file = nullptr;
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
    int32_t bit_pos = 0;     // next bit of bit_byte, 0 = most significant; 0 also means fetch
    uint8_t bit_byte = 0;
    int32_t mcu_index = 0;
    uint32_t bytes_past_end = 0;  // 0xFF bytes served after the end of the file
    std::array<int32_t, 64> coef_zz{};

    // Inverse transform and colour.
    std::array<int32_t, 64> zigzag{};
    std::array<int32_t, 64> coef_nat{};
    std::array<std::array<int32_t, 8>, 8> coef_t{};       // [u][v]
    std::array<std::array<float, 8>, 8> cos_table{};      // [x][u]
    // [h][v][c][x][y]: one MCU of samples, not clamped.
    std::array<std::array<std::array<std::array<std::array<int32_t, 8>, 8>, JPEG_COMPONENTS>,
                          JPEG_MAX_FACTOR>,
               JPEG_MAX_FACTOR>
        sample_store{};
};

extern JpegState jpeg_state;

// Loads one JPEG file into a new 320x200 picture; none when memory runs out.
// A refused file ends the program through jpeg_fail.
Picture* jpeg_read32(const char* name);

// Prints "Error opening jpeg: " and the message (no line end), closes the
// file, releases the picture being filled and ends the program with exit
// code 1.
[[noreturn]] void jpeg_fail(const char* message);

// The marker loop over the open file; returns when `done` is set.
void jpeg_parse();

// Next byte of the file, or -1 at its end.
int jpeg_read_byte();

// Two bytes, first * 256 + second (an end-of-file byte counts as 0xFF).
uint32_t jpeg_read16();

// Segment handlers, one per marker code.
void jpeg_soi();
void jpeg_eoi();
void jpeg_app0();
void jpeg_dqt();
void jpeg_sof0();
void jpeg_dht();
void jpeg_sos();
void jpeg_skip_segment();

// Fresh state for tests and the fuzzer: as at program start.
void ResetJpeg();

}  // namespace images
