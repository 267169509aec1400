// The Pause key's state.
#include "host/pause.h"

#include <chrono>
#include <thread>

#include "pc/key_buffer.h"
#include "pc/pump.h"

namespace platform {
namespace {

// Keeps the pause flag: TogglePause flips it and tells the listener, while WaitWhilePaused holds
// its caller in a loop that serves the monitor until the flag is cleared.
bool paused = false;
void (*pause_listener)(bool) = nullptr;

}  // namespace

void TogglePause() {
    paused = !paused;
    if (pause_listener) pause_listener(paused);
}

bool ShowPaused() { return paused; }

void SetPauseListener(void (*listener)(bool paused)) { pause_listener = listener; }

void WaitWhilePaused() {
    while (paused) {
        QuitOnSignal();
        ServiceMonitor();
        // Tested again because ServiceMonitor may just have ended the pause.
        if (paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ResetPause() {
    paused = false;
    pause_listener = nullptr;
}

}  // namespace platform
