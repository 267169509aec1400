// PCX writer for the title pictures and for test fixtures: ZSoft run-length
// encoded files with one 8-bit indexed plane (version 5, 256-colour palette
// at the end) or three 8-bit planes (red, green, blue lines per row).
//
// Rows are encoded one line at a time (runs never cross a line), and the
// bytes-per-line field is the width rounded up to even, as PCX requires; for
// an odd width each line carries one padding byte. The show's reader ignores
// that field, so pictures meant for the show should have even widths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "images/pcx.h"
#include "lib/files.h"

namespace tools {

// The 128-byte header: the reader's own record (images/pcx.h).
using PcxHeader = images::PcxHeader;

// Serialises a header into its 128 on-disk bytes.
std::array<uint8_t, 128> PcxHeaderBytes(const PcxHeader& header);

// Run-length encodes one line the way PCX writers do (runs of at most 63,
// a single byte of 0xC0 or above written as a run of 1).
void PcxEncodeLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out);

// A whole one-plane file: width*height indices, 256 palette entries 0x00RRGGBB.
// With version 5 the palette marker 12 and the 768 palette bytes close the file;
// with any other version they are left out.
std::vector<uint8_t> PcxEncode8(int width, int height, const std::vector<uint8_t>& indices,
                                const std::array<uint32_t, 256>& palette, uint8_t version = 5);

// A whole three-plane file from width*height pixels 0x00RRGGBB.
std::vector<uint8_t> PcxEncode24(int width, int height, const std::vector<uint32_t>& pixels,
                                 uint8_t version = 5);

}  // namespace tools
