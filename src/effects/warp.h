// The ripple warp: every pixel of a frame fetched from a source position
// shifted along the pixel rows by a sine of its distance from the screen
// centre plus the time. Owns the two tables it reads, DistTable and
// SineTable, both built once at start-up.
#pragma once

#include <array>
#include <cstdint>

#include "display/frame.h"

namespace effects {

constexpr int DIST_COLUMNS = 161;  // horizontal offset dx = 0 to 160
constexpr int DIST_ROWS = 100;     // vertical offset dy = 0 to 99 (row 0 is never read)
constexpr int SINE_ENTRIES = 720;  // one period spans 256 entries; Warp32 reads 0 to 255
constexpr int SINE_PERIOD = 256;

// Entry dy * DIST_COLUMNS + dx = trunc(sqrt(dx^2 + dy^2)); at most 188.
extern std::array<uint8_t, DIST_COLUMNS * DIST_ROWS> DistTable;

// Entry i = trunc(256 * sin(i * pi * 0.0078125)), -256 to 256.
extern std::array<int32_t, SINE_ENTRIES> SineTable;

// Fills DistTable.
void MakeDistTable();

// Fills SineTable.
void MakeSineTable();

// Writes the warped src into dst (a different frame): rows 1 to 198 from
// the shifted source, rows 0 and 199 black. Pixel (0, 100) is not written.
// The timeline passes t = FrameTicks, amplitude 5.0 and factor 3.0.
void Warp32(int32_t t, float amplitude, float factor, const uint32_t* src, display::Frame32 dst);

// Zeroes both tables (for tests).
void ResetWarpTables();

}  // namespace effects
