// The monitor: shows what the emulated video card displays in an SDL window
// (or nothing with --video=none), and takes the requested screenshots.
#pragma once

namespace platform {

// Opens the monitor as the options say. When no window can be opened it
// prints why and quits with 1.
void MonitorOpen();

// Called often from the main thread: handles window events (key presses go
// to the key buffer), refreshes the window about 70 times a second and takes
// the screenshots that are due. Never waits.
void MonitorPump();

// Closes the window. Safe to call when none is open.
void MonitorClose();

}  // namespace platform
