// The object store and the procedural starfield.
#include "engine_fixture.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

// Makes the starfield and checks what it leaves in the engine's shared store: the object, its
// vertices in model and view form, and its point faces. MakeStars captures the printed text while
// it builds, and the tests then read the global arrays and counts directly. Since each build
// appends to the store, a test that builds again from the start calls ResetStore first. The last
// test sets the counts by hand to reach the limits without filling the store.
std::string MakeStars() {
    ::testing::internal::CaptureStdout();
    platform::Refusal refusal;
    EXPECT_TRUE(MakeStarfield(refusal)) << refusal.text;
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(EngineTest, StarfieldWorkedStarsAndLayout) {
    EXPECT_EQ(MakeStars(), "Generating: \"Starfield\"\n");
    ASSERT_EQ(object_count, 1);
    const SceneObject& stars = *objects[0];
    EXPECT_STREQ(stars.name, "Starfield");
    EXPECT_EQ(stars.first_vertex, 0);
    EXPECT_EQ(stars.end_vertex, 300);
    EXPECT_EQ(stars.num_faces, 300);
    EXPECT_EQ(stars.face_type, FACE_POINT);
    EXPECT_EQ(stars.two_sided, 1);
    EXPECT_EQ(vertex_count, 300);
    EXPECT_EQ(face_count, 300);

    struct Star { int index, x, y, z; };
    // The first two stars and the last one pin the sequence at both ends, so an extra or missing
    // step in the generator shows up at star 299.
    for (const Star& s : {Star{0, -312, 368, -177}, Star{1, 365, 181, 237}, Star{299, 397, 363, -210}}) {
        const SceneVertex& m = *model_vertices[s.index];
        EXPECT_EQ(m.x, s.x) << s.index;
        EXPECT_EQ(m.y, s.y) << s.index;
        EXPECT_EQ(m.z, s.z) << s.index;
    }
    for (int i = 0; i < 300; ++i) {
        const SceneVertex& m = *model_vertices[i];
        for (int c : {m.x, m.y, m.z}) {
            EXPECT_GE(c, -490);
            EXPECT_LE(c, 489);
        }
        // The OR of the fields is zero only if every one of them is zero.
        EXPECT_EQ(m.nx | m.ny | m.nz | m.u | m.v, 0);
        EXPECT_EQ(view_vertices[i]->x, m.x);
        const SceneFace& f = *stars.faces[i];
        // A point face uses one view vertex for all three corners, so there is a single position
        // to transform.
        EXPECT_EQ(f.a, view_vertices[i]);
        EXPECT_EQ(f.b, f.a);
        EXPECT_EQ(f.c, f.a);
        EXPECT_EQ(f.type, FACE_POINT);
        EXPECT_EQ(f.shade, nullptr);
    }
}

TEST_F(EngineTest, StarfieldIsTheSameAfterAReset) {
    MakeStars();
    std::vector<int> first;
    // Packs a star into one int. Coordinates stay within 490 of zero, so the parts cannot be
    // confused and the sum fits: star 0 gives -311632177.
    for (int i = 0; i < 300; ++i) first.push_back(model_vertices[i]->x * 1000000 + model_vertices[i]->y * 1000 + model_vertices[i]->z);
    ResetStore();
    MakeStars();
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(first[i], model_vertices[i]->x * 1000000 + model_vertices[i]->y * 1000 + model_vertices[i]->z);
}

TEST_F(EngineTest, StarfieldFollowsTheLastAscVertex) {
    ReadAsc("Named object: \"A\"\nTri-mesh, Vertices: 3 Faces: 1\nVertex list:\n"
            "Vertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 10 Y: 0 Z: 0\nVertex 2: X: 0 Y: 10 Z: 0\n"
            "Face list:\nFace 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n");
    ASSERT_EQ(quit_code, -1);
    MakeStars();
    ASSERT_EQ(object_count, 2);
    // The mesh holds vertices 0 to 2, so the stars take 3 to 302 and end_vertex is one past the
    // last. The first star's x is still -312: the sequence does not depend on where it is stored.
    EXPECT_EQ(objects[1]->first_vertex, 3);
    EXPECT_EQ(objects[1]->end_vertex, 303);
    EXPECT_EQ(face_count, 301);
    EXPECT_EQ(model_vertices[3]->x, -312);
}

TEST_F(EngineTest, StarfieldRefusedWhenTheStoreIsFull) {
    struct Case { int objects, vertices; const char* message; };
    // The second case is one vertex too many: 300 stars from MAX_VERTEX_INDEX - 299 would end at
    // MAX_VERTEX_INDEX + 1.
    const Case cases[] = {
        {MAX_OBJECTS, 0, "Cannot create \"Starfield\": the store holds at most 20 objects\n"},
        {0, MAX_VERTEX_INDEX - 299, "Cannot create \"Starfield\": vertex indices end at 65535\n"},
    };
    for (const Case& c : cases) {
        ResetStore();
        object_count = c.objects;
        vertex_count = c.vertices;
        ::testing::internal::CaptureStdout();
        platform::Refusal refusal;
        EXPECT_FALSE(MakeStarfield(refusal));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing made, nothing printed
        EXPECT_EQ(refusal.text, c.message);
        EXPECT_EQ(refusal.stream, platform::Stream::Out);
        EXPECT_EQ(refusal.exit_code, 1);
    }
    // Clears the count left by the last refused case before trying the highest start that still
    // fits.
    ResetStore();
    vertex_count = MAX_VERTEX_INDEX - 300;  // exactly fits
    MakeStars();
    EXPECT_EQ(objects[0]->end_vertex, MAX_VERTEX_INDEX);
}

}  // namespace
}  // namespace engine3d_test
