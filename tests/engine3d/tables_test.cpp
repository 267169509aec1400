// Sine and cosine tables, DegToRad and the shading palettes' worked rows.
#include <array>
#include <cmath>

#include "engine_fixture.h"

namespace engine3d_test {
namespace {

using engine3d::cos_tab;
using engine3d::sin_tab;

// Checks the engine's precomputed numbers: the sine and cosine tables, the degree conversion and
// the 256-entry shading palettes. The trigonometric values are compared for exact equality, so the
// order of rounding matters as much as the formula. The palettes are checked against worked rows,
// then for saturation at the top and for components that stay in their own byte.
TEST_F(EngineTest, TablesHoldExactEndsAndTinyNonZeroCrossings) {
    EXPECT_EQ(cos_tab[0], 1.0f);
    EXPECT_EQ(sin_tab[0], 0.0f);
    EXPECT_EQ(sin_tab[90], 1.0f);
    EXPECT_NE(cos_tab[90], 0.0f);
    EXPECT_LT(std::fabs(cos_tab[90]), 1e-6f);
    EXPECT_NE(sin_tab[180], 0.0f);
    EXPECT_LT(std::fabs(sin_tab[180]), 1e-6f);
    for (int i = 0; i < 360; ++i) {
        // The angle is rounded to float before the sine and cosine are taken in double. At 90
        // degrees this gives a cosine near -4.4e-8, where an angle kept in double would give about
        // 6e-17 and fail the comparison.
        const float rad = static_cast<float>(i * 3.141592653589793 / 180.0);
        EXPECT_EQ(cos_tab[i], static_cast<float>(std::cos(static_cast<double>(rad)))) << i;
        EXPECT_EQ(sin_tab[i], static_cast<float>(std::sin(static_cast<double>(rad)))) << i;
    }
}

TEST_F(EngineTest, DegToRadRoundsToSinglePrecision) {
    EXPECT_EQ(engine3d::DegToRad(180.0f), static_cast<float>(3.141592653589793));
    EXPECT_EQ(engine3d::DegToRad(0.0f), 0.0f);
    EXPECT_EQ(engine3d::DegToRad(-90.0f), -static_cast<float>(3.141592653589793 / 2));
}

// The field's name lists the palette entries that its seven colours belong to, in the order of the
// entries array below.
struct PaletteRow {
    uint8_t r, g, b;
    std::array<uint32_t, 7> at_0_32_64_128_160_192_224;
};

TEST_F(EngineTest, PaletteWorkedRows) {
    const PaletteRow rows[] = {
        {30, 50, 30, {0x000000, 0x182818, 0x2C4C2C, 0x549054, 0x64A864, 0x70BC70, 0xD8FFD8}},
        {50, 30, 30, {0x000000, 0x281818, 0x4C2C2C, 0x905454, 0xA86464, 0xBC7070, 0xFFD8D8}},
        {20, 20, 70, {0x000000, 0x101038, 0x1C1C6C, 0x3838C8, 0x4040EC, 0x4848FF, 0xB0B0FF}},
        {10, 10, 70, {0x000000, 0x080838, 0x0C0C6C, 0x1C1CC8, 0x2020EC, 0x2424FF, 0x8888FF}},
    };
    constexpr int entries[] = {0, 32, 64, 128, 160, 192, 224};
    for (const PaletteRow& row : rows) {
        std::array<uint32_t, 256> palette{};
        engine3d::gPalette32(palette.data(), row.r, row.g, row.b);
        SCOPED_TRACE(::testing::Message() << "colour " << int(row.r) << "," << int(row.g) << "," << int(row.b));
        for (int k = 0; k < 7; ++k) EXPECT_EQ(palette[entries[k]], row.at_0_32_64_128_160_192_224[k]) << entries[k];
        EXPECT_EQ(palette[1], 0u);
        for (int i = 240; i < 256; ++i) EXPECT_EQ(palette[i], 0xFFFFFFu) << i;
        // The pairs mirror around entry 248: 249 goes with 247 and 255 with 241.
        for (int i = 249; i < 256; ++i) EXPECT_EQ(palette[i], palette[496 - i]) << i;
    }
}

TEST_F(EngineTest, PaletteComponentsClampAt255) {
    // 63 * 4 = 252 fits; 70 * 4 does not and must clamp, never wrap.
    std::array<uint32_t, 256> palette{};
    engine3d::gPalette32(palette.data(), 255, 63, 70);
    for (int i = 0; i < 256; ++i) {
        EXPECT_LE(palette[i] & 0xFF, 255u);
        // A carry out of red would land in the top byte, so this must stay zero for every entry.
        EXPECT_EQ(palette[i] >> 24, 0u);
    }
    EXPECT_EQ(palette[200] >> 16, 255u);  // red 255 saturates long before the top
    // Blue 70 is already full at entry 192, as in the worked rows with the same component.
    EXPECT_EQ(palette[192] & 0xFF, 0xFFu);
}

}  // namespace
}  // namespace engine3d_test
