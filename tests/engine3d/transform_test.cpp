// SetMatrix, Project and TransformObject's culling into the draw list.
#include "engine3d/transform.h"

#include "engine_fixture.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

// Checks the path from model space to the draw list: SetMatrix fills the global rotation and
// translation, TransformObject applies them and projects each vertex, then appends the faces that
// survive culling. The matrix is in fixed point with 1024 standing for 1. SetMatrix has to run
// before TransformObject, and draw_count has to be cleared by the caller, because TransformObject
// only adds to it. The culling tests use an identity matrix and a depth of 1, which turns model
// coordinates straight into screen offsets.
TEST_F(EngineTest, SetMatrixAtZeroIsTheIdentity) {
    SetMatrix(0, 0, 0, 1, 2, 3);
    EXPECT_EQ(rot_matrix, (std::array<int32_t, 9>{1024, 0, 0, 0, 1024, 0, 0, 0, 1024}));
    EXPECT_EQ(translation, (std::array<int32_t, 3>{1, 2, 3}));
}

// The table's cosine of 90 degrees is tiny but not zero. Times 1024 it is still far below 1, so
// truncation gives exact zeros and the quarter turns come out as clean swaps of axes.
TEST_F(EngineTest, SetMatrixTruncatesTheTinyNinetyDegreeValues) {
    SetMatrix(90, 0, 0, 0, 0, 0);
    EXPECT_EQ(rot_matrix, (std::array<int32_t, 9>{1024, 0, 0, 0, 0, 1024, 0, -1024, 0}));
    SetMatrix(0, 90, 0, 0, 0, 0);
    EXPECT_EQ(rot_matrix[2], -1024);
    EXPECT_EQ(rot_matrix[6], 1024);
    EXPECT_EQ(rot_matrix[0], 0);
    SetMatrix(0, 0, 90, 0, 0, 0);
    EXPECT_EQ(rot_matrix[1], 1024);
    EXPECT_EQ(rot_matrix[3], -1024);
}

// The result is centre + v * 256 / (z + 255) in integer arithmetic, with the depth held at -254 or
// above so the divisor never falls below 1. For v = 3 and z = -255 that is 160 + 768 = 928.
TEST_F(EngineTest, ProjectDividesByDepthPlusEye) {
    struct Case { int v, z, centre, expected; };
    const Case cases[] = {
        {10, 0, 160, 170},      // 2560 / 255
        {20, 0, 100, 120},      // 5120 / 255
        {7, 1, 160, 167},       // divisor 256: exactly centre + v
        {-7, 1, 160, 153},
        {3, -255, 160, 928},    // taken as -254: divisor 1
        {-10, 0, 160, 150},     // truncation toward zero: -2560/255 = -10.04
        {-1, 0, 100, 99},       // -256/255 = -1.004 truncates to -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Project(c.v, c.z, c.centre), c.expected) << c.v << " " << c.z;
    }
}

// An object of one vertex per entry and one face per triple, placed at the
// view-space coordinates given (identity matrix, no translation, z = 1 so
// the screen position is 160 + x, 100 + y).
class CullTest : public EngineTest {
protected:
    // Expects an empty store: the object goes into slot 0 and faces are counted from vertex 0. The
    // faces come from consecutive triples, so fewer than three corners give an object without
    // faces, which the point test relies on.
    void Build(const std::vector<std::array<int, 3>>& corners, uint8_t two_sided) {
        auto* object = new SceneObject;
        objects[0] = object;
        object_count = 1;
        object->two_sided = two_sided;
        for (const auto& c : corners) {
            model_vertices[vertex_count] = new SceneVertex{c[0], c[1], c[2], 0, 0, 0, 0, 0};
            view_vertices[vertex_count] = new SceneVertex{};
            ++vertex_count;
        }
        object->end_vertex = static_cast<uint16_t>(vertex_count);
        for (int i = 0; i + 2 < vertex_count; i += 3) {
            object->faces[object->num_faces++] =
                new SceneFace{view_vertices[i], view_vertices[i + 1], view_vertices[i + 2], 1, nullptr, nullptr};
        }
        SetMatrix(0, 0, 0, 0, 0, 0);
        // Cleared here so that afterwards draw_count is the number of faces kept from this object
        // alone.
        draw_count = 0;
        TransformObject(0);
    }
};

