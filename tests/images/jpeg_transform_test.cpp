// Dequantisation, the direct inverse DCT with its truncations, the level
// shift, chroma repetition and the JFIF colour conversion.
#include <gtest/gtest.h>

#include <array>

#include "images/jpeg_stream.h"
#include "images/jpeg_transform.h"
#include "jpeg_fixture.h"

namespace {

using images::jpeg_state;

// T.81 Figure A.6.
constexpr std::array<int, 64> ZIGZAG = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The fixture works on the global jpeg_state, so every test starts from a reset state with freshly
// built tables. Table 0 is filled with ones, which makes dequantisation leave the coefficients
// unchanged and lets a test reason about the transform alone.
class JpegTransform : public testing::Test {
protected:
    void SetUp() override {
        images::ResetJpeg();
        images::jpeg_build_zigzag();
        images::jpeg_build_cos_table();
        jpeg_state.quant[0].fill(1);
    }

    // Runs coef_zz of component 0 through the block pipeline into block (0, 0).
    const auto& Transform(const std::array<int32_t, 64>& zz) {
        // The four calls depend on each other's results: dequantising reorders coef_zz into
        // coef_nat, the transpose turns that into coef_t, the IDCT fills the sample block and the
        // level shift then adds 128 in place. The returned reference points into the shared sample
        // store, so the next call overwrites what it refers to.
        jpeg_state.coef_zz = zz;
        images::jpeg_dequantise(0);
        images::jpeg_transpose();
        images::jpeg_idct_block(0, 0, 0);
        images::jpeg_level_shift(0, 0, 0);
        return jpeg_state.sample_store[0][0][0];
    }
};

TEST_F(JpegTransform, ZigzagIsTheStandardSequence) {
    for (int k = 0; k < 64; ++k) EXPECT_EQ(jpeg_state.zigzag[k], ZIGZAG[k]) << "k=" << k;
}

TEST_F(JpegTransform, DequantiseUsesTheTableInZigzagOrder) {
    // Every table entry differs while the coefficients are equal, so a product shows which entry
    // was used. Component 2 is pointed at table 1 to prove that the table comes from quant_table
    // and not from the component's number.
    for (int k = 0; k < 64; ++k) jpeg_state.quant[1][k] = k + 1;
    jpeg_state.components[2].quant_table = 1;
    jpeg_state.coef_zz.fill(-2);
    images::jpeg_dequantise(2);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(jpeg_state.coef_nat[ZIGZAG[k]], -2 * (k + 1));
    images::jpeg_transpose();
    // Natural index 1 is zigzag position 1 and holds -2 * 2 = -4, while natural index 8 is
    // position 2 and holds -2 * 3 = -6. As the two differ, a missing transpose would fail here.
    EXPECT_EQ(jpeg_state.coef_t[1][0], jpeg_state.coef_nat[1]);  // u = 1, v = 0
    EXPECT_EQ(jpeg_state.coef_t[0][1], jpeg_state.coef_nat[8]);
}

TEST_F(JpegTransform, DcOnlyBlocksTruncateTowardZero) {
    // 80 * 0.707106781^2 * 0.25 lies just below 10.
    const std::array<std::pair<int32_t, int32_t>, 4> cases = {{{80, 137}, {-80, 119}, {8, 128}, {16, 129}}};
    // DC 80 gives slightly less than 10, which truncates to 9 and becomes 137 after the shift. DC
    // -80 gives -9 and 119, where rounding down would give 118. DC 8 falls just short of 1 and so
    // adds nothing to 128.
    for (const auto& [dc, expected] : cases) {
        std::array<int32_t, 64> zz{};
        zz[0] = dc;
        const auto& block = Transform(zz);
        for (int x = 0; x < 8; ++x) {
            for (int y = 0; y < 8; ++y) ASSERT_EQ(block[x][y], expected) << "DC " << dc << " at " << x << "," << y;
        }
    }
}

TEST_F(JpegTransform, FirstAcCoefficientsVaryAlongOneAxis) {
    std::array<int32_t, 64> zz{};
    zz[1] = 100;  // horizontal frequency 1
    // Both results are taken by value, because the second call writes to the same block of the
    // sample store and would change the first result under a reference.
    const auto horizontal = Transform(zz);
    zz[1] = 0;
    zz[2] = 100;  // vertical frequency 1
    const auto vertical = Transform(zz);
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            // Blocks are indexed [x][y], column first. A horizontal frequency must therefore be
            // constant over the second index, and a vertical one over the first.
            EXPECT_EQ(horizontal[x][y], horizontal[x][0]);
            EXPECT_EQ(vertical[x][y], vertical[0][y]);
        }
    }
    // The first cosine falls steadily across the eight samples, so a positive coefficient makes
    // the left or top edge the brightest.
    EXPECT_GT(horizontal[0][0], horizontal[7][0]);
    EXPECT_GT(vertical[0][0], vertical[0][7]);
    EXPECT_EQ(horizontal[0][0], vertical[0][0]);  // the same weights along the other axis
}

