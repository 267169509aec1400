// Edge scanners and span fillers: the worked edges and spans, clipping and
// the order in which crossings fill the left and right buffers.
#include <vector>

#include "engine_fixture.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

// Looking at left_x alone is enough, because the first crossing of a row goes to the left entry.
// Rows come out in ascending order, so front() is the topmost and back() the lowest.
std::vector<int> RowsRecorded() {
    std::vector<int> rows;
    for (int r = 0; r < EDGE_ROWS; ++r)
        if (left_x[r] != EDGE_EMPTY) rows.push_back(r);
    return rows;
}

// The step per row is a difference divided by the edge's height, which is 0 here, so such an edge
// has to be left out before any division.
TEST_F(EngineTest, HorizontalEdgeRecordsNothing) {
    ScanEdge({.x = 10, .y = 5}, {.x = 20, .y = 5});
    EXPECT_TRUE(RowsRecorded().empty());
}

// An edge from y1 down to y2 fills rows y1 + 1 to y2. Two edges that meet at a middle corner
// therefore never both claim the corner's row. The order of the end points must not matter.
TEST_F(EngineTest, EdgeCoversTheRowsBelowItsUpperEnd) {
    for (bool reversed : {false, true}) {
        ClearEdges();
        if (reversed) ScanEdge({.x = 20, .y = 15}, {.x = 10, .y = 5}); else ScanEdge({.x = 10, .y = 5}, {.x = 20, .y = 15});
        const std::vector<int> rows = RowsRecorded();
        // This has to be an ASSERT: front() and back() on an empty vector are undefined.
        ASSERT_EQ(rows.size(), 10u);
        EXPECT_EQ(rows.front(), 6);
        EXPECT_EQ(rows.back(), 15);
        // The first row holds the upper end's x unchanged, so the last row holds 19 and not the
        // lower end's 20.
        for (int r = 6; r <= 15; ++r) EXPECT_EQ(left_x[r], 10 + (r - 6)) << r;  // 256 per row in 8.8
        EXPECT_EQ(right_x[10], EDGE_EMPTY);
    }
}

TEST_F(EngineTest, EdgeClippedAtTheTopStartsWithTheWalkedValue) {
    // Unclipped, row -9 would hold x1. Row 0 is nine steps further on and row 90 is ninety-nine,
    // so clipping has to advance x for the rows it drops.
    ScanEdge({.x = 0, .y = -10}, {.x = 100, .y = 90});
    const std::vector<int> rows = RowsRecorded();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(rows.back(), 90);
    EXPECT_EQ(left_x[0], 9);  // x1*256 + 9*dX, dX = 256
    EXPECT_EQ(left_x[90], 99);
}

TEST_F(EngineTest, EdgeLongerThanTheScreenStaysInTheBuffers) {
    // The edge covers rows -49 to 400, of which rows 0 to 199 are kept.
    ScanEdge({.x = 0, .y = -50}, {.x = 0, .y = 400});
    EXPECT_EQ(RowsRecorded().size(), 200u);
    ClearEdges();
    ScanEdge({.x = 0, .y = -500}, {.x = 10, .y = -1});  // wholly above
    ScanEdge({.x = 0, .y = 199}, {.x = 10, .y = 900});  // its first row is below the screen
    EXPECT_TRUE(RowsRecorded().empty());
}

// Left and right stand for the order of arrival, not for the position on the screen: here the left
// entry holds column 200 and the right one column 50. Code that reads the buffers can't assume
// left_x <= right_x.
TEST_F(EngineTest, FirstEdgeToReachARowFillsTheLeftEntries) {
    ScanEdgeGouraud({.x = 200, .y = 0, .i = 7}, {.x = 200, .y = 10, .i = 7});  // right on the screen, first
    ScanEdgeGouraud({.x = 50, .y = 0, .i = 3}, {.x = 50, .y = 10, .i = 3});
    EXPECT_EQ(left_x[5], 200);
    EXPECT_EQ(right_x[5], 50);
    EXPECT_EQ(left_i[5], 7 * 256);
    EXPECT_EQ(right_i[5], 3 * 256);
}

