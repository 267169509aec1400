// The pump: everything the host needs done from the main thread while the
// program runs, done without waiting -- bytes on standard input into the key
// buffer, a pending Ctrl+C or SIGTERM (which quits with 1), and the monitor
// (window events, refresh, due screenshots). The keyboard runs it whenever
// the program looks at the keys, the sound kit at every play-status read.
#pragma once

namespace platform {

void ServicePlatform();

// The monitor's part of the pump (window events, refresh, due screenshots),
// run after the console's at every ServicePlatform. The monitor registers
// itself, as it does with the video BIOS for mode changes.
void SetPumpListener(void (*listener)());

// The monitor's part alone: while the show is paused only the window, where
// the Pause key comes from, is looked at.
void ServiceMonitor();

}  // namespace platform