TEST_F(JpegTransform, SamplesAreNotClamped) {
    std::array<int32_t, 64> zz{};
    zz[0] = 1600;  // 1600 / 8 = 200 above the level shift
    // The product again lies just under 200 and truncates to 199, so the sample is 199 + 128 =
    // 327. The negative case mirrors it with -199 + 128 = -71. Such values must survive in the
    // store, since limiting to 0-255 belongs to the colour conversion.
    EXPECT_EQ(Transform(zz)[3][3], 327);
    zz[0] = -1600;
    EXPECT_EQ(Transform(zz)[3][3], -71);
}

TEST(JpegColour, JfifConversion) {
    struct Case {
        int32_t y, cb, cr;
        uint32_t rgb;
    };
    // In the second case red is 100 + 1.402 * 72 = 200.9, green is 100 + 13.1 - 51.4 = 61.7 and
    // blue is 100 - 1.772 * 38 = 32.7. Truncation gives 200, 61 and 32, which is 0xC83D20;
    // rounding would change all three.
    const Case cases[] = {
        {128, 128, 128, 0x808080},
        {100, 90, 200, 0xC83D20},
        {76, 85, 255, 0xFE0000},   // red 254.05 truncates to 254
        {255, 128, 255, 0xFFA4FF}, // red clamped
        {300, 128, 128, 0xFFFFFF}, // an unclamped sample only clamps in the result
        {-40, 128, 128, 0x000000},
    };
    for (const Case& c : cases) {
        const images::Rgb8 rgb = images::jpeg_ycc_to_rgb(c.y, c.cb, c.cr);
        const uint32_t packed = uint32_t{rgb.r} << 16 | uint32_t{rgb.g} << 8 | rgb.b;
        EXPECT_EQ(packed, c.rgb) << c.y << "," << c.cb << "," << c.cr;
    }
}

// Writes one MCU from hand-set samples and returns the picture's pixels.
class JpegOutput : public testing::Test {
protected:
    jpegtest::PicturePtr picture{images::NewPicture()};
    std::array<uint32_t, 320 * 200> pixels{};

    void SetUp() override {
        images::ResetJpeg();
        picture->pixels = pixels.data();
        jpeg_state.picture = picture.get();
        jpeg_state.frame_width = 320;
        jpeg_state.frame_height = 200;
    }
    void TearDown() override {
        // The pixels belong to the fixture's array and not to the heap, so the picture has to let
        // go of them before its owner releases it. TearDown runs before the members are destroyed,
        // which makes this the right moment.
        picture->pixels = nullptr;
        jpeg_state.picture = nullptr;
    }
    // Each argument packs the horizontal factor in the high four bits and the vertical one in the
    // low four, so 0x21 means 2 by 1. The frame width must be set before the call, because the MCU
    // count per row is derived from it.
    void Sampling(uint8_t y, uint8_t cb, uint8_t cr) {
        const uint8_t factors[3] = {y, cb, cr};
        jpeg_state.h_max = jpeg_state.v_max = 0;
        for (int c = 0; c < 3; ++c) {
            auto& component = jpeg_state.components[c];
            component.h_factor = factors[c] >> 4;
            component.v_factor = factors[c] & 15;
            jpeg_state.h_max = std::max(jpeg_state.h_max, component.h_factor);
            jpeg_state.v_max = std::max(jpeg_state.v_max, component.v_factor);
        }
        // This needs a second loop because the ratios divide by maxima that are known only after
        // all three components have been seen.
        for (int c = 0; c < 3; ++c) {
            jpeg_state.h_ratio[c] = jpeg_state.h_max / jpeg_state.components[c].h_factor;
            jpeg_state.v_ratio[c] = jpeg_state.v_max / jpeg_state.components[c].v_factor;
        }
        // This division rounds up so that a partly filled last MCU counts: 320 pixels with
        // 16-pixel MCUs give 20, and 300 pixels give 299 / 16 + 1 = 19.
        jpeg_state.mcus_per_row = (jpeg_state.frame_width - 1) / (8u * jpeg_state.h_max) + 1;
    }
    void OutputMcu() {
        for (int v = 0; v < jpeg_state.v_max; ++v) {
            for (int h = 0; h < jpeg_state.h_max; ++h) images::jpeg_output_block(h, v);
        }
    }
    // Expected colours come from the conversion under test elsewhere, so the output tests check
    // only which samples meet at which pixel. The arithmetic itself is pinned by JfifConversion.
    static uint32_t Pack(int32_t y, int32_t cb, int32_t cr) {
        const images::Rgb8 rgb = images::jpeg_ycc_to_rgb(y, cb, cr);
        return uint32_t{rgb.r} << 16 | uint32_t{rgb.g} << 8 | rgb.b;
    }
};