TEST_F(EngineTest, ScannersCarryEachAttributeLikeX) {
    // Over 4 rows each attribute steps by (e - s) * 256 / 4; row y1+1 holds s.
    ScanEdgeTextureEnv({.x = 0, .y = 0, .u = 10, .v = 20, .eu = 0, .ev = 255}, {.x = 0, .y = 4, .u = 14, .v = 12, .eu = 255, .ev = 0});
    EXPECT_EQ(left_u[1], 10 * 256);
    // Row 4 is three steps after row 1, so u is 10 + 3 = 13 and does not reach the end value 14.
    EXPECT_EQ(left_u[4], 10 * 256 + 3 * 256);
    EXPECT_EQ(left_v[4], 20 * 256 - 3 * 512);
    EXPECT_EQ(left_eu[2], 255 * 64);
    EXPECT_EQ(left_ev[3], 255 * 256 - 2 * 255 * 64);
    // Without clearing, the next edge would go into the right entries of these rows, and the left
    // ones would still hold the old values.
    ClearEdges();
    // The swap must take the attributes along with the position: i then runs from 1 to 9, a step
    // of 8 * 256 / 4 = 512.
    ScanEdgeTextureGouraud({.x = 0, .y = 4, .i = 9, .u = 14, .v = 12}, {.x = 0, .y = 0, .i = 1, .u = 10, .v = 20});  // swapped to run downward
    EXPECT_EQ(left_u[1], 10 * 256);
    EXPECT_EQ(left_v[1], 20 * 256);
    EXPECT_EQ(left_i[1], 256);
    EXPECT_EQ(left_i[4], 256 + 3 * 512);
    ClearEdges();
    // 255 * 256 / 3 is exactly 85 * 256, so the expected values are free of rounding.
    ScanEdgeTexture({.x = 0, .y = 0, .u = 0, .v = 255}, {.x = 3, .y = 3, .u = 255, .v = 0});
    EXPECT_EQ(left_u[3], 2 * 85 * 256);
    EXPECT_EQ(left_v[3], 255 * 256 - 2 * 85 * 256);
    EXPECT_EQ(left_x[3], 2);
}

TEST_F(EngineTest, NegativeColumnsShiftArithmetically) {
    ScanEdge({.x = -1, .y = 0}, {.x = -3, .y = 2});  // 8.8: -256, then -256 - 256 = -512
    EXPECT_EQ(left_x[1], -1);
    EXPECT_EQ(left_x[2], -2);
    ClearEdges();
    // This case tells a shift from a division: -128 / 256 would give 0, whereas the shift rounds
    // down to -1.
    ScanEdge({.x = 0, .y = 0}, {.x = -1, .y = 2});  // dX = -128: -128 >> 8 = -1
    EXPECT_EQ(left_x[1], 0);
    EXPECT_EQ(left_x[2], -1);
}

// A pixel counts as written when it is not 0, so tests using this must draw in colours that are
// never 0.
std::vector<int> Written(int y) {
    std::vector<int> columns;
    for (int x = 0; x < display::FRAME_WIDTH; ++x)
        if (display::RenderFrame[y * display::FRAME_WIDTH + x] != 0) columns.push_back(x);
    return columns;
}

// Both ends are included, unlike the flat and textured spans, which stop one column before their
// right end.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int x = from; x <= to; ++x) v.push_back(x);
    return v;
}

TEST_F(EngineTest, SpanFlatLeavesOutTheRightEnd) {
    SpanFlat({.y = 3, .left = {.x = 5}, .right = {.x = 5}, .dest = display::RenderFrame, .colour = 0xABCDEF});
    EXPECT_TRUE(Written(3).empty());
    SpanFlat({.y = 3, .left = {.x = 5}, .right = {.x = 8}, .dest = display::RenderFrame, .colour = 0xABCDEF});
    EXPECT_EQ(Written(3), Range(5, 7));
    EXPECT_EQ(Pixel(6, 3), 0xABCDEFu);
    // A right end beyond the screen counts as column 319 and is then left out like any other right
    // end, so the span stops at 318.
    SpanFlat({.y = 4, .left = {.x = -10}, .right = {.x = 400}, .dest = display::RenderFrame, .colour = 1});
    EXPECT_EQ(Written(4), Range(0, 318));  // never column 319
}