// At depth 0 the divisor is 255: x = 10 gives 2560 / 255 = 10 and so column 170, y = 20 gives row
// 120. Normals are rotated but neither projected nor translated.
TEST_F(CullTest, TransformWritesProjectedVerticesAndRotatedNormals) {
    auto* object = new SceneObject;
    objects[0] = object;
    object_count = 1;
    model_vertices[0] = new SceneVertex{10, 20, 0, 5, -6, 7, 11, 12};
    view_vertices[0] = new SceneVertex{};
    vertex_count = 1;
    object->end_vertex = 1;
    SetMatrix(0, 0, 0, 0, 0, 0);
    TransformObject(0);
    const SceneVertex& v = *view_vertices[0];
    EXPECT_EQ(v.x, 170);
    EXPECT_EQ(v.y, 120);
    EXPECT_EQ(v.z, 0);
    EXPECT_EQ(v.nx, 5);
    EXPECT_EQ(v.ny, -6);
    EXPECT_EQ(v.nz, 7);
    EXPECT_EQ(v.u, 0);  // untouched
    // Rotation about x by 90: y' = z, z' = -y; translation added after.
    SetMatrix(90, 0, 0, 0, 0, 50);
    TransformObject(0);
    EXPECT_EQ(v.z, -20 + 50);
    // The model z of 0 becomes y, so the vertex lands on the centre row whatever its depth, here
    // -20 + 50 = 30.
    EXPECT_EQ(v.y, Project(0, 30, 100));
    EXPECT_EQ(v.ny, 7);
    EXPECT_EQ(v.nz, 6);
}

TEST_F(CullTest, ShiftRoundsTowardMinusInfinity) {
    auto* object = new SceneObject;
    objects[0] = object;
    object_count = 1;
    model_vertices[0] = new SceneVertex{0, 0, 0, -1, 0, 0, 0, 0};
    view_vertices[0] = new SceneVertex{};
    vertex_count = 1;
    object->end_vertex = 1;
    SetMatrix(0, 0, 45, 0, 0, 0);  // m0 = 724
    TransformObject(0);
    // -724 >> 10 is -1, while a division by 1024 would give 0. Replacing the shift with a division
    // would therefore change small negative normals.
    EXPECT_EQ(view_vertices[0]->nx, (rot_matrix[0] * -1) >> 10);
    EXPECT_EQ(view_vertices[0]->nx, -1);
}

struct CullCase {
    const char* what;
    std::vector<std::array<int, 3>> corners;  // model = view at z = 1: screen 160 + x, 100 + y
    uint8_t two_sided;
    int kept;
};

