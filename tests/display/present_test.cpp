// PutScreen32 in every mode: the worked conversion values, the exact number
// of bytes written, the doubled geometry and the black bands, and the grey
// tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/frame.h"
#include "display/present.h"
#include "display/screenmode.h"

namespace {

// Each test fills a 320x200 frame of 32-bit pixels, presents it into a plain byte buffer standing
// in for the screen, and compares the bytes that arrive with values worked out by hand or from the
// frame. The mode reaches PutScreen32 through the global display::ScreenMode, so it has to be set
// before the call and stays set afterwards. The helpers below size the buffer for the mode, detect
// writes past its end and read pixels back as 16-bit or 32-bit words.
constexpr uint8_t GUARD = 0xA5;
constexpr size_t GUARD_BYTES = 64;

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// Presents `frame` in `mode` into a screen pre-filled with `fill`, with
// guard bytes after the mode's size that must stay untouched.
std::vector<uint8_t> Present(int mode, const std::vector<uint32_t>& frame, uint8_t fill = 0x77) {
    // The buffer size and the conversion must come from the same mode number. `mode` indexes
    // SCREEN_BYTES, so it has to be one of the table's modes; out-of-range numbers are tested
    // without this helper.
    display::ScreenMode = mode;
    const size_t bytes = display::SCREEN_BYTES[mode];
    std::vector<uint8_t> screen(bytes + GUARD_BYTES, fill);
    // Only the tail gets the guard value. A write that stops short is not noticed here: it leaves
    // `fill` bytes inside the screen for the caller's own checks to find.
    std::memset(screen.data() + bytes, GUARD, GUARD_BYTES);
    display::PutScreen32(frame.data(), screen.data());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    for (size_t i = bytes; i < screen.size(); ++i) EXPECT_EQ(screen[i], GUARD) << "wrote past the screen, mode " << mode;
    // Dropping the guard lets callers loop up to size() and meet screen bytes only.
    screen.resize(bytes);
    return screen;
}

std::vector<uint32_t> Uniform(uint32_t pixel) { return std::vector<uint32_t>(display::FRAME_PIXELS, pixel); }

uint16_t Word16(const std::vector<uint8_t>& s, size_t pixel) { return static_cast<uint16_t>(s[2 * pixel] | s[2 * pixel + 1] << 8); }
// memcpy reads the word in host byte order, the same order the frame's own words have, and works
// at any alignment.
uint32_t Word32(const std::vector<uint8_t>& s, size_t pixel) {
    uint32_t w;
    std::memcpy(&w, s.data() + 4 * pixel, 4);
    return w;
}

// One uniform input pixel and the value it must become. `expected` is wide enough to serve the
// 16-bit words and the grey bytes alike.
struct Worked {
    uint32_t pixel;
    uint32_t expected;
};

TEST(PutScreen32, SixteenAndFifteenBitWorkedValues) {
    // 5:6:5 keeps the top 5, 6 and 5 bits by truncation. For 128 grey: 16 << 11 | 32 << 5 | 16 =
    // 0x8410. The pixel (7, 3, 7) holds only bits that are dropped, so it gives 0.
    const Worked rgb565[] = {{Rgb(255, 255, 255), 0xFFFF}, {Rgb(128, 128, 128), 0x8410}, {Rgb(255, 0, 0), 0xF800},
                             {Rgb(0, 255, 0), 0x07E0},     {Rgb(0, 0, 255), 0x001F},     {Rgb(7, 3, 7), 0}};
    // Green loses a bit here: 128 grey is 16 << 10 | 16 << 5 | 16 = 0x4210. White is 0x7FFF
    // because bit 15 stays clear, and the last entry shows that the frame's top byte does not leak
    // into it.
    const Worked rgb555[] = {{Rgb(255, 255, 255), 0x7FFF}, {Rgb(128, 128, 128), 0x4210}, {Rgb(255, 0, 0), 0x7C00},
                             {Rgb(0, 255, 0), 0x03E0},     {Rgb(0, 0, 255), 0x001F},     {Rgb(7, 3, 7), 0},
                             {0xFF000000u | Rgb(7, 7, 7), 0}};
    for (const Worked& w : rgb565) {
        auto s = Present(3, Uniform(w.pixel));
        EXPECT_EQ(Word16(s, 0), w.expected) << std::hex << w.pixel;
        // 63999 is the last of the 320 * 200 pixels, so a loop that ends early shows here.
        EXPECT_EQ(Word16(s, 63999), w.expected) << std::hex << w.pixel;
    }
    for (const Worked& w : rgb555) {
        auto s = Present(4, Uniform(w.pixel));
        EXPECT_EQ(Word16(s, 0), w.expected) << std::hex << w.pixel;
        EXPECT_EQ(Word16(s, 63999), w.expected) << std::hex << w.pixel;
    }
}

TEST(PutScreen32, GrayWorkedValuesAndTables) {
    // Each channel is divided and truncated on its own before the sum. For (18, 52, 86): 1440/255
    // = 5, 5720/255 = 22 and 5590/255 = 21, together 48. This is also why 128 grey gives 40 + 55 +
    // 32 = 127.
    const Worked gray[] = {{Rgb(255, 255, 255), 255}, {0, 0},
                           {Rgb(255, 0, 0), 80},      {Rgb(0, 255, 0), 110},
                           {Rgb(0, 0, 255), 65},      {Rgb(128, 128, 128), 127},
                           {Rgb(18, 52, 86), 48},     {0xFF000000u, 0}};
    for (const Worked& w : gray) {
        auto s = Present(5, Uniform(w.pixel));
        EXPECT_EQ(s[0], w.expected) << std::hex << w.pixel;
        EXPECT_EQ(s[63999], w.expected) << std::hex << w.pixel;
    }
    EXPECT_EQ(display::gray_tab_r[128], 40);
    EXPECT_EQ(display::gray_tab_g[128], 55);
    EXPECT_EQ(display::gray_tab_b[128], 32);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(display::gray_tab_r[i], 80 * i / 255);
        EXPECT_EQ(display::gray_tab_g[i], 110 * i / 255);
        EXPECT_EQ(display::gray_tab_b[i], 65 * i / 255);
        // The weights 80 + 110 + 65 make exactly 255, so the sum of three entries always fits the
        // one output byte.
        EXPECT_LE(display::gray_tab_r[i] + display::gray_tab_g[i] + display::gray_tab_b[i], 255);
    }
}