// The index sits in the red channel, so each entry is distinct. The constant 0x80 keeps entry 0
// visible in Written, also when Blend halves it to 0x40.
std::array<uint32_t, 256> RampPalette() {
    std::array<uint32_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[i] = 0x010000u * static_cast<uint32_t>(i) + 0x80;
    return p;
}

TEST_F(EngineTest, SpanGouraudDrawsBothEndsAndStepsPerPixel) {
    const auto palette = RampPalette();
    // Columns 5 to 8 make four pixels, and 1024 / 4 = 256 is one palette entry per pixel. The last
    // pixel shows entry 3, since the end value 4 would come one step later.
    SpanGouraud({.y = 2, .left = {.x = 5, .i = 0}, .right = {.x = 8, .i = 1024}, .dest = display::RenderFrame, .palette = palette.data()});
    EXPECT_EQ(Written(2), Range(5, 8));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Pixel(5 + k, 2), palette[k]) << k;
    // Clipped at both sides: column 0 has what the unclipped span has there.
    SpanGouraud({.y = 3, .left = {.x = -10, .i = 0}, .right = {.x = 400, .i = 411 * 256}, .dest = display::RenderFrame, .palette = palette.data()});
    EXPECT_EQ(Written(3), Range(0, 319));
    EXPECT_EQ(Pixel(0, 3), palette[10]);
    EXPECT_EQ(Pixel(319, 3), palette[(329) & 255]);  // the 16-bit intensity wraps
    // 32768 pixels or more, or none: skipped.
    SpanGouraud({.y = 4, .left = {.x = -20000, .i = 0}, .right = {.x = 12767, .i = 0}, .dest = display::RenderFrame, .palette = palette.data()});
    SpanGouraud({.y = 4, .left = {.x = 9, .i = 0}, .right = {.x = 8, .i = 0}, .dest = display::RenderFrame, .palette = palette.data()});
    EXPECT_TRUE(Written(4).empty());
}

// A 256x256 texture whose texel (u, v) is 0x80vvuu: never empty, even halved.
std::vector<uint32_t> CoordTexture() {
    std::vector<uint32_t> t(256 * 256);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) t[v * 256 + u] = 0x800000u + (static_cast<uint32_t>(v) << 8) + static_cast<uint32_t>(u);
    return t;
}

TEST_F(EngineTest, SpanTextureWalksTheTextureAndLeavesOutTheRightEnd) {
    const auto texture = CoordTexture();
    // 5 pixels of interpolation (n includes the right end), 4 drawn.
    SpanTexture({.y = 7, .left = {.x = 10, .u = 0, .v = 100 * 256}, .right = {.x = 14, .u = 5 * 256, .v = 100 * 256}, .dest = display::RenderFrame, .texture = texture.data()});
    EXPECT_EQ(Written(7), Range(10, 13));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Pixel(10 + k, 7), texture[100 * 256 + k]) << k;
    // xr <= 0 is skipped before any clipping; a span clipped on the left
    // starts with the value it would have had at column 0.
    SpanTexture({.y = 8, .left = {.x = -5, .u = 0, .v = 0}, .right = {.x = 0, .u = 255 * 256, .v = 0}, .dest = display::RenderFrame, .texture = texture.data()});
    EXPECT_TRUE(Written(8).empty());
    SpanTexture({.y = 9, .left = {.x = -5, .u = 0, .v = 0}, .right = {.x = 250, .u = 255 * 256, .v = 0}, .dest = display::RenderFrame, .texture = texture.data()});
    EXPECT_EQ(Written(9), Range(0, 249));
    // Columns -5 to 250 make 256 pixels. Five steps of 255 give 1275, and 1275 >> 8 = 4, so the
    // first visible texel is number 4 and not 5.
    EXPECT_EQ(Pixel(0, 9), texture[(5 * 255) >> 8]);  // step 255*256/256 = 255, five steps in
}

