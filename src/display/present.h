// Presentation: a composed Frame32 converted to the pixel format and geometry
// of the current ScreenMode and written straight into the screen memory.
// Owns the constant grey tables.
#pragma once

#include <array>
#include <cstdint>

namespace display {

namespace detail {
constexpr std::array<uint8_t, 256> GrayTable(int weight) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(weight * i / 255);
    return table;
}
}  // namespace detail

// The system's grey weights: 80 + 110 + 65 = 255, so a sum never exceeds 255.
constexpr std::array<uint8_t, 256> gray_tab_r = detail::GrayTable(80);
constexpr std::array<uint8_t, 256> gray_tab_g = detail::GrayTable(110);
constexpr std::array<uint8_t, 256> gray_tab_b = detail::GrayTable(65);
static_assert(gray_tab_r[255] + gray_tab_g[255] + gray_tab_b[255] == 255);

// Bytes PutScreen32 writes at the screen address in each ScreenMode 1 to 7
// (index 0 unused).
constexpr std::array<uint32_t, 8> SCREEN_BYTES = {0, 256000, 192000, 128000, 128000, 64000, 1024000, 1228800};

// Converts the 320x200 frame for the program-wide ScreenMode and writes it at
// screen. Does nothing for a ScreenMode outside 1 to 7.
void PutScreen32(const uint32_t* frame, uint8_t* screen);

}  // namespace display
