// The frame loop. Until the layers land, only the music is followed.
#include "control/timeline.h"

#include "control/demo.h"
#include "platform/keyboard.h"

namespace control {

void RunTimeline() {
    ReadPlayStatus();
    const uint32_t start_pos = play_status.position;
    while (play_status.position < start_pos + 28) {
        if (platform::KeyWaiting()) EndDemo();
        ReadPlayStatus();
    }
    while (play_status.position < start_pos + 29) ReadPlayStatus();
}

}  // namespace control
