// The emulated PC's host services when it runs in a browser or under node
// (the web build only). The backends implement the interfaces of
// host/host.h; the JavaScript side is web/library.js.
//
// Nothing here blocks: where the native backends would sleep or a thread
// would run, these give the browser (or node's event loop) its turn with
// WebYield, which suspends the program and resumes it where it stopped, so
// the show's own loop stays as it is written. Their Make functions are
// declared with the others in host/host.h.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace platform {

// Lets the host run for `ms` milliseconds (0: one turn of its event loop)
// and resumes the program.
void WebYield(int ms);

// A turn for the host if none was given for a refresh period (1/70 s), so
// the page paints, plays and takes key presses however busy the show is.
void WebYieldIfDue();

// Delivers the ticks of the running web clock that are due (the pump).
void WebClockCatchUp();

// The host's time in nanoseconds (the browser's performance clock, node's
// monotonic clock).
int64_t WebNowNs();

// The show's time in nanoseconds: the host's time, except that it stands
// still while the page holds the show paused. The 70 Hz clock and the music
// go by it.
int64_t WebShowNs();

}  // namespace platform
