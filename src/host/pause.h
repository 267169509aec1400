// The Pause key, as a PC's froze the screen: the monitor keeps it from the
// program (as it keeps F12) and the show's clock and sound stop together
// until it is pressed again. The machine itself waits at its next
// play-status read, so it composes no frame meanwhile and goes on with the
// very frames an unpaused run has.
#pragma once

namespace platform {

// The key was pressed: paused becomes resumed and resumed paused.
void TogglePause();

bool ShowPaused();

// Who stops and restarts with the pause (the sound kit: its clock and its
// output); told of each change, on the main thread.
void SetPauseListener(void (*listener)(bool paused));

// Returns at once unless the show is paused; else pumps the monitor (where
// the Pause key comes from) until it is resumed.
void WaitWhilePaused();

// Not paused, no listener (for tests).
void ResetPause();

}  // namespace platform
