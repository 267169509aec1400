// Outline faces (type 0) against the two-pass form they are drawn by in
// principle: the edge scanner fills the row buffers for (a, b), (b, c),
// (a, c), then each row's left and right crossings are blended in that
// order. Many random faces, on and off the screen, over one frame, so that
// the order of the blends shows.
#include <deque>
#include <random>
#include <vector>

#include "engine3d/dispatch.h"
#include "engine_fixture.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

constexpr int W = display::FRAME_WIDTH;

uint32_t FaceColour(SceneVertex& a, SceneVertex& b, SceneVertex& c, const uint32_t* shade) {
    for (SceneVertex* v : {&a, &b, &c}) {
        if (v->nz > 0) v->nz = -v->nz;
    }
    int32_t k = -a.nz + -b.nz + (-c.nz) / 3;
    if (k > 255) k = 255;
    return shade[k];
}

void ReferenceOutline(SceneVertex& a, SceneVertex& b, SceneVertex& c, const uint32_t* shade, uint32_t* frame) {
    const uint32_t colour = FaceColour(a, b, c, shade);
    ScanEdge({.x = a.x, .y = a.y}, {.x = b.x, .y = b.y});
    ScanEdge({.x = b.x, .y = b.y}, {.x = c.x, .y = c.y});
    ScanEdge({.x = a.x, .y = a.y}, {.x = c.x, .y = c.y});
    const int top = std::max(0, std::min({a.y, b.y, c.y}));
    const int bottom = std::min(199, std::max({a.y, b.y, c.y}));
    for (int r = top; r <= bottom; ++r) {
        if (right_x[r] != EDGE_EMPTY) {
            for (int32_t x : {left_x[r], right_x[r]}) {
                if (x > 0 && x < W - 1) frame[r * W + x] = Blend(frame[r * W + x], colour);
            }
        }
        left_x[r] = EDGE_EMPTY;
        right_x[r] = EDGE_EMPTY;
    }
}

class OutlinePaths : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::mt19937 seed(5);
        for (auto& p : palette) p = seed() & 0x00FFFFFF;
    }

    // Draws faces with DrawFaces and with the reference over the same
    // starting frame and compares the frames, the buffers and the normals.
    void Compare(const std::vector<std::array<int, 9>>& corners) {
        std::vector<uint32_t> start(display::FRAME_PIXELS);
        std::mt19937 fill(11);
        for (auto& p : start) p = fill() & 0x00FFFFFF;

        std::deque<SceneVertex> ours, theirs;
        std::deque<SceneFace> faces;
        draw_count = 0;
        for (const auto& f : corners) {
            for (int v = 0; v < 3; ++v) {
                ours.push_back(SceneVertex{f[3 * v], f[3 * v + 1], 0, 0, 0, f[3 * v + 2], 0, 0});
                theirs.push_back(ours.back());
            }
            const size_t n = ours.size();
            faces.push_back(SceneFace{&ours[n - 3], &ours[n - 2], &ours[n - 1], FACE_OUTLINE, palette.data(), nullptr});
            draw_list[draw_count++] = &faces.back();
        }
        std::copy(start.begin(), start.end(), display::RenderFrame);
        DrawFaces();
        for (int r = 0; r < EDGE_ROWS; ++r) {
            ASSERT_EQ(left_x[r], EDGE_EMPTY) << r;
            ASSERT_EQ(right_x[r], EDGE_EMPTY) << r;
        }
        std::vector<uint32_t> want = start;
        for (size_t i = 0; i < corners.size(); ++i) {
            ReferenceOutline(theirs[3 * i], theirs[3 * i + 1], theirs[3 * i + 2], palette.data(), want.data());
        }
        for (int n = 0; n < display::FRAME_PIXELS; ++n) {
            ASSERT_EQ(display::RenderFrame[n], want[n]) << "column " << n % W << ", row " << n / W;
        }
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i].nz, theirs[i].nz) << i;
    }

    std::array<uint32_t, 256> palette{};
};

TEST_F(OutlinePaths, RandomFacesOnAndAroundTheScreen) {
    std::mt19937 rng(1234);
    for (int range : {40, 400, 4000}) {
        std::uniform_int_distribution<int> x(-range / 4, 320 + range / 4), y(-range / 4, 200 + range / 4);
        std::uniform_int_distribution<int> nz(-200, 200), small(-6, 6);
        std::vector<std::array<int, 9>> corners;
        for (int i = 0; i < 600; ++i) {
            std::array<int, 9> f{};
            const int cx = x(rng), cy = y(rng);
            for (int v = 0; v < 3; ++v) {
                // Small faces around one point, as meshes have, and some large.
                f[3 * v] = i % 3 ? cx + small(rng) : x(rng);
                f[3 * v + 1] = i % 3 ? cy + small(rng) : y(rng);
                f[3 * v + 2] = nz(rng);
            }
            corners.push_back(f);
        }
        Compare(corners);
    }
}

TEST_F(OutlinePaths, FlatSliverAndFarAwayFaces) {
    Compare({
        {10, 10, -5, 50, 10, -5, 30, 10, -5},               // all on one row: nothing
        {10, 10, -5, 50, 10, -5, 30, 40, -5},               // flat top
        {30, 5, -5, 10, 40, -5, 50, 40, -5},                // flat bottom
        {50, 10, -9, 50, 20, -9, 50, 30, -9},               // vertical sliver: each pixel twice
        {-100000, -500, -1, 300000, 100, -1, 5, 900, -1},   // huge and clipped at both ends
        {2000000, 50, -1, -2000000, 60, -1, 0, 150, -1},    // steps beyond 32 bits
        {256000, 20, 0, 256000, 40, 0, 256001, 60, 0},      // crossings that read as empty
        {256000, -1300, -3, 100, 60, -3, 256000, 60, -3},   // the second crossing reads as empty
        {256000, -1300, -3, 256000, 60, -3, 100, 60, -3},   // the first one does
        {100, -300, -1, 120, -200, -1, 110, -250, -1},      // entirely above the screen
        {100, 300, -1, 120, 260, -1, 110, 210, -1},         // entirely below
        {0, 0, -1, 319, 199, -1, 0, 199, -1},               // the frame's corners
    });
}

}  // namespace
}  // namespace engine3d_test