TEST_F(CullTest, CullingRules) {
    // The cases for the screen edges and for depth are two-sided, so winding cannot be what drops
    // them. Each edge is tried just outside and, for left, right and top, also with one corner on
    // the last visible column or row. At z -230 the corner projects to column 262, still on the
    // screen, so only the depth rule can drop that face.
    const CullCase cases[] = {
        {"clockwise dropped", {{-160, -100, 1}, {-150, -100, 1}, {-160, -90, 1}}, 0, 0},
        {"counter-clockwise kept", {{-160, -100, 1}, {-160, -90, 1}, {-150, -100, 1}}, 0, 1},
        {"clockwise kept when two-sided", {{-160, -100, 1}, {-150, -100, 1}, {-160, -90, 1}}, 1, 1},
        {"degenerate dropped", {{0, 0, 1}, {5, 5, 1}, {10, 10, 1}}, 0, 0},
        {"degenerate kept when two-sided", {{0, 0, 1}, {5, 5, 1}, {10, 10, 1}}, 1, 1},
        {"wholly left dropped", {{-170, 0, 1}, {-165, 10, 1}, {-161, 0, 1}}, 1, 0},
        {"straddling the left edge kept", {{-170, 0, 1}, {-165, 10, 1}, {-160, 0, 1}}, 1, 1},
        {"wholly right dropped", {{160, 0, 1}, {170, 10, 1}, {180, 0, 1}}, 1, 0},
        {"touching column 319 kept", {{159, 0, 1}, {170, 10, 1}, {180, 0, 1}}, 1, 1},
        {"wholly below dropped", {{0, 100, 1}, {10, 110, 1}, {20, 100, 1}}, 1, 0},
        {"wholly above dropped", {{0, -101, 1}, {10, -110, 1}, {20, -101, 1}}, 1, 0},
        {"row 0 kept", {{0, -100, 1}, {10, -110, 1}, {20, -101, 1}}, 1, 1},
        {"a corner at z -230 dropped", {{0, 0, 1}, {10, 0, -230}, {0, 10, 1}}, 1, 0},
        {"every corner at z -229 kept", {{0, 0, -229}, {1, 0, -229}, {0, 1, -229}}, 1, 1},
    };
    for (const CullCase& c : cases) {
        // Build appends at vertex_count and takes its faces from vertex 0, so corners left from
        // the case before would be built in again.
        ResetStore();
        Build(c.corners, c.two_sided);
        EXPECT_EQ(draw_count, c.kept) << c.what;
    }
}

TEST_F(CullTest, PointsAreKeptOnlyOnTheScreen) {
    struct Case { int x, y; bool kept; };
    // The two kept points are the corner pixels (0, 0) and (319, 199); the others lie one pixel
    // beyond an edge.
    const Case cases[] = {{-160, -100, true}, {159, 99, true}, {-161, 0, false}, {160, 0, false},
                          {0, -101, false},   {0, 100, false}};
    for (const Case& c : cases) {
        ResetStore();
        Build({{c.x, c.y, 1}}, 1);
        // All three corners are the same vertex, so the face has no area. The object is two-sided,
        // which leaves the screen bounds to decide.
        auto* face = new SceneFace{view_vertices[0], view_vertices[0], view_vertices[0], FACE_POINT, nullptr, nullptr};
        objects[0]->faces[objects[0]->num_faces++] = face;
        // Build has already run TransformObject once, before this face existed, so the list is
        // cleared and the object transformed again.
        draw_count = 0;
        TransformObject(0);
        EXPECT_EQ(draw_count, c.kept ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(CullTest, FacesAreAppendedInOrderAfterEarlierObjects) {
    // The second triple has the corners of the first with the last two swapped, so it is clockwise
    // and dropped. Faces 0 and 2 remain, next to each other in the list.
    Build({{0, 0, 1}, {0, 10, 1}, {10, 0, 1}, {0, 0, 1}, {10, 0, 1}, {0, 10, 1}, {20, 0, 1}, {20, 10, 1}, {30, 0, 1}}, 0);
    ASSERT_EQ(draw_count, 2);
    EXPECT_EQ(draw_list[0], objects[0]->faces[0]);
    EXPECT_EQ(draw_list[1], objects[0]->faces[2]);
    TransformObject(0);  // a second object drawn in the same frame appends
    EXPECT_EQ(draw_count, 4);
}

TEST_F(CullTest, AFullDrawListDropsFurtherFaces) {
    Build({{0, 0, 1}, {0, 10, 1}, {10, 0, 1}}, 0);
    // Leaves room for one face: the first call fills the last slot and the second must leave the
    // count at the limit. The slots before it are not filled in, so this list must not be drawn.
    draw_count = MAX_DRAW_FACES - 1;
    TransformObject(0);
    TransformObject(0);
    EXPECT_EQ(draw_count, MAX_DRAW_FACES);
}

}  // namespace
}  // namespace engine3d_test
