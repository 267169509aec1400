// Baseline JPEG decoder, unit 2 of 3: Huffman decoding of the one
// interleaved scan (T.81 F.2.2), MCU by MCU until the end-of-image marker is
// met inside the data. Symbols are found by searching a code list sorted by
// key after every bit. Works on `jpeg_state` (jpeg_stream); owns no state.
#pragma once

#include <cstdint>

#include "images/jpeg_stream.h"

namespace images {

// Decodes the scan after the SOS header; returns when `done` is set. Writes
// a progress mark after every 64 MCUs.
void jpeg_scan();

// Next bit of the entropy-coded data, 0 or 1. 0xFF 0x00 and 0xFF 0xFF give
// the data byte 0xFF, 0xFF 0xD9 ends the image; past the end of the file
// every byte is 0xFF.
int jpeg_read_bit();

// T.81 C.1/C.2: fills list from table in ascending key order, with a
// terminator after the codes; returns the number of codes.
int32_t jpeg_build_codes(const HuffTable& table, HuffCodeList& list);

// Reads bits until a code of list matches; returns its symbol.
int32_t jpeg_decode_symbol(const HuffCodeList& list, int32_t count);

// Binary search for key among the first count entries.
bool jpeg_find_key(uint32_t key, const HuffCodeList& list, int32_t count, int32_t& value);

// T.81 F.2.2.1 EXTEND: the signed value of the next s bits (s 0-16).
int32_t jpeg_receive_extend(int32_t s);

// One MCU: its blocks, then its pixels.
void jpeg_decode_mcu();

// Block (h, v) of component c into coef_zz, then through the transform into
// sample_store[h][v][c].
void jpeg_decode_block(int c, int h, int v);

}  // namespace images