TEST(PutScreen32, TwentyFourBitsArePackedBlueGreenRed) {
    // Distinct pixels so a shifted byte shows.
    std::vector<uint32_t> frame(display::FRAME_PIXELS);
    // The unsigned product wraps modulo 2^32 and the shift leaves 24 bits, so the top byte stays
    // 0xAB in every pixel. That byte must not appear in the packed output.
    for (int i = 0; i < display::FRAME_PIXELS; ++i) frame[i] = 0xAB000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    frame[0] = 0xFF000000u | Rgb(18, 52, 86);
    auto s = Present(2, frame);
    EXPECT_EQ(s[0], 86);
    EXPECT_EQ(s[1], 52);
    EXPECT_EQ(s[2], 18);
    for (int i = 0; i < display::FRAME_PIXELS; ++i) {
        // Pixels sit 3 bytes apart with no padding, so one extra or missing byte would misalign
        // all the pixels after it.
        const uint32_t got = static_cast<uint32_t>(s[3 * i] | s[3 * i + 1] << 8 | s[3 * i + 2] << 16);
        ASSERT_EQ(got, frame[i] & 0xFFFFFF) << "pixel " << i;
    }
}

TEST(PutScreen32, ThirtyTwoBitsCopiesTheFrameTopBytesIncluded) {
    std::vector<uint32_t> frame(display::FRAME_PIXELS);
    // The multiplication spreads values into the top byte too, so a copy that masked it off would
    // fail the comparison.
    for (int i = 0; i < display::FRAME_PIXELS; ++i) frame[i] = static_cast<uint32_t>(i) * 0x9E3779B9u;
    auto s = Present(1, frame);
    EXPECT_EQ(std::memcmp(s.data(), frame.data(), display::FRAME_BYTES), 0);
}

TEST(PutScreen32, DoubledModesPlaceEachPixelAsA2x2Block) {
    std::vector<uint32_t> frame(display::FRAME_PIXELS);
    for (int i = 0; i < display::FRAME_PIXELS; ++i) frame[i] = static_cast<uint32_t>(i) | 0x5A000000u;
    for (int mode : {6, 7}) {
        // 200 rows doubled make 400; the remaining 80 of 480 are split into 40 above and 40 below.
        const int top = mode == 7 ? 40 : 0;
        auto s = Present(mode, frame);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint32_t p = frame[y * 320 + x];
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // ASSERT stops at the first wrong pixel; otherwise one misplaced row could
                        // report thousands of failures.
                        ASSERT_EQ(Word32(s, (top + 2 * y + dy) * 640 + 2 * x + dx), p)
                            << "mode " << mode << " source " << x << "," << y;
                    }
                }
            }
        }
    }
    // The worked corners.
    auto s6 = Present(6, frame);
    // Source pixel 63999 is (319, 199), so its block starts at (638, 398) and ends in the last
    // pixel of the 640x400 screen.
    for (int sp : {638 + 398 * 640, 639 + 398 * 640, 638 + 399 * 640, 639 + 399 * 640}) EXPECT_EQ(Word32(s6, sp), frame[63999]);
    auto s7 = Present(7, frame);
    for (int sp : {0 + 40 * 640, 1 + 40 * 640, 0 + 41 * 640, 1 + 41 * 640}) EXPECT_EQ(Word32(s7, sp), frame[0]);
}

TEST(PutScreen32, SixFortyByFourEightyRewritesItsBlackBands) {
    // The 0xEE fill stands for leftovers in the bands, which must be overwritten with black even
    // though the frame has no pixels for them.
    auto s = Present(7, Uniform(0x00FFFFFF), 0xEE);
    // First and last row of each band: 0 to 39 above the picture, and 440 to 479 below it, since
    // 40 + 400 = 440.
    for (int row : {0, 39, 440, 479}) {
        for (int x = 0; x < 640; ++x) ASSERT_EQ(Word32(s, row * 640 + x), 0u) << "row " << row;
    }
    EXPECT_EQ(Word32(s, 40 * 640), 0x00FFFFFFu);
    EXPECT_EQ(Word32(s, 439 * 640 + 639), 0x00FFFFFFu);
}

TEST(PutScreen32, ClearedFrameIsBlackInEveryMode) {
    for (int mode = 1; mode <= 7; ++mode) {
        // The non-zero fill makes any byte that was skipped visible.
        auto s = Present(mode, Uniform(0), 0xCC);
        for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << "mode " << mode << " byte " << i;
    }
}

TEST(PutScreen32, UnknownModeWritesNothing) {
    // These numbers must not go through Present, which would use them as an index into
    // SCREEN_BYTES.
    for (int mode : {0, 8, -1}) {
        display::ScreenMode = mode;
        std::vector<uint8_t> screen(16, GUARD);
        std::vector<uint32_t> frame = Uniform(0xFFFFFF);
        display::PutScreen32(frame.data(), screen.data());
        for (uint8_t b : screen) EXPECT_EQ(b, GUARD);
    }
    // The loop leaves -1 in the global, so it is put back to 0 for whatever runs next.
    display::ScreenMode = 0;
}

}  // namespace
