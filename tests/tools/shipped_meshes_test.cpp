// The shipped meshes, placed as their scenes place them and turned through
// every orientation the timeline gives them, keep their outlines clear of
// the screen's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "control/show.h"
#include "engine3d/asc.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "engine3d/transform.h"

namespace {

// Outline pixels stay within these columns and rows: away from the four
// rows at the top and bottom and from columns 1-3 and 316-318.
constexpr int LEFT = 4, RIGHT = 315, TOP = 4, BOTTOM = 195;

TEST(ShippedMeshes, StayOnScreenInEveryOrientationOfTheirScene) {
    engine3d::MakeTables();
    for (size_t n = 0; n < control::MESH_FILES.size(); ++n) {
        const control::MeshFile& mesh = control::MESH_FILES[n];
        engine3d::ResetStore();
        const std::string path = std::string(AFTERIMAGE_SOURCE_DIR) + "/data/" + mesh.name;
        platform::Refusal refusal;
        ASSERT_TRUE(engine3d::asc_read(path.c_str(), control::MESH_FACE_TYPE, control::MESH_TEXTURE, mesh.colour.red,
                                       mesh.colour.green, mesh.colour.blue, control::MESH_TEXTURE, refusal))
            << mesh.name << refusal.text;
        const control::ObjectWindow* window = control::WindowOfObject(static_cast<int32_t>(n));
        ASSERT_NE(window, nullptr) << mesh.name;
        // The angles step by 3, 3 and 2 degrees a frame and wrap at 360, so
        // 360 frames visit every orientation there is.
        int lo_x = 320, hi_x = -1, lo_y = 200, hi_y = -1;
        for (int frame = 0; frame < 360; ++frame) {
            engine3d::draw_count = 0;
            engine3d::SetMatrix(3 * frame % 360, 3 * frame % 360, 2 * frame % 360, window->tx, window->ty, window->tz);
            engine3d::TransformObject(0);
            for (int32_t f = 0; f < engine3d::draw_count; ++f) {
                const engine3d::SceneFace* face = engine3d::draw_list[static_cast<size_t>(f)];
                for (const engine3d::SceneVertex* v : {face->a, face->b, face->c}) {
                    lo_x = std::min(lo_x, v->x), hi_x = std::max(hi_x, v->x);
                    lo_y = std::min(lo_y, v->y), hi_y = std::max(hi_y, v->y);
                }
            }
        }
        EXPECT_GE(lo_x, LEFT) << mesh.name;
        EXPECT_LE(hi_x, RIGHT) << mesh.name;
        EXPECT_GE(lo_y, TOP) << mesh.name;
        EXPECT_LE(hi_y, BOTTOM) << mesh.name;
        // ... and still fill a good part of the screen.
        EXPECT_GE(hi_y - lo_y, 80) << mesh.name;
        std::printf("%s: columns %d to %d, rows %d to %d\n", mesh.name, lo_x, hi_x, lo_y, hi_y);
    }
    engine3d::ResetStore();
}

}  // namespace