TEST_F(EngineTest, TexturedBlendingFillers) {
    const auto texture = CoordTexture();
    const auto palette = RampPalette();
    // Five pixels of interpolation, four drawn: every step is one texel or
    // one palette entry.
    SpanTextureGouraud({.y = 5, .left = {.x = 0, .i = 0, .u = 0, .v = 0}, .right = {.x = 4, .i = 5 * 256, .u = 5 * 256, .v = 0}, .dest = display::RenderFrame, .palette = palette.data(), .texture = texture.data()});
    EXPECT_EQ(Written(5), Range(0, 3));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Pixel(k, 5), Blend(texture[k], palette[k])) << k;
    // u, v and ev rise by one texel per pixel while eu falls by one, so pixel k blends texel (k,
    // k) with environment texel (255 - k, k). One array can serve as both because the two
    // coordinates differ.
    SpanTextureEnv({.y = 6, .left = {.x = 20, .u = 0, .v = 0, .eu = 255 * 256, .ev = 0}, .right = {.x = 24, .u = 5 * 256, .v = 5 * 256, .eu = 250 * 256, .ev = 5 * 256}, .dest = display::RenderFrame, .texture = texture.data(), .environment = texture.data()});
    EXPECT_EQ(Written(6), Range(20, 23));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Pixel(20 + k, 6), Blend(texture[k * 256 + k], texture[k * 256 + 255 - k])) << k;
}

// Each channel is halved before the sum, so nothing carries into the next channel, but each
// operand loses its lowest bit: 0x01 adds nothing, and two 0xFF give 0xFE.
TEST_F(EngineTest, BlendHalvesEachChannel) {
    EXPECT_EQ(Blend(0x00FF0000, 0x00010101), 0x007F0000u);
    EXPECT_EQ(Blend(0x00FFFFFF, 0x00FFFFFF), 0x00FEFEFEu);
    EXPECT_EQ(Blend(0, 0x00030303), 0x00010101u);
}

TEST_F(EngineTest, HugeSpansAreClippedBeforeTheyAreWalked) {
    const auto texture = CoordTexture();
    const auto palette = RampPalette();
    // Far more than 65536 pixels: drawn across the row, nothing outside it.
    SpanFlat({.y = 199, .left = {.x = -1000000}, .right = {.x = 1000000}, .dest = display::RenderFrame, .colour = 5});
    // Over so many pixels the step rounds to 0, so the whole row shows texel (0, 0). That texel is
    // 0x800000 and not 0, which lets Written see the row.
    SpanTexture({.y = 198, .left = {.x = -1000000, .u = 0, .v = 0}, .right = {.x = 1000000, .u = 65535, .v = 65535}, .dest = display::RenderFrame, .texture = texture.data()});
    SpanTextureGouraud({.y = 197, .left = {.x = -70000, .i = 0, .u = 0, .v = 0}, .right = {.x = 70000, .i = 65535, .u = 65535, .v = 0}, .dest = display::RenderFrame, .palette = palette.data(), .texture = texture.data()});
    SpanTextureEnv({.y = 196, .left = {.x = -70000, .u = 0, .v = 0, .eu = 0, .ev = 0}, .right = {.x = 70000, .u = 65535, .v = 0, .eu = 65535, .ev = 65535}, .dest = display::RenderFrame, .texture = texture.data(), .environment = texture.data()});
    EXPECT_EQ(Written(199), Range(0, 318));
    EXPECT_EQ(Written(198), Range(0, 318));
    EXPECT_EQ(Written(197), Range(0, 318));
    EXPECT_EQ(Written(196), Range(0, 318));
    // Rows outside the frame are never written.
    SpanFlat({.y = 200, .left = {.x = 0}, .right = {.x = 10}, .dest = display::RenderFrame, .colour = 5});
    // Row -1 would lie in front of the frame's memory, so the row has to be checked before
    // anything is written.
    SpanGouraud({.y = -1, .left = {.x = 0, .i = 0}, .right = {.x = 10, .i = 0}, .dest = display::RenderFrame, .palette = palette.data()});
    // Rows 196 to 199 were drawn above, so only the rows before them can reveal a stray write.
    for (int y = 0; y < 196; ++y) EXPECT_TRUE(Written(y).empty()) << y;
}

}  // namespace
}  // namespace engine3d_test
