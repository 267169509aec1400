// The pump.
#include "platform/pump.h"

#include "platform/key_buffer.h"
#include "platform/monitor.h"

namespace platform {

void ServicePlatform() {
    // A pending signal quits here, before any input or window work.
    QuitOnSignal();
    PollStandardInput(0);
    MonitorPump();
}

}  // namespace platform