TEST_F(JpegOutput, ChromaSampleCoversTwoByTwoPixelsIn420) {
    Sampling(0x22, 0x11, 0x11);
    auto& store = jpeg_state.sample_store;
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 2; ++v)
            for (int x = 0; x < 8; ++x)
                for (int y = 0; y < 8; ++y) store[h][v][0][x][y] = 16 * h + 32 * v + x + 2 * y + 50;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            store[0][0][1][x][y] = 60 + 8 * x + y;
            store[0][0][2][x][y] = 200 - 8 * y - x;
        }
    jpeg_state.mcu_index = 21;  // second MCU row, second column: origin (16, 16)
    OutputMcu();
    for (int my = 0; my < 16; ++my) {
        for (int mx = 0; mx < 16; ++mx) {
            // For mx = 9 and my = 3 the luma comes from block (1, 0) at [1][3], while both chroma
            // samples come from block (0, 0) at [4][1]. The pixel lands at (25, 19).
            const int32_t y = store[mx / 8][my / 8][0][mx % 8][my % 8];
            const int32_t cb = store[0][0][1][mx / 2][my / 2];
            const int32_t cr = store[0][0][2][mx / 2][my / 2];
            ASSERT_EQ(pixels[(16 + my) * 320 + 16 + mx], Pack(y, cb, cr)) << mx << "," << my;
        }
    }
    EXPECT_EQ(pixels[15 * 320 + 15], 0u);  // nothing outside the MCU
    EXPECT_EQ(pixels[32 * 320 + 32], 0u);
}

TEST_F(JpegOutput, ChromaRepeatsHorizontallyIn422) {
    Sampling(0x21, 0x11, 0x11);
    auto& store = jpeg_state.sample_store;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            store[0][0][0][x][y] = store[1][0][0][x][y] = 128;
            // Cb varies only along x and Cr only along y, so doubling along the wrong axis would
            // show in one of them.
            store[0][0][1][x][y] = 100 + 10 * x;
            store[0][0][2][x][y] = 128 + y;
        }
    OutputMcu();
    for (int my = 0; my < 8; ++my)
        for (int mx = 0; mx < 16; ++mx)
            ASSERT_EQ(pixels[my * 320 + mx], Pack(128, 100 + 10 * (mx / 2), 128 + my)) << mx << "," << my;
}

// Chroma finer than luma lies outside the supported subset: it is upsampled
// from its own blocks and never reads outside the sample store.
TEST_F(JpegOutput, FinerChromaIsUpsampledFromItsOwnBlocks) {
    // The maxima are 4 and 2, giving ratios of 4 x 2 for luma, 2 x 1 for Cb and 1 x 2 for Cr. No
    // component has the full resolution in both directions.
    Sampling(0x11, 0x22, 0x41);
    auto& store = jpeg_state.sample_store;
    for (int h = 0; h < 4; ++h)
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < 8; ++x)
                    for (int y = 0; y < 8; ++y) store[h][v][c][x][y] = (h * 8 + x) * 3 + (v * 8 + y) + c * 7;
    OutputMcu();  // an MCU of 32 x 16 pixels
    for (int my = 0; my < 16; ++my) {
        for (int mx = 0; mx < 32; ++mx) {
            // At pixel (20, 9) luma is read at [5][4] of its single block, Cb from block (1, 1) at
            // [2][1] and Cr from block (2, 0) at [4][4].
            const int y = store[0][0][0][mx / 4][my / 2];
            const int cbx = mx / 2, cby = my;
            const int cb = store[cbx / 8][cby / 8][1][cbx % 8][cby % 8];
            const int crx = mx, cry = my / 2;
            const int cr = store[crx / 8][cry / 8][2][crx % 8][cry % 8];
            ASSERT_EQ(pixels[my * 320 + mx], Pack(y, cb, cr)) << mx << "," << my;
        }
    }
}

TEST_F(JpegOutput, PixelsOutsideTheFrameAreNotWritten) {
    jpeg_state.frame_width = 300;
    jpeg_state.frame_height = 190;
    // Sampling comes after the frame size is changed, as the MCU index below relies on 19 MCUs per
    // row.
    Sampling(0x22, 0x11, 0x11);
    for (auto& column : jpeg_state.sample_store) {
        for (auto& block : column) {
            for (auto& component : block)
                for (auto& line : component) line.fill(128);
        }
    }
    // The last MCU: column 18 of 19, row 11 (pixels 288-303, 176-191).
    jpeg_state.mcu_index = 11 * 19 + 18;
    OutputMcu();
    for (int py = 176; py < 200; ++py) {
        for (int px = 280; px < 320; ++px) {
            // Four columns and two rows of this MCU hang over the frame and must stay 0. Rows
            // remain 320 pixels apart in the buffer even though the frame is only 300 wide.
            const bool inside = px >= 288 && px < 300 && py < 190;
            ASSERT_EQ(pixels[py * 320 + px], inside ? 0x808080u : 0u) << px << "," << py;
        }
    }
}

}  // namespace
