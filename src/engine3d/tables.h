// Degree-indexed sine and cosine tables, the degree-to-radian conversion and
// the shading palette builder. Owns cos_tab and sin_tab.
#pragma once

#include <array>
#include <cstdint>

namespace engine3d {

constexpr int AMBIENT = 0;
constexpr int LIGHT = 80;
constexpr int REFLECT = 100;
constexpr int PALETTE_SIZE = 256;

extern std::array<float, 360> cos_tab;
extern std::array<float, 360> sin_tab;

// degrees * pi / 180 in double precision, rounded to single.
float DegToRad(float degrees);

// Fills cos_tab and sin_tab, one entry per whole degree.
void MakeTables();

// Fills the 256-entry palette from a face colour on the 0..63 scale.
void gPalette32(uint32_t* Apalette, uint8_t r, uint8_t g, uint8_t b);

}  // namespace engine3d
