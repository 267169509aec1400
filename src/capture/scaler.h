// Nearest-neighbour scaling by a whole factor, for captured frames: every
// source pixel becomes a factor x factor block.
#pragma once

#include <cstdint>

namespace platform {

// Writes (width * factor) x (height * factor) pixels to dst, row-major
// without gaps. factor 1 copies. dst must not overlap src.
void ScaleNearest32(const uint32_t* src, int width, int height, int factor, uint32_t* dst);
void ScaleNearest8(const uint8_t* src, int width, int height, int factor, uint8_t* dst);

}  // namespace platform
