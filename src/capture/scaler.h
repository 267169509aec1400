// Nearest-neighbour scaling for captured frames: output pixel (x, y) is
// source pixel (x * width / out_width, y * height / out_height). With whole
// factors per axis every source pixel becomes a factor_x x factor_y block;
// other sizes repeat some columns and rows once more than others, which for a
// picture of doubled pixels (640x400) scaled to a whole multiple of its
// undoubled size is again whole blocks.
#pragma once

#include <cstdint>

namespace platform {

// Writes out_width x out_height pixels to dst, row-major without gaps. The
// same size copies. dst must not overlap src.
void ScaleNearest32(const uint32_t* src, int width, int height, int out_width, int out_height, uint32_t* dst);
void ScaleNearest8(const uint8_t* src, int width, int height, int out_width, int out_height, uint8_t* dst);

}  // namespace platform
