// Picture overlay and 50% blend: clipping, the empty-pixel rule, the blend
// arithmetic and the blend's aliasing cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <random>
#include <vector>

#include "display/frame.h"
#include "effects/overlay.h"
#include "base/cpu.h"

namespace {

using display::FRAME_PIXELS;
using display::FRAME_WIDTH;

constexpr uint32_t BACKDROP = 0x00123456;

std::vector<uint32_t> Frame(uint32_t fill) { return std::vector<uint32_t>(FRAME_PIXELS, fill); }

// The overlay rule pixel by pixel, as plainly as it can be written.
void ReferencePut(int64_t x, int64_t y, int64_t w, int64_t h, const uint32_t* pic, uint32_t* where) {
    for (int64_t r = 0; r < h; ++r) {
        for (int64_t c = 0; c < w; ++c) {
            const int64_t X = x + c, Y = y + r;
            if (X >= 1 && X <= 319 && Y >= 0) {
                if (Y >= 200) return;
                const uint32_t p = pic[r * w + c];
                if ((p & 0xFF) != 0) where[320 * Y + X] = p;
            }
        }
    }
}

// A picture whose every pixel is distinct and not empty.
std::vector<uint32_t> Numbered(int w, int h) {
    std::vector<uint32_t> pic(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint32_t>(((i + 1) << 8) | 0x80);
    return pic;
}

TEST(PutPic32, MatchesThePixelRuleAtEveryEdge) {
    struct Case {
        int32_t x, y, w, h;
    };
    const Case cases[] = {
        {10, 20, 30, 15},      // wholly inside
        {0, 0, 8, 4},          // x = 0 loses its first column
        {-5, 3, 12, 4},        // x = -5 loses six columns
        {300, 190, 40, 30},    // right and bottom edges
        {319, 0, 5, 5},        // one column left
        {320, 0, 5, 5},        // nothing
        {-4, -3, 9, 8},        // drawn from the first row that falls on row 0
        {50, 200, 10, 10},     // at y = 200: nothing
        {50, 199, 10, 10},     // only its first row
        {-100, 50, 100, 5},    // ends at column -1: nothing
        {-100, 50, 102, 5},    // reaches column 1
        {0, 0, 320, 200},      // full screen: column 0 stays
        {-1, -1, 322, 202},    // larger than the screen
    };
    for (const Case& c : cases) {
        const auto pic = Numbered(c.w, c.h);
        auto got = Frame(BACKDROP), want = Frame(BACKDROP);
        effects::PutPic32(c.x, c.y, c.w, c.h, pic.data(), got.data());
        ReferencePut(c.x, c.y, c.w, c.h, pic.data(), want.data());
        EXPECT_EQ(got, want) << "x " << c.x << " y " << c.y << " size " << c.w << "x" << c.h;
    }
}

TEST(PutPic32, ColumnZeroIsNeverWritten) {
    const auto pic = Numbered(320, 200);
    auto frame = Frame(BACKDROP);
    for (int32_t x : {-3, -1, 0}) effects::PutPic32(x, 0, 320, 200, pic.data(), frame.data());
    for (int y = 0; y < 200; ++y) EXPECT_EQ(frame[static_cast<size_t>(y) * FRAME_WIDTH], BACKDROP) << "row " << y;
    EXPECT_NE(frame[1], BACKDROP);
}

TEST(PutPic32, SkipsPixelsWithBlueZeroWhateverTheirRedAndGreen) {
    const std::vector<uint32_t> pic = {0x00FF0000, 0x00FFFF00, 0x0000FF00, 0x00000000, 0xFF000000,
                                       0x00000001, 0x00FF00FF, 0xFF0000FF};
    auto frame = Frame(BACKDROP);
    effects::PutPic32(1, 0, static_cast<int32_t>(pic.size()), 1, pic.data(), frame.data());
    const std::vector<uint32_t> want = {BACKDROP, BACKDROP, BACKDROP, BACKDROP, BACKDROP,
                                        0x00000001, 0x00FF00FF, 0xFF0000FF};
    EXPECT_EQ(std::vector<uint32_t>(frame.begin() + 1, frame.begin() + 1 + 8), want);
}

TEST(PutPic32, AbsurdPositionsAndSizesDrawNothing) {
    const auto pic = Numbered(4, 4);
    auto frame = Frame(BACKDROP);
    effects::PutPic32(INT32_MAX, 10, 4, 4, pic.data(), frame.data());
    effects::PutPic32(INT32_MIN, 10, 4, 4, pic.data(), frame.data());
    effects::PutPic32(10, INT32_MAX, 4, 4, pic.data(), frame.data());
    effects::PutPic32(10, INT32_MIN, 4, 4, pic.data(), frame.data());
    effects::PutPic32(10, 10, 0, 4, pic.data(), frame.data());
    effects::PutPic32(10, 10, 4, -1, pic.data(), frame.data());
    effects::PutPic32(10, 10, -4, -4, pic.data(), frame.data());
    EXPECT_EQ(frame, Frame(BACKDROP));
}

TEST(MixHalf32, ChannelArithmetic) {
    struct Case {
        uint32_t upper, lower, out;
    };
    const Case cases[] = {
        {0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE},  // two whites
        {0x00FFFFFF, 0x00000000, 0x007F7F7F},  // 255 and 0 give 127
        {0x00010101, 0x00010101, 0x00000000},  // 1 and 1 give 0
        {0x00804020, 0x00204080, 0x00504050},
        {0x000000FF, 0x00FF0000, 0x007F007F},
        {0x00FF0000, 0x00123456, 0x00123456},  // empty upper (red only): exactly the lower
        {0x00FFFF00, 0xFF000001, 0xFF000001},  // empty upper (yellow): lower kept, top byte too
        {0x00000000, 0x00ABCDEF, 0x00ABCDEF},
        {0x00000001, 0x00000000, 0x00000000},  // blue 1 is a pixel: floor(1/2) + 0
    };
    for (const Case& c : cases) {
        auto upper = Frame(c.upper), lower = Frame(c.lower), out = Frame(0xDEADBEEF);
        effects::MixHalf32(upper.data(), lower.data(), out.data());
        EXPECT_EQ(out, Frame(c.out)) << std::hex << c.upper << " over " << c.lower;
        EXPECT_EQ(effects::HalfMix(c.upper, c.lower), ((c.upper & 0xFFFEFEFE) + (c.lower & 0xFFFEFEFE)) >> 1);
    }
}

// A frame's worth of pixels starting skew pixels past a 64-byte boundary.
struct SkewedFrame {
    std::vector<uint32_t> storage = std::vector<uint32_t>(FRAME_PIXELS + 32);
    uint32_t* pixels;
    explicit SkewedFrame(int skew) {
        const auto at = reinterpret_cast<uintptr_t>(storage.data());
        pixels = storage.data() + ((64 - at % 64) % 64) / 4 + skew;
    }
    SkewedFrame(const SkewedFrame&) = delete;
    std::vector<uint32_t> Copy() const { return std::vector<uint32_t>(pixels, pixels + FRAME_PIXELS); }
    void Set(const std::vector<uint32_t>& from) { std::copy(from.begin(), from.end(), pixels); }
};

// MixHalf32 into a separate frame, over the upper, over the lower and all
// three the same, each against the pixel rule; the frames start skew
// pixels past a 64-byte boundary.
void ExpectMixInEveryAliasing(int skew) {
    std::mt19937 rng(4);
    auto upper = Frame(0), lower = Frame(0);
    for (auto& p : upper) p = rng() & ((rng() & 1) ? 0x00FFFFFF : 0x00FFFF00);  // half of them empty
    for (auto& p : lower) p = rng() & 0x00FFFFFF;
    SkewedFrame a(skew), b(skew), out(skew);
    a.Set(upper);
    b.Set(lower);
    effects::MixHalf32(a.pixels, b.pixels, out.pixels);
    const auto apart = out.Copy();
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        const uint32_t u = upper[i], l = lower[i];
        ASSERT_EQ(apart[i], (u & 0xFF) ? effects::HalfMix(u, l) : l) << "pixel " << i;
    }

    effects::MixHalf32(a.pixels, b.pixels, a.pixels);
    EXPECT_EQ(a.Copy(), apart);

    a.Set(upper);
    effects::MixHalf32(a.pixels, b.pixels, b.pixels);
    EXPECT_EQ(b.Copy(), apart);

    effects::MixHalf32(a.pixels, a.pixels, a.pixels);
    const auto all_one = a.Copy();
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        const uint32_t u = upper[i];
        ASSERT_EQ(all_one[i], (u & 0xFF) ? effects::HalfMix(u, u) : u) << "pixel " << i;
    }
}

// In every processor-specific build there is here (and the plain one), and
// with frames that do not start on a vector boundary.
TEST(MixHalf32, WritingOverEitherInputGivesTheSameResult) {
    for (const int limit : {platform::SIMD_AVX512, platform::SIMD_AVX2, platform::SIMD_PLAIN}) {
        SCOPED_TRACE("builds up to " + std::to_string(limit));
        platform::simd_limit = limit;
        ExpectMixInEveryAliasing(0);
        ExpectMixInEveryAliasing(1);
    }
    platform::simd_limit = platform::SIMD_AVX512;
}

}  // namespace
