// Golden pictures: every face type draws a small fixed mesh (a mapped UV
// sphere, read through the ASC reader) at a fixed angle, and the starfield
// its points; each frame must match a reviewed PNG exactly. Run with
// AFTERIMAGE_UPDATE_GOLDEN=1 to rewrite the PNGs after a reviewed change (or
// AFTERIMAGE_UPDATE_GOLDEN=DIR to write them into DIR): the test then writes
// and says so, and is skipped, since a picture it has just written proves
// nothing.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/dispatch.h"
#include "engine3d/transform.h"
#include "engine_fixture.h"
#include "host/monitor.h"
#include "lib/asc_writer.h"
#include "lib/pcx_writer.h"
#include "png_read.h"
#include "scratch.h"
#include "tools/tool_test_util.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

// Draws a generated scene for each listed face type and compares the whole frame with a stored
// picture. The mesh and both textures are computed here, the textures go through temporary PCX
// files, and the engine's global store, draw list and RenderFrame carry the scene from loading
// through transform to drawing. An environment variable turns the comparison into writing. A
// second test starts this same program as a child in that mode and checks both its report and its
// picture.
const std::filesystem::path kGoldenDir = std::filesystem::path(AFTERIMAGE_TEST_DATA) / "engine3d";

// Builds rings + 1 rows of segments + 1 vertices. The last column repeats the position of the
// first with its own u, so the texture does not run backwards across the seam. Sphere(8, 12, 70)
// has 9 * 13 = 117 vertices and 12 * (2 * 8 - 2) = 168 faces.
tools::AscMesh Sphere(int rings, int segments, float radius) {
    tools::AscMesh mesh;
    mesh.name = "Sphere";
    mesh.mapped = true;
    for (int i = 0; i <= rings; ++i) {
        const double theta = 3.141592653589793 * i / rings;
        for (int j = 0; j <= segments; ++j) {
            const double phi = 2 * 3.141592653589793 * j / segments;
            mesh.vertices.push_back({static_cast<float>(radius * std::sin(theta) * std::cos(phi)),
                                     static_cast<float>(radius * std::cos(theta)),
                                     static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                                     static_cast<float>(j) / segments * 0.999f, static_cast<float>(i) / rings * 0.999f});
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const int p = i * (segments + 1) + j, q = p + segments + 1;
            // p and p + 1 meet at the pole in the first ring, and q and q + 1 in the last, so each
            // of those rings gets only one triangle per segment instead of a second one without
            // area.
            if (i > 0) mesh.faces.push_back({p, p + 1, q});
            if (i < rings - 1) mesh.faces.push_back({p + 1, q + 1, q});
        }
    }
    return mesh;
}

// Odd squares are one flat colour; even ones carry u in red and v in blue, so a shifted or swapped
// lookup changes the picture. Texel (40, 0) is 0x00F0C040, while (40, 40) is 0x00283028.
std::vector<uint32_t> Checker() {
    std::vector<uint32_t> t(256 * 256);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u)
            t[v * 256 + u] = ((u / 32 + v / 32) & 1) ? 0x00F0C040u : (static_cast<uint32_t>(u) << 16 | 0x3000u | static_cast<uint32_t>(v));
    return t;
}

// The bright spot is centred at (128, 96), off the middle in v, so a vertical flip of the texture
// would show.
std::vector<uint32_t> Glow() {
    std::vector<uint32_t> t(256 * 256);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const int d = static_cast<int>(std::sqrt(double((u - 128) * (u - 128) + (v - 96) * (v - 96))));
            // The farthest corner, (0, 255), has d = 204 and k = 51. Blue therefore runs from 51 /
            // 2 + 40 = 65 to 255 / 2 + 40 = 167 and stays within its byte.
            const int k = d > 255 ? 0 : 255 - d;
            t[v * 256 + u] = static_cast<uint32_t>(k) << 16 | static_cast<uint32_t>(k) << 8 | static_cast<uint32_t>(k / 2 + 40);
        }
    return t;
}

bool WritePng(const std::filesystem::path& path, const uint32_t* frame) {
    std::string error;
    return platform::WritePng(path.string(), std::vector<uint32_t>(frame, frame + display::FRAME_PIXELS),
                              display::FRAME_WIDTH, display::FRAME_HEIGHT, error);
}

// A picture of any other size is refused before pixels is touched, because the caller compares it
// index by index with a full frame.
bool ReadPng(const std::filesystem::path& path, std::vector<uint32_t>& pixels) {
    testpng::Picture picture = testpng::Read(path);
    if (picture.width != display::FRAME_WIDTH || picture.height != display::FRAME_HEIGHT) return false;
    pixels = std::move(picture.pixels);
    return true;
}

