// The emulated PC's host services when it runs in a browser or under node
// (the web build only). The backends implement the interfaces of
// platform/host.h; the JavaScript side is web/library.js.
//
// Nothing here blocks: where the native backends would sleep or a thread
// would run, these give the browser (or node's event loop) its turn with
// WebYield, which suspends the program and resumes it where it stopped, so
// the show's own loop stays as it is written.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace platform {

// True in a browser page, false under node.
bool WebInBrowser();

// Lets the host run for `ms` milliseconds (0: one turn of its event loop)
// and resumes the program.
void WebYield(int ms);

// A turn for the host if none was given for a refresh period (1/70 s), so
// the page paints, plays and takes key presses however busy the show is.
void WebYieldIfDue();

// The monitor in a browser: the page's canvas; its key events go to the
// key buffer. `paced`: the machine finishes one frame a pace step, and each
// is drawn (otherwise the canvas is redrawn about 70 times a second).
std::unique_ptr<MonitorOutput> MakeCanvasMonitor(bool paced);

// Web Audio through the page's audio context. While the browser holds the
// context suspended the music goes on silently in real time, and is heard
// from the moment it runs. Null, with the message in `error`, when there is
// no Web Audio.
std::unique_ptr<AudioOutput> MakeWebAudioOutput(int rate, std::string& error);

// The 70 Hz clock on the host's time, without a thread: the ticks that have
// fallen due are delivered at every play-status read and every pump.
// `speed`: frames a second the machine finishes at most (0: unpaced).
std::unique_ptr<FrameClock> MakeWebClock(int speed);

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
