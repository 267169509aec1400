// Warp32 against a plain pixel-by-pixel version of the warp, over many
// times, amplitudes and factors (small shifts and large ones, which take
// different copy loops) and over distance tables that are not smooth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "display/frame.h"
#include "effects/plain_warp.h"
#include "effects/warp.h"

namespace {

using display::FRAME_PIXELS;
using plain_forms::PlainWarp;

// Runs the optimised warp and the direct one on the same random frame and demands identical
// pixels. The distance and sine tables are global, so SetUp rebuilds them before each test, and
// TearDown restores the distance table because one test overwrites it. Both warps read whatever
// the tables hold at that moment, so edited tables reach both sides alike.
class WarpPaths : public testing::Test {
protected:
    void SetUp() override {
        effects::ResetWarpTables();
        effects::MakeDistTable();
        effects::MakeSineTable();
        src.resize(FRAME_PIXELS);
        for (auto& p : src) p = rng();
    }
    void TearDown() override {
        effects::MakeDistTable();
    }

    // Both destinations start with the same fill, so pixel 32000, which PlainWarp leaves alone,
    // must keep it in both.
    void ExpectSame(int32_t t, float amplitude, float factor) {
        std::vector<uint32_t> want(FRAME_PIXELS, 0x00123456), got(FRAME_PIXELS, 0x00123456);
        PlainWarp(t, amplitude, factor, src.data(), want.data());
        effects::Warp32(t, amplitude, factor, src.data(), got.data());
        for (int n = 0; n < FRAME_PIXELS; ++n) {
            ASSERT_EQ(got[n], want[n]) << "pixel " << n << ", t " << t << ", amplitude " << amplitude << ", factor "
                                       << factor;
        }
    }

    std::mt19937 rng{20240611};
    std::vector<uint32_t> src;
};

TEST_F(WarpPaths, TimelineArgumentsOverAWholePeriod) {
    for (int32_t t = 0; t < 256; ++t) ExpectSame(t, 5.0f, 3.0f);
    // Negative times wrap through the low byte: at distance 0, t = -1 gives phase 255.
    for (int32_t t : {-1, -256, 65535, INT32_MAX, INT32_MIN}) ExpectSame(t, 5.0f, 3.0f);
}

TEST_F(WarpPaths, RandomAmplitudesAndFactors) {
    std::uniform_real_distribution<float> amplitude(-12.0f, 12.0f), factor(-20.0f, 20.0f), large(-2000.0f, 2000.0f);
    std::uniform_int_distribution<int32_t> time(-100000, 100000);
    for (int i = 0; i < 150; ++i) {
        ExpectSame(time(rng), amplitude(rng), factor(rng));
    }
    for (int i = 0; i < 20; ++i) {
        ExpectSame(time(rng), large(rng), factor(rng));
    }
    // Amplitudes around a shift of eight: with sines of 256 and -256, 8.5 gives 2176 >> 8 = 8 one
    // way and -2176 >> 8 = -9 the other.
    for (float a : {8.0f, 8.5f, 9.0f, -8.0f, -8.5f, 0.0f}) ExpectSame(17, a, 1.0f);
}

TEST_F(WarpPaths, DistanceTablesThatAreNotSmooth) {
    std::uniform_int_distribution<int> byte(0, 255);
    // Random distances everywhere; then a smooth table with single jumps.
    for (auto& d : effects::DistTable) d = static_cast<uint8_t>(byte(rng));
    for (int32_t t : {0, 40, 99}) ExpectSame(t, 5.0f, 3.0f);
    effects::MakeDistTable();
    for (int i = 0; i < 40; ++i) {
        // The largest index is 255 * 63 = 16065. An index may be drawn twice, and then the later
        // value stands.
        effects::DistTable[static_cast<size_t>(byte(rng) * 63)] = static_cast<uint8_t>(byte(rng));
    }
    for (int32_t t : {0, 40, 99}) ExpectSame(t, 5.0f, 3.0f);
}

}  // namespace
