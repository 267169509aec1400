// The rendering dispatch: face colours, outline and point pixels, row
// ranges, draw order and the edge buffers left empty after each face.
#include "engine3d/dispatch.h"

#include <deque>

#include "engine_fixture.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

// Faces built directly in view space, drawn by DrawFaces.
class DispatchTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Apart from the last pair, entries 2n and 2n + 1 share a colour. The added red keeps
        // entry 0 from being 0, so a drawn pixel differs from a cleared one even after Blend
        // halves it (0x00800000 gives 0x00400000).
        for (int i = 0; i < 256; ++i) palette[i] = 0x00020202u * static_cast<uint32_t>(i >> 1) + 0x00800000u;
        palette[255] = 0x00FEFEFE;
        draw_count = 0;
    }
    SceneVertex* V(int x, int y, int nz = 0) {
        vertices.push_back(SceneVertex{x, y, 0, 0, 0, nz, 0, 0});
        return &vertices.back();
    }
    // draw_list keeps a pointer to the face, so a test may still change faces.back() after this
    // call and DrawFaces sees the change. Setting draw_count to 0 starts a new list while the
    // older faces stay in the deque.
    void Add(SceneVertex* a, SceneVertex* b, SceneVertex* c, uint8_t type) {
        faces.push_back(SceneFace{a, b, c, type, palette.data(), nullptr});
        draw_list[draw_count++] = &faces.back();
    }
    static bool EdgesEmpty() {
        for (int r = 0; r < EDGE_ROWS; ++r)
            if (left_x[r] != EDGE_EMPTY || right_x[r] != EDGE_EMPTY) return false;
        return true;
    }
    // Returns -1 for a blank row, so check the result before using it as a column.
    static int FirstLit(int y) {
        for (int x = 0; x < display::FRAME_WIDTH; ++x)
            if (Pixel(x, y) != 0) return x;
        return -1;
    }
    static int CountRow(int y) {
        int n = 0;
        for (int x = 0; x < display::FRAME_WIDTH; ++x) n += Pixel(x, y) != 0;
        return n;
    }
    std::array<uint32_t, 256> palette{};
    std::deque<SceneVertex> vertices;  // stable addresses
    std::deque<SceneFace> faces;
};

TEST_F(DispatchTest, FaceColourCountsTwoCornersFullyAndTheThirdByAThird) {
    struct Case { uint8_t type; int nza, nzb, nzc; int k; int nza_after; };
    const Case cases[] = {
        {FACE_FLAT, -127, -127, -127, 255, -127},   // 127 + 127 + 42 = 296, capped
        {FACE_FLAT, -10, -20, -31, 40, -10},        // 10 + 20 + 10
        {FACE_FLAT, 50, -20, -30, 30, 0},           // facing away: counted as 0, written back
        {FACE_OUTLINE, 50, -20, -30, 80, -50},      // outline: lit from both sides
        {FACE_OUTLINE, 10, 20, 3, 31, -10},         // -3 / 3 = -1 -> 1
    };
    for (const Case& c : cases) {
        display::ClearFrame32(display::RenderFrame);
        draw_count = 0;
        // The first corner is kept because DrawFaces writes its adjusted nz back into the vertex:
        // a flat face turns 50 into 0, an outline turns it into -50.
        SceneVertex* a = V(100, 10, c.nza);
        Add(a, V(150, 60, c.nzb), V(60, 60, c.nzc), c.type);
        DrawFaces();
        // Row 40 is crossed near columns 76 and 129. The two pixels of an outline are therefore
        // apart, and the first is blended just once onto the cleared frame.
        const int lit = FirstLit(40);
        ASSERT_GE(lit, 0);
        const uint32_t expected = c.type == FACE_FLAT ? palette[c.k] : Blend(0, palette[c.k]);
        EXPECT_EQ(Pixel(lit, 40), expected) << int(c.type) << " k " << c.k;
        EXPECT_EQ(a->nz, c.nza_after);
        EXPECT_TRUE(EdgesEmpty());
    }
}

TEST_F(DispatchTest, OutlineBlendsTwoPixelsPerRowAndAvoidsTheFrameSides) {
    palette.fill(0x00FF8001);
    Add(V(-20, 0), V(400, 100), V(-20, 150), FACE_OUTLINE);
    DrawFaces();
    for (int y = 1; y <= 150; ++y) {
        EXPECT_LE(CountRow(y), 2) << y;
        // Row 6 is the close case here: in 8.8 the long edge has reached -5120 + 5 * 1075 = 255,
        // which is column 0, and that pixel must stay cleared.
        EXPECT_EQ(Pixel(0, y), 0u);
        EXPECT_EQ(Pixel(319, y), 0u);
    }
    EXPECT_EQ(CountRow(0), 0);  // the top row gets no crossing
    // One crossing inside the screen, the other left of it: one pixel.
    EXPECT_EQ(CountRow(50), 1);
    EXPECT_EQ(FirstLit(60), 227);  // -20 + 59 steps of 420/100 columns
    EXPECT_EQ(Pixel(227, 60), 0x007F4000u) << "half the colour on a cleared frame";
    EXPECT_TRUE(EdgesEmpty());
}

TEST_F(DispatchTest, OutlineCrossingsOnOnePixelBlendTwice) {
    palette.fill(0x00FFFFFF);
    Add(V(50, 10), V(50, 20), V(50, 30), FACE_OUTLINE);  // a vertical sliver: both crossings at x = 50
    DrawFaces();
    // Per channel, the first blend gives 0xFF >> 1 = 0x7F and the second 0x3F + 0x7F = 0xBE. The
    // literal below pins this value independently of Blend.
    EXPECT_EQ(Pixel(50, 15), Blend(Blend(0, 0x00FFFFFF), 0x00FFFFFF));
    EXPECT_EQ(Pixel(50, 15), 0x00BEBEBEu);
}

