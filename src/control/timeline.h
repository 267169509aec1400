// The show: one iteration per frame, every layer chosen from the music's
// order-list position and row. The scene tables (control/show.h) are
// constant data read by the small pure functions below, which tests call
// without running a show.
#pragma once

#include <cstdint>

#include "control/show.h"

namespace control {

// Runs the frame loop until the music reaches the start position plus 28,
// then shows the final picture until plus 29 (or until the music wraps back
// below where the final picture began) and returns. A key press ends the
// program through EndDemo.
void RunTimeline();

// Rotation steps in degrees per frame.
constexpr int32_t ANGLE_X_STEP = 3;
constexpr int32_t ANGLE_Y_STEP = 3;
constexpr int32_t ANGLE_Z_STEP = 2;

// angle + step, where a result above 359 becomes 0 (357 + 3 gives 0).
constexpr int32_t AdvanceAngle(int32_t angle, int32_t step) {
    const int32_t next = angle + step;
    return next > 359 ? 0 : next;
}

// The window holding position, or null.
const ObjectWindow* ObjectWindowAt(uint32_t position);

// The background index to copy at (position, row), or -1 for none.
int32_t BackgroundAt(uint32_t start_pos, uint32_t position, uint32_t row);

// The scene holding position: a background switch's from its offset on, the
// final picture from END_OFFSET on; null before the start.
const char* SceneAt(uint32_t start_pos, uint32_t position);

// The overlay window holding position, or null.
const OverlayWindow* OverlayWindowAt(uint32_t start_pos, uint32_t position);

// The overlay's column and row for tick count ticks.
int32_t OverlayX(const OverlayWindow& window, uint32_t ticks);
int32_t OverlayY(const OverlayWindow& window, uint32_t ticks);

// True in the warp stretch.
constexpr bool WarpAt(uint32_t position) { return position >= WARP_FIRST && position <= WARP_LAST; }

}  // namespace control
