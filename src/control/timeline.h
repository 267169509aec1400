// The show: one iteration per frame, every layer chosen from the music's
// order-list position and row. The scene tables are constant data read by
// the small pure functions below, which tests call without running a show.
#pragma once

#include <array>
#include <cstdint>

namespace control {

// Runs the frame loop until the music reaches the start position plus 28,
// then shows the final picture until plus 29 (or until the music wraps back
// below where the final picture began) and returns. A key press ends the
// program through EndDemo.
void RunTimeline();

// Positions relative to the start position: the frame loop ends once the
// position reaches START + END_OFFSET; the final picture stays until
// START + FINAL_OFFSET.
constexpr uint32_t END_OFFSET = 28;
constexpr uint32_t FINAL_OFFSET = 29;
constexpr int FINAL_BACKGROUND = 7;  // background 8

// Rotation steps in degrees per frame.
constexpr int32_t ANGLE_X_STEP = 3;
constexpr int32_t ANGLE_Y_STEP = 3;
constexpr int32_t ANGLE_Z_STEP = 2;

// angle + step, where a result above 359 becomes 0 (357 + 3 gives 0).
constexpr int32_t AdvanceAngle(int32_t angle, int32_t step) {
    const int32_t next = angle + step;
    return next > 359 ? 0 : next;
}

// 3D windows, at absolute positions.
struct ObjectWindow {
    uint32_t first, last;  // positions, inclusive
    int32_t object;        // object number in the store
    int32_t tx, ty, tz;    // translation
};
inline constexpr std::array<ObjectWindow, 5> OBJECT_WINDOWS = {{
    {4, 7, 0, 0, 0, 50},        // "poksi.asc"
    {8, 11, 1, -70, 50, 50},    // "torus.asc"
    {12, 15, 2, -60, 35, -50},  // "sphere.asc"
    {16, 23, 4, 0, 0, 50},      // the starfield
    {24, 27, 3, 50, 50, 50},    // "poksi2.asc"
}};

// The window holding position, or null.
const ObjectWindow* ObjectWindowAt(uint32_t position);

// Background switches, at positions relative to the start: while the
// position is START + offset and the row is below row_limit, the background
// is copied into BackFrame every frame.
struct BackgroundSwitch {
    uint32_t offset;
    uint32_t row_limit;
    int32_t background;  // index 0 to 7 (background 1 to 8)
};
inline constexpr std::array<BackgroundSwitch, 7> BACKGROUND_SWITCHES = {{
    {0, 15, 0},
    {4, 14, 1},
    {8, 14, 2},
    {12, 14, 3},
    {16, 14, 4},
    {20, 14, 5},
    {24, 14, 6},
}};

// The background index to copy at (position, row), or -1 for none.
int32_t BackgroundAt(uint32_t start_pos, uint32_t position, uint32_t row);

// One coordinate of an overlay's path: offset + trunc(amplitude * f(deg)),
// f being cos for x and sin for y, deg = T / 7 (unsigned integer division)
// when divide_by_7, else scale * T in double precision.
struct OverlayPath {
    int32_t offset;
    double amplitude;
    bool divide_by_7;
    double scale;
};

// Overlay windows, at positions relative to the start. The first window has
// no lower end: it holds every position below START + 2.
struct OverlayWindow {
    bool from_below;      // true: every position below START + last + 1
    uint32_t first, last;  // offsets, inclusive
    int32_t overlay;       // index 0 to 4 (overlay 1 to 5)
    OverlayPath x, y;
};
inline constexpr std::array<OverlayWindow, 5> OVERLAY_WINDOWS = {{
    {true, 0, 1, 0, {15, 10.0, true, 0.0}, {130, 8.0, false, 1.0}},      // "koodi.pcx"
    {false, 2, 3, 1, {165, 10.0, true, 0.0}, {80, 8.0, false, 1.0}},     // "musa.pcx"
    {false, 4, 7, 2, {10, 5.0, false, 1.2}, {19, 18.0, false, 0.8}},     // "mika.pcx"
    {false, 8, 11, 3, {170, 12.0, false, 0.2}, {135, 4.0, false, 1.1}},  // "miksi.pcx"
    {false, 12, 15, 4, {180, 12.0, false, 0.2}, {155, 4.0, false, 1.1}}, // "missa.pcx"
}};

// The overlay window holding position, or null.
const OverlayWindow* OverlayWindowAt(uint32_t start_pos, uint32_t position);

// The overlay's column and row for tick count ticks.
int32_t OverlayX(const OverlayWindow& window, uint32_t ticks);
int32_t OverlayY(const OverlayWindow& window, uint32_t ticks);

// The warp stretch, at absolute positions, and its arguments.
constexpr uint32_t WARP_FIRST = 16;
constexpr uint32_t WARP_LAST = 23;
constexpr float WARP_AMPLITUDE = 5.0f;
constexpr float WARP_FACTOR = 3.0f;
constexpr bool WarpAt(uint32_t position) { return position >= WARP_FIRST && position <= WARP_LAST; }

}  // namespace control
