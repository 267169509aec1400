// The warp's tables and the warp itself: table values, the black rows, the
// pixel it never writes, the fetch shift and its mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "display/frame.h"
#include "effects/warp.h"

namespace {

using display::FRAME_PIXELS;

class Warp : public testing::Test {
protected:
    void SetUp() override {
        effects::ResetWarpTables();
        effects::MakeDistTable();
        effects::MakeSineTable();
    }
};

uint8_t Dist(int dx, int dy) { return effects::DistTable[static_cast<size_t>(dy * effects::DIST_COLUMNS + dx)]; }

// Every source pixel its own index plus one, so dst[i] - 1 - i is the shift.
std::vector<uint32_t> IndexedSource() {
    std::vector<uint32_t> src(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; ++i) src[i] = static_cast<uint32_t>(i + 1);
    return src;
}

int32_t ShiftOf(const std::vector<uint32_t>& dst, int n) { return static_cast<int32_t>(dst[n]) - 1 - n; }

// The phase of pixel (k, j) of the upper half with the timeline's factor 3.
int PhaseAt(int32_t t, int k, int j) {
    const int d = Dist(std::abs(160 - k), 100 - j);
    return static_cast<int>(t + 3.0f * static_cast<float>(d)) & 0xFF;
}

TEST_F(Warp, DistanceTable) {
    EXPECT_EQ(Dist(0, 0), 0);
    EXPECT_EQ(Dist(3, 4), 5);
    EXPECT_EQ(Dist(1, 1), 1);    // 1.414 truncated
    EXPECT_EQ(Dist(0, 99), 99);
    EXPECT_EQ(Dist(160, 0), 160);
    EXPECT_EQ(Dist(160, 99), 188);
    int largest = 0;
    for (int dy = 0; dy < effects::DIST_ROWS; ++dy) {
        for (int dx = 0; dx < effects::DIST_COLUMNS; ++dx) {
            ASSERT_EQ(Dist(dx, dy), static_cast<int>(std::sqrt(double(dx * dx + dy * dy)))) << dx << "," << dy;
            largest = std::max<int>(largest, Dist(dx, dy));
        }
    }
    EXPECT_EQ(largest, 188);
}

TEST_F(Warp, SineTable) {
    const int32_t first[8] = {0, 6, 12, 18, 25, 31, 37, 43};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(effects::SineTable[i], first[i]) << i;
    EXPECT_EQ(effects::SineTable[64], 256);
    EXPECT_EQ(effects::SineTable[128], 0);
    EXPECT_EQ(effects::SineTable[192], -256);
    EXPECT_EQ(effects::SineTable[96], 181);   // 256 sin(135 deg) = 181.02
    EXPECT_EQ(effects::SineTable[160], -181); // truncated toward zero, not down
    EXPECT_EQ(effects::SineTable[256 + 64], 256);
    EXPECT_EQ(effects::SineTable[719], static_cast<int32_t>(256.0 * std::sin(719 * 3.141592653589793 * 0.0078125)));
    for (int32_t v : effects::SineTable) {
        ASSERT_GE(v, -256);
        ASSERT_LE(v, 256);
    }
}

TEST_F(Warp, BlackEdgeRowsAndTheUntouchedCentrePixel) {
    const std::vector<uint32_t> white(FRAME_PIXELS, 0x00FFFFFF);
    for (int32_t t : {0, 1, 77, 1000, -5}) {
        std::vector<uint32_t> dst(FRAME_PIXELS, 0x00ABCDEF);
        effects::Warp32(t, 5.0f, 3.0f, white.data(), dst.data());
        for (int k = 0; k < 320; ++k) {
            ASSERT_EQ(dst[k], 0u) << "row 0, column " << k << ", t " << t;
            ASSERT_EQ(dst[199 * 320 + k], 0u) << "row 199, column " << k << ", t " << t;
        }
        EXPECT_EQ(dst[32000], 0x00ABCDEFu) << "pixel (0, 100) keeps what the destination held, t " << t;
        for (int n = 320; n < 199 * 320; ++n) {
            if (n != 32000) {
                ASSERT_EQ(dst[n], 0x00FFFFFFu) << "pixel " << n << ", t " << t;
            }
        }
    }
}

TEST_F(Warp, ShiftFollowsTheSineOfDistancePlusTime) {
    const auto src = IndexedSource();
    for (int32_t t : {0, 1, 2, 100, 255, 256, 70000}) {
        std::vector<uint32_t> dst(FRAME_PIXELS, 0);
        effects::Warp32(t, 5.0f, 3.0f, src.data(), dst.data());
        for (int j = 1; j <= 99; ++j) {
            for (int k = 0; k < 320; ++k) {
                const int n = 320 * j + k;
                const int32_t sine = effects::SineTable[static_cast<size_t>(PhaseAt(t, k, j))];
                const int32_t want = static_cast<int32_t>(5.0f * static_cast<float>(sine)) >> 8;
                ASSERT_EQ(ShiftOf(dst, n), want) << "pixel (" << k << ", " << j << "), t " << t;
                if (64000 - n < 199 * 320) {  // (0, 199), the mirror of (0, 1), is cleared afterwards
                    ASSERT_EQ(ShiftOf(dst, 64000 - n), want) << "mirror of (" << k << ", " << j << "), t " << t;
                }
                // Negative sines always move the fetch left; positive ones
                // only from 52 on.
                if (sine < 0) {
                    ASSERT_LE(want, -1);
                } else if (sine < 52) {
                    ASSERT_EQ(want, 0);
                } else {
                    ASSERT_GE(want, 1);
                }
            }
        }
    }
}

TEST_F(Warp, KnownPixels) {
    const auto src = IndexedSource();
    std::vector<uint32_t> dst(FRAME_PIXELS, 0);
    effects::Warp32(0, 5.0f, 3.0f, src.data(), dst.data());
    // Column 160 of row 99: d = 1, phase 3, sine 18, shift (5 * 18) >> 8 = 0.
    EXPECT_EQ(ShiftOf(dst, 99 * 320 + 160), 0);
    // Column 0 of row 1 uses dx = 160, dy = 99: d = 188, phase 564 & 255 = 52,
    // sine trunc(256 sin(73.125 deg)) = 244, shift 1220 >> 8 = 4: it is
    // fetched from four pixels further on.
    EXPECT_EQ(Dist(160, 99), 188);
    EXPECT_EQ(effects::SineTable[52], 244);
    EXPECT_EQ(ShiftOf(dst, 320), 4);
    // Column 0's mirror lands on column 0 of the row 200 - j: here row 199,
    // which is then cleared; for j = 2 it is (0, 198).
    EXPECT_EQ(ShiftOf(dst, 64000 - 640), ShiftOf(dst, 640));
}

TEST_F(Warp, OtherAmplitudesAndFactors) {
    const auto src = IndexedSource();
    struct Case {
        int32_t t;
        float amplitude, factor;
    };
    for (const Case& c : {Case{5, 2.5f, 1.7f}, Case{-300, 9.0f, 0.5f}, Case{123, -5.0f, 3.0f}}) {
        std::vector<uint32_t> dst(FRAME_PIXELS, 0);
        effects::Warp32(c.t, c.amplitude, c.factor, src.data(), dst.data());
        for (int j = 1; j <= 99; ++j) {
            for (int k = 0; k < 320; ++k) {
                const int n = 320 * j + k;
                const int d = Dist(std::abs(160 - k), 100 - j);
                const float product = c.factor * static_cast<float>(d);
                const int phase = static_cast<int>(static_cast<int64_t>(c.t + static_cast<double>(product)) & 0xFF);
                const int32_t want =
                    static_cast<int32_t>(c.amplitude * static_cast<float>(effects::SineTable[phase])) >> 8;
                ASSERT_EQ(ShiftOf(dst, n), want) << "pixel (" << k << ", " << j << ")";
            }
        }
    }
}

TEST_F(Warp, AbsurdArgumentsStayInsideTheFrame) {
    // Under the sanitizers this checks that no fetch leaves the source.
    const auto src = IndexedSource();
    std::vector<uint32_t> dst(FRAME_PIXELS, 0);
    for (float amplitude : {1.0e9f, -1.0e9f, 300.0f, -300.0f, NAN, INFINITY}) {
        effects::Warp32(INT32_MAX, amplitude, 3.0f, src.data(), dst.data());
        effects::Warp32(INT32_MIN, amplitude, 1.0e30f, src.data(), dst.data());
        effects::Warp32(7, amplitude, NAN, src.data(), dst.data());
    }
    for (int n = 320; n < 199 * 320; ++n) {
        if (n == 32000) continue;
        ASSERT_GE(dst[n], 1u);
        ASSERT_LE(dst[n], static_cast<uint32_t>(FRAME_PIXELS));
    }
}

}  // namespace
