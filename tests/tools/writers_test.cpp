// The PCX and ASC writers, read back by the program's own readers.
#include <gtest/gtest.h>

#include "base/quit.h"
#include "control/show.h"
#include "engine3d/asc.h"
#include "engine3d/store.h"
#include "images/pcx.h"
#include "lib/asc_writer.h"
#include "lib/pcx_writer.h"
#include "tool_test_util.h"

namespace {

using namespace tooltest;

// The expected bytes fix the encoding exactly. A run is a count byte of 0xC0 plus the length, then
// the value, so a lone 0xC1 has to be written as 0xC1 0xC1, or a reader would take it for a count.
TEST(PcxWriter, LineRunsFollowThePcxRules) {
    const uint8_t line[] = {5, 5, 5, 0xC1, 7, 0xFF, 0xFF};
    std::vector<uint8_t> out;
    tools::PcxEncodeLine(line, sizeof line, out);
    // a run of three, a single byte of 0xC0 or above as a run of one, a plain byte, a run of two
    EXPECT_EQ(out, (std::vector<uint8_t>{0xC3, 5, 0xC1, 0xC1, 7, 0xC2, 0xFF}));
    // The count has six bits, so 63 is the longest run: 100 equal bytes become 0xC0 + 63 = 0xFF
    // and 0xC0 + 37 = 0xE5, each followed by the 9.
    std::vector<uint8_t> long_run(100, 9);
    out.clear();
    tools::PcxEncodeLine(long_run.data(), long_run.size(), out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 9, 0xE5, 9}));  // 63 + 37
}

TEST(PcxWriter, OneAndThreePlaneFilesReadBackExactly) {
    TempDir dir;
    // An even width needs no padding byte at the end of a row; the program's reader would take
    // padding as pixels.
    constexpr int w = 6, h = 3;
    std::vector<uint32_t> pixels(w * h);
    std::vector<uint8_t> indices(w * h);
    std::array<uint32_t, 256> palette{};
    // Entry 1 is 0x010203: the three channels differ, so a swapped channel order would show up in
    // the comparison.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF;
    for (int i = 0; i < w * h; ++i) {
        // Gives 190, 203, ..., 255 and then wraps to 12, so the rows mix plain bytes with values
        // from 0xC0 up, which need the escape.
        indices[i] = static_cast<uint8_t>(i * 13 + 190);
        pixels[i] = static_cast<uint32_t>(i * 0x0B1D2F) & 0xFFFFFF;
    }
    WriteBytes(dir.path() / "a.pcx", tools::PcxEncode8(w, h, indices, palette));
    WriteBytes(dir.path() / "b.pcx", tools::PcxEncode24(w, h, pixels));
    platform::Refusal refusal;
    images::Picture* a = images::pcx_read32((dir.path() / "a.pcx").string().c_str(), refusal);
    images::Picture* b = images::pcx_read32((dir.path() / "b.pcx").string().c_str(), refusal);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, w);
    EXPECT_EQ(a->height, h);
    EXPECT_EQ(b->planes, 3);
    for (int i = 0; i < w * h; ++i) {
        // The reader gives out colours, not indices, so the expected value goes through the
        // palette.
        EXPECT_EQ(a->pixels_view[i], palette[indices[i]]) << i;
        EXPECT_EQ(b->pixels_view[i], pixels[i]) << i;
    }
    images::FreePicture(a);
    images::FreePicture(b);
}

TEST(AscWriter, WritesWhatA3dStudioExportHolds) {
    tools::AscMesh m;
    m.name = "Box01";
    m.vertices = {{-1.5f, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // Three corners, then the edge flags AB, BC and CA, then the smoothing group, as the text
    // expected below shows.
    m.faces = {{0, 1, 2, 1, 1, 0, 1}};
    const std::string text = tools::AscText({m});
    EXPECT_NE(text.find("Named object: \"Box01\"\nTri-mesh, Vertices: 3     Faces: 1\nVertex list:\n"
                        "Vertex 0:  X:-1.500000     Y:2.000000     Z:3.000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Face list:\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:0\nSmoothing:  1\n"), std::string::npos)
        << text;
}

TEST(AscWriter, TheReaderTakesEveryShippedMesh) {
    // Each read adds to the same store, so the counts checked below hold only if it starts empty.
    engine3d::ResetStore();
    int vertices = 0, faces = 0;
    for (const control::MeshFile& mesh : control::MESH_FILES) {
        const std::string path = std::string(AFTERIMAGE_SOURCE_DIR) + "/data/" + mesh.name;
        platform::Refusal refusal;
        EXPECT_TRUE(engine3d::asc_read(path.c_str(), control::MESH_FACE_TYPE, control::MESH_TEXTURE,
                                       mesh.colour.red, mesh.colour.green, mesh.colour.blue, control::MESH_TEXTURE,
                                       refusal))
            << mesh.name << refusal.text;
    }
    // Exactly one object per file, since the scenes take their objects by number. It is an
    // assertion because the loop below indexes by this count.
    ASSERT_EQ(engine3d::object_count, static_cast<int>(control::MESH_FILES.size()));
    for (int n = 0; n < engine3d::object_count; ++n) {
        const engine3d::SceneObject* o = engine3d::objects[n];
        vertices += o->end_vertex - o->first_vertex;
        faces += o->num_faces;
        // a closed solid of few, large faces: every face's outline is drawn,
        // and hundreds of small ones read as noise
        EXPECT_GE(o->num_faces, 48);
        EXPECT_LE(o->num_faces, 400);
    }
    // The objects' shares add up to the store's totals, so no vertex or face is left without an
    // object or counted twice.
    EXPECT_EQ(vertices, engine3d::vertex_count);
    EXPECT_EQ(faces, engine3d::face_count);
    engine3d::ResetStore();
}

}  // namespace
