// The timeline's scene tables through their lookup functions: window edges,
// positions relative to the start (with unsigned wrap-around), the row
// limits of the background switches, the overlay paths and the rotation.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/timeline.h"
#include "engine3d/tables.h"

namespace {

TEST(TimelineTables, ObjectWindowsAreAbsolute) {
    struct Case {
        uint32_t position;
        int object;  // -1: none
    };
    const Case cases[] = {{0, -1}, {3, -1}, {4, 0}, {7, 0}, {8, 1}, {11, 1}, {12, 2}, {15, 2},
                          {16, 4}, {23, 4}, {24, 3}, {27, 3}, {28, -1}, {UINT32_MAX, -1}};
    for (const Case& c : cases) {
        const control::ObjectWindow* window = control::ObjectWindowAt(c.position);
        EXPECT_EQ(window ? window->object : -1, c.object) << "position " << c.position;
    }
    const control::ObjectWindow* torus = control::ObjectWindowAt(9);
    ASSERT_NE(torus, nullptr);
    EXPECT_EQ(torus->tx, -70);
    EXPECT_EQ(torus->ty, 50);
    EXPECT_EQ(torus->tz, 50);
    const control::ObjectWindow* sphere = control::ObjectWindowAt(13);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->tz, -50);
}

TEST(TimelineTables, WarpStretch) {
    EXPECT_FALSE(control::WarpAt(15));
    EXPECT_TRUE(control::WarpAt(16));
    EXPECT_TRUE(control::WarpAt(23));
    EXPECT_FALSE(control::WarpAt(24));
}

