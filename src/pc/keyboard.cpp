// Looking at the keyboard and waiting for keys, with the pump running.
#include "pc/keyboard.h"

#include <unistd.h>

namespace platform {

bool KeyWaiting() {
    ServicePlatform();
    return KeysBuffered() > 0;
}

int ReadKeyTimeout(int timeout_ms) {
    for (int waited = 0;; waited += 10) {
        ServicePlatform();
        if (KeysBuffered() > 0) return TakeKey();
        if (StandardInputEnded() && !WindowKeySource()) return KEY_NONE;
        if (timeout_ms >= 0 && waited >= timeout_ms) return KEY_NONE;
        // Wait on standard input, but no longer than the monitor's refresh.
        if (!StandardInputEnded()) PollStandardInput(10);
        else usleep(10000);
    }
}

int ReadKey() { return ReadKeyTimeout(-1); }

}  // namespace platform
