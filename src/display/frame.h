// The 32-bit frames every picture is composed in: 320x200 pixels 0x00RRGGBB,
// row-major, no gap between rows. Owns the three working frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace display {

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 200;
constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;      // 64,000
constexpr size_t FRAME_BYTES = FRAME_PIXELS * sizeof(uint32_t);  // 256,000
constexpr size_t FRAME_ALIGN = 64;                            // a cache line
// The pixels plus 16 bytes of slack, rounded up to whole cache lines.
constexpr size_t FRAME_ALLOC_BYTES = (FRAME_BYTES + 16 + FRAME_ALIGN - 1) / FRAME_ALIGN * FRAME_ALIGN;

// The 50% blend of two pixels, floor(p/2) + floor(q/2) per channel: each
// channel's lowest bit is cleared before the add, so no channel carries into
// the next. The overlays, the frame blend and the 3D engine's outlines and
// blending fillers all mix with it.
constexpr uint32_t HALF_MASK = 0xFFFEFEFE;
constexpr uint32_t HalfMix(uint32_t p, uint32_t q) { return ((p & HALF_MASK) + (q & HALF_MASK)) >> 1; }

// A frame variable holds the address of its pixels, or null.
using Frame32 = uint32_t*;

extern Frame32 RenderFrame;   // the 3D layer; the warp's output
extern Frame32 ComposeFrame;  // the composite, never cleared during the show
extern Frame32 BackFrame;     // the background

// Allocates one frame buffer of FRAME_ALLOC_BYTES into frame, starting on a
// FRAME_ALIGN boundary so that every pass over a frame streams whole cache
// lines and its vectors never straddle two; contents undefined. Returns false (frame stays null) when memory is short.
bool AllocFrame32(Frame32& frame);

static_assert(FRAME_ALLOC_BYTES % FRAME_ALIGN == 0, "aligned_alloc takes whole alignment units");

// Releases the frame's buffer and sets the variable to null.
void FreeFrame32(Frame32& frame);

// Fills the frame's 64,000 pixels with 0.
void ClearFrame32(Frame32 frame);

}  // namespace display