TEST(TimelineTables, BackgroundSwitchesAndTheirRows) {
    struct Case {
        uint32_t start, position, row;
        int background;  // index, -1: none
    };
    const Case cases[] = {
        {0, 0, 0, 0},  {0, 0, 14, 0},  {0, 0, 15, -1}, {0, 1, 0, -1},  {0, 4, 13, 1},  {0, 4, 14, -1},
        {0, 8, 0, 2},  {0, 12, 0, 3},  {0, 16, 0, 4},  {0, 20, 0, 5},  {0, 24, 13, 6}, {0, 24, 14, -1},
        {0, 28, 0, -1}, {3, 3, 14, 0},  {3, 0, 0, -1},  {3, 7, 0, 1},   {3, 4, 0, -1},
        // start near the top of the range: start + 4 wraps to 2
        {UINT32_MAX - 1, UINT32_MAX - 1, 0, 0}, {UINT32_MAX - 1, 2, 5, 1}, {UINT32_MAX - 1, 3, 5, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(control::BackgroundAt(c.start, c.position, c.row), c.background)
            << "start " << c.start << " position " << c.position << " row " << c.row;
    }
}

TEST(TimelineTables, OverlayWindowsRelativeToTheStart) {
    struct Case {
        uint32_t start, position;
        int overlay;  // index, -1: none
    };
    const Case cases[] = {
        {0, 0, 0},   {0, 1, 0},   {0, 2, 1},   {0, 3, 1},   {0, 4, 2},  {0, 7, 2},  {0, 8, 3},
        {0, 11, 3},  {0, 12, 4},  {0, 15, 4},  {0, 16, -1}, {0, 30, -1},
        {5, 0, 0},   {5, 6, 0},   {5, 7, 1},   {5, 20, 4},  {5, 21, -1},  // below start + 2, even below start
    };
    for (const Case& c : cases) {
        const control::OverlayWindow* window = control::OverlayWindowAt(c.start, c.position);
        EXPECT_EQ(window ? window->overlay : -1, c.overlay) << "start " << c.start << " position " << c.position;
    }
}

TEST(TimelineTables, OverlayPaths) {
    // With T = 0 every overlay sits at its offset plus the cosine amplitude.
    const int at_zero[5][2] = {{25, 130}, {175, 80}, {15, 19}, {182, 135}, {192, 155}};
    for (int k = 0; k < 5; ++k) {
        const control::OverlayWindow& w = control::OVERLAY_WINDOWS[static_cast<size_t>(k)];
        EXPECT_EQ(control::OverlayX(w, 0), at_zero[k][0]) << "overlay " << k + 1;
        EXPECT_EQ(control::OverlayY(w, 0), at_zero[k][1]) << "overlay " << k + 1;
    }
    const control::OverlayWindow& koodi = control::OVERLAY_WINDOWS[0];
    const control::OverlayWindow& mika = control::OVERLAY_WINDOWS[2];
    const control::OverlayWindow& miksi = control::OVERLAY_WINDOWS[3];
    // Known places, offset + trunc(amplitude * cos or sin(degrees)) with the
    // degrees T / 7 (whole) or scale * T in single precision: koodi x 15 + 10
    // cos(T / 7), y 130 + 8 sin(T); mika x 10 + 5 cos(1.2 T), y 19 + 18
    // sin(0.8 T); miksi x 170 + 12 cos(0.2 T), y 135 + 4 sin(1.1 T).
    struct Known {
        uint32_t t;
        int koodi_x, koodi_y, mika_x, mika_y, miksi_x, miksi_y;
    };
    const Known known[] = {
        {1u, 25, 130, 14, 19, 181, 135},    {6u, 25, 130, 14, 20, 181, 135},
        {7u, 24, 130, 14, 20, 181, 135},    {90u, 24, 137, 9, 36, 181, 138},
        {629u, 15, 123, 14, 29, 163, 134},  {630u, 15, 123, 14, 29, 163, 134},
        {1000u, 8, 123, 8, 36, 159, 136},   {25199u, 24, 130, 14, 19, 181, 135},
        {4000000000u, 7, 123, 14, 7, 172, 137},
    };
    for (const Known& k : known) {
        EXPECT_EQ(control::OverlayX(koodi, k.t), k.koodi_x) << k.t;
        EXPECT_EQ(control::OverlayY(koodi, k.t), k.koodi_y) << k.t;
        EXPECT_EQ(control::OverlayX(mika, k.t), k.mika_x) << k.t;
        EXPECT_EQ(control::OverlayY(mika, k.t), k.mika_y) << k.t;
        EXPECT_EQ(control::OverlayX(miksi, k.t), k.miksi_x) << k.t;
        EXPECT_EQ(control::OverlayY(miksi, k.t), k.miksi_y) << k.t;
    }
    // T / 7 is an integer division: ticks 0 to 6 give the same column.
    EXPECT_EQ(control::OverlayX(koodi, 6), 25);
    // Truncation toward zero: 270 degrees in single-precision radians is not
    // exactly 3/2 pi, so 8 sin gives -7.99999... and the row is 130 - 7;
    // 8 sin(200 deg) = -2.7 gives -2.
    EXPECT_EQ(control::OverlayY(koodi, 270), 123);
    EXPECT_EQ(control::OverlayY(koodi, 200), 128);
}

TEST(TimelineTables, AnglesWrapToZero) {
    EXPECT_EQ(control::AdvanceAngle(0, 3), 3);
    EXPECT_EQ(control::AdvanceAngle(356, 3), 359);
    EXPECT_EQ(control::AdvanceAngle(357, 3), 0);
    EXPECT_EQ(control::AdvanceAngle(358, 3), 0);  // 361 becomes 0, not 1
    EXPECT_EQ(control::AdvanceAngle(358, 2), 0);
    EXPECT_EQ(control::AdvanceAngle(357, 2), 359);
    // A whole run of z steps: 0, 2, ..., 358, 0.
    int32_t z = 0;
    for (int i = 0; i < 180; ++i) z = control::AdvanceAngle(z, control::ANGLE_Z_STEP);
    EXPECT_EQ(z, 0);
}

}  // namespace
