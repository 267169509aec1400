// Baseline JPEG decoder, unit 2 of 3: Huffman decoding of the one
// interleaved scan (T.81 F.2.2), MCU by MCU until the end-of-image marker is
// met inside the data. Works on `jpeg_state` (jpeg_stream); owns
// `jpeg_plain_decode`.
//
// Two forms of the same decoding. The plain one is the reference: a symbol
// is found by searching the code list sorted by key after every bit, and
// every block goes through the transform. The scan uses the fast one: the
// first nine bits of a symbol are looked up at once (longer codes are still
// searched in the list, length by length), bits are taken from a 64-bit
// window, and an MCU that lies wholly outside the frame is decoded without
// the transform (it writes no pixel). Both give the same symbols, the same
// refusals at the same bit, the same progress marks and the same pixels.
#pragma once

#include <cstdint>

#include "images/jpeg_state.h"

namespace images {

// TEST ONLY: the scan decodes with the plain forms (bit by bit, the direct
// double sum for every block, the per-pixel conversion), so tests can
// compare them with the fast ones. The program never sets it.
extern bool jpeg_plain_decode;

// Decodes the scan after the SOS header; returns when `done` is set. Writes
// a progress mark after every 64 MCUs and asks the sink whether to stop
// after every MCU.
void jpeg_scan();

// Starts the bit reader at the current place of the file.
void jpeg_start_bits();

// Bits served since jpeg_start_bits.
uint64_t jpeg_bits_taken();

// Next bit of the entropy-coded data, 0 or 1. 0xFF 0x00 and 0xFF 0xFF give
// the data byte 0xFF, 0xFF 0xD9 ends the image; past the end of the file
// every byte is 0xFF.
int jpeg_read_bit();

// T.81 C.1/C.2: fills list from table in ascending key order, with a
// terminator after the codes; returns the number of codes.
int32_t jpeg_build_codes(const HuffTable& table, HuffCodeList& list);

// The lookup of the first HUFF_LOOKUP_BITS bits for a code list: for every
// prefix, what jpeg_decode_symbol finds within that many bits.
void jpeg_build_lookup(const HuffCodeList& list, int32_t count, HuffLookup& lookup);

// Reads bits until a code of list matches; returns its symbol. The plain
// form: one bit and one search at a time.
int32_t jpeg_decode_symbol(const HuffCodeList& list, int32_t count);

// Binary search for key among the first count entries.
bool jpeg_find_key(uint32_t key, const HuffCodeList& list, int32_t count, int32_t& value);

// T.81 F.2.2.1 EXTEND: the signed value of the next s bits (s 0-16).
int32_t jpeg_receive_extend(int32_t s);

// One MCU: its blocks, then its pixels (plain form).
void jpeg_decode_mcu();

// Block (h, v) of component c into coef_zz, then through the transform into
// sample_store[h][v][c] (plain form).
void jpeg_decode_block(int c, int h, int v);

}  // namespace images
