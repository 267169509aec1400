// Picture overlays and the 50% frame blend, on 32-bit 0x00RRGGBB pixels.
// An empty pixel is one whose lowest (blue) byte is 0, whatever its red and
// green: the overlay skips it and the blend lets the lower layer through.
#pragma once

#include <cstdint>

#include "display/frame.h"

namespace effects {

constexpr uint32_t EMPTY_TEST_MASK = 0x000000FF;  // the blue byte decides emptiness

// True when the pixel counts as empty.
constexpr bool IsEmptyPixel(uint32_t pixel) { return (pixel & EMPTY_TEST_MASK) == 0; }

// floor(p/2) + floor(q/2) per channel (display/frame.h).
using display::HalfMix;

// Draws the xsize x ysize pixels of pic1 with their top-left pixel at
// (x, y) of where, leaving out empty pixels and everything outside columns
// 1 to 319 and rows 0 to 199 (screen column 0 is never written).
void PutPic32(int32_t x, int32_t y, int32_t xsize, int32_t ysize, const uint32_t* pic1, display::Frame32 where);

// For each of the 64000 pixels: out = lower where upper is empty, else
// HalfMix(upper, lower). out may be the same frame as upper or lower.
void MixHalf32(const uint32_t* upper, const uint32_t* lower, display::Frame32 out);

}  // namespace effects
