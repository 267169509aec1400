// Headless monitor: nothing to show until the window lands.
#include "platform/monitor.h"

namespace platform {

void MonitorOpen() {}
void MonitorPump() {}
void MonitorClose() {}

}  // namespace platform