class GoldenTest : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(GoldenTest, FrameMatchesTheReviewedPicture) {
    const int type = GetParam();
    const auto dir = scratch::ProcessDir() / "golden";
    std::filesystem::create_directories(dir);
    const std::string t1 = (dir / "checker.pcx").string(), t2 = (dir / "glow.pcx").string();
    ASSERT_TRUE(tools::WriteBytes(t1, tools::PcxEncode24(256, 256, Checker())));
    ASSERT_TRUE(tools::WriteBytes(t2, tools::PcxEncode24(256, 256, Glow())));

    ::testing::internal::CaptureStdout();
    // The point type draws the starfield, so it needs no ASC text; the other types store their
    // number in the mesh as it is read.
    if (type == FACE_POINT) {
        platform::Refusal refusal;
        ASSERT_TRUE(MakeStarfield(refusal));
        SetMatrix(30, 60, 10, 0, 0, 50);
    } else {
        const std::string text = tools::AscText({Sphere(8, 12, 70.0f)});
        platform::Refusal refusal;
        ASSERT_TRUE(asc_read_text("sphere.asc", text.data(), text.size(), static_cast<uint8_t>(type), t1.c_str(), 50,
                                  30, 30, t2.c_str(), refusal))
            << refusal.text;
        SetMatrix(20, 35, 10, 0, 0, 50);
    }
    ::testing::internal::GetCapturedStdout();
    // Cleared so that the check after the transform counts this object's entries alone. Without
    // that check, a scene that produced nothing to draw would go on to the comparison or be
    // written as a picture.
    draw_count = 0;
    TransformObject(0);
    ASSERT_GT(draw_count, 0);
    DrawFaces();

    const auto golden = kGoldenDir / ("type" + std::to_string(type) + ".png");
    // An empty value counts as unset, so the comparison still runs.
    if (const char* update = std::getenv("AFTERIMAGE_UPDATE_GOLDEN"); update && *update) {
        const std::filesystem::path out_dir = std::string(update) == "1" ? kGoldenDir : std::filesystem::path(update);
        const auto out = out_dir / golden.filename();
        std::filesystem::create_directories(out_dir);
        ASSERT_TRUE(WritePng(out, display::RenderFrame)) << out;
        // The skip below returns from the test, so the clean-up at the end would not be reached.
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "update mode: wrote " << out.string() << ", compared nothing";
    }
    std::vector<uint32_t> expected;
    ASSERT_TRUE(ReadPng(golden, expected)) << golden;
    // Counts every difference but keeps only the first index for the message: index 32160 is
    // reported as (160, 100).
    int differ = 0, first = -1;
    for (int i = 0; i < display::FRAME_PIXELS; ++i) {
        if (expected[i] != display::RenderFrame[i]) {
            if (first < 0) first = i;
            ++differ;
        }
    }
    EXPECT_EQ(differ, 0) << "first at (" << first % 320 << ", " << first / 320 << ")";
    std::filesystem::remove_all(dir);
}

// Instances are named by face type, not by position in the list: 10 is the eighth value but
// becomes Type10. The child run below selects its case by such a name.
INSTANTIATE_TEST_SUITE_P(FaceTypes, GoldenTest, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

// Update mode writes the picture and is reported as skipped, never as a pass.
TEST(GoldenUpdateMode, WritesThePictureAndComparesNothing) {
    const auto out = scratch::ProcessDir() / "golden-update";
    // The variable is set for the child alone. The link to the running program is resolved here,
    // since in the command's shell /proc/self would mean another process.
    const std::string command = "AFTERIMAGE_UPDATE_GOLDEN=" + tooltest::Quote(out) +
                                " " + tooltest::Quote(std::filesystem::read_symlink("/proc/self/exe")) +
                                " --gtest_filter=FaceTypes/GoldenTest.FrameMatchesTheReviewedPicture/Type3";
    // The child is this test program: it must not run this test again.
    const tooltest::RunResult run = tooltest::RunCommand(command);
    // A skipped test also exits with 0, so the code alone cannot tell a skip from a pass; the
    // output searches below do that.
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("[  SKIPPED ] 1 test"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("update mode: wrote " + (out / "type3.png").string()), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    // What it wrote is the reviewed picture, as the comparison run says.
    const testpng::Picture written = testpng::Read(out / "type3.png");
    // Two empty pictures would compare equal in the next check, so the written one must hold
    // pixels first.
    ASSERT_FALSE(written.Empty());
    EXPECT_TRUE(written.pixels == testpng::Read(kGoldenDir / "type3.png").pixels);
}

}  // namespace
}  // namespace engine3d_test