TEST_F(DispatchTest, OutlinesAccumulateWhileFilledFacesOverwrite) {
    palette.fill(0x00FFFFFF);
    Add(V(100, 10), V(150, 60), V(60, 60), FACE_FLAT);
    Add(V(100, 10), V(150, 60), V(60, 60), FACE_FLAT);
    // The face holds a raw pointer to its palette and lives in the fixture, which outlasts this
    // body; static storage keeps the pointer valid throughout.
    static std::array<uint32_t, 256> other;  // the second face's own palette
    other.fill(0x00123456);
    faces.back().shade = other.data();
    DrawFaces();
    // The face added last decides the pixel, so the list is drawn from its first entry to its
    // last.
    EXPECT_EQ(Pixel(100, 40), 0x00123456u);

    display::ClearFrame32(display::RenderFrame);
    draw_count = 0;
    Add(V(100, 10), V(150, 60), V(60, 60), FACE_OUTLINE);
    Add(V(100, 10), V(150, 60), V(60, 60), FACE_OUTLINE);
    DrawFaces();
    int found = 0;
    for (int c = 0; c < 320; ++c)
        if (Pixel(c, 40) != 0) {
            EXPECT_EQ(Pixel(c, 40), Blend(Blend(0, 0x00FFFFFF), 0x00FFFFFF));
            ++found;
        }
    // Both outlines hit the same two columns of this row, so four blends leave two lit pixels.
    EXPECT_EQ(found, 2);
}

TEST_F(DispatchTest, AFaceOnOneRowOrCrossedByOneEdgeDrawsNothing) {
    for (uint8_t type : {FACE_OUTLINE, FACE_FLAT, FACE_GOURAUD}) {
        // All three edges are horizontal and record no crossing. The corners are 190 columns
        // apart, so the blank frame is not due to a narrow face.
        Add(V(10, 50, -100), V(100, 50, -100), V(200, 50, -100), type);
    }
    DrawFaces();
    for (int y = 0; y < 200; ++y) EXPECT_EQ(CountRow(y), 0) << y;
    EXPECT_TRUE(EdgesEmpty());
}

TEST_F(DispatchTest, PointsReplaceThePixelWithBlue) {
    display::RenderFrame[20 * 320 + 10] = 0x00FFFFFF;
    SceneVertex* p = V(10, 20);
    Add(p, p, p, FACE_POINT);
    // Without a column check this point would land at index 20 * 320 + 320, which is column 0 of
    // row 21; the count of row 21 below would show it.
    SceneVertex* off = V(320, 20);  // not on the screen: not drawn, nothing else written
    Add(off, off, off, FACE_POINT);
    SceneVertex* q = V(319, 199);
    Add(q, q, q, FACE_POINT);
    DrawFaces();
    EXPECT_EQ(Pixel(10, 20), 0x000000FFu);
    EXPECT_EQ(Pixel(319, 199), 0x000000FFu);
    EXPECT_EQ(CountRow(20), 1);
    EXPECT_EQ(CountRow(21), 0);
}

TEST_F(DispatchTest, TypesSevenToNineDrawNothing) {
    // The same triangle is drawn as a flat or outline face in other tests, so only the type can
    // keep the frame blank. Type 11 is checked as well.
    for (uint8_t type : {uint8_t{7}, uint8_t{8}, uint8_t{9}, uint8_t{11}}) Add(V(100, 10), V(150, 60), V(60, 60), type);
    DrawFaces();
    for (int y = 0; y < 200; ++y) EXPECT_EQ(CountRow(y), 0);
    EXPECT_TRUE(EdgesEmpty());
}

TEST_F(DispatchTest, FacesFarOffTheScreenAreClippedToIt) {
    for (uint8_t type : {FACE_OUTLINE, FACE_FLAT, FACE_GOURAUD}) {
        display::ClearFrame32(display::RenderFrame);
        draw_count = 0;
        // Row 199 is crossed near columns -159000 and 299900. Both lie off the screen, so the
        // outline has no pixel there, while the flat span between them covers the row.
        Add(V(-300000, -250000, -100), V(300000, 100, -100), V(-200, 280000, -100), type);
        DrawFaces();
        EXPECT_TRUE(EdgesEmpty());
        // Flat spans cover the row but column 319; the Gouraud span is far
        // longer than 32767 pixels and is skipped.
        EXPECT_EQ(CountRow(199), type == FACE_FLAT ? 319 : 0) << int(type);
    }
}

TEST_F(DispatchTest, GouraudShadesFromEachCornersIntensity) {
    // With this palette a pixel's value is the intensity itself, though intensity 0 looks like a
    // cleared pixel.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i);
    // Corner intensities max(0, -nz): 0 on the left, 100 on the right.
    Add(V(0, 0, 0), V(100, 100, -100), V(0, 100, 50), FACE_GOURAUD);
    DrawFaces();
    EXPECT_EQ(Pixel(0, 100), 0u);
    EXPECT_EQ(Pixel(1, 100) & 0xFF, Pixel(1, 100));
    // Column 98 is the right end of row 99, where the edge carries intensity 98. The span's step
    // is rounded down and its last pixel lies one step short of the end value, giving about 96, so
    // the test accepts a range.
    EXPECT_GT(Pixel(98, 99), 90u);
    EXPECT_LE(Pixel(98, 99), 100u);
}

}  // namespace
}  // namespace engine3d_test
