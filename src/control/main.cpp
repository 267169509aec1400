// Program entry: sets up the emulated PC from the command line, then runs
// start-up, the show and shutdown. Never returns: EndDemo ends the process.
#include "control/demo.h"
#include "control/timeline.h"
#include "engine3d/store.h"
#include "platform/keyboard.h"
#include "platform/monitor.h"
#include "platform/options.h"

int main(int argc, char** argv) {
    platform::ParseOptions(argc, argv);
    platform::KeyboardInit();
    platform::MonitorOpen();

    engine3d::object_count = 0;  // the object store starts empty
    control::StartDemo();
    control::RunTimeline();
    control::EndDemo();
}
