// The pump.
#include "pc/pump.h"

#include "pc/key_buffer.h"

namespace platform {
namespace {

// Quits on a pending signal first, then takes input without waiting, then runs the one registered
// listener, if set.
void (*pump_listener)() = nullptr;

}  // namespace

void SetPumpListener(void (*listener)()) { pump_listener = listener; }

void ServiceMonitor() {
    if (pump_listener) pump_listener();
}

void ServicePlatform() {
    QuitOnSignal();
    PollStandardInput(0);
    if (pump_listener) pump_listener();
}

}  // namespace platform
