// The show: one iteration per frame, every layer chosen from the music's
// order-list position and row.
#pragma once

namespace control {

// Runs the frame loop until the music reaches the start position plus 28,
// then shows the final picture until plus 29 and returns. A key press ends
// the program through EndDemo.
void RunTimeline();

}  // namespace control
