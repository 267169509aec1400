// Program entry: sets up the emulated PC from the command line, then runs
// start-up, the show and shutdown. Never returns: EndDemo ends the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "control/demo.h"
#include "control/timeline.h"
#include "engine3d/store.h"
#include "platform/keyboard.h"
#include "platform/monitor.h"
#include "platform/options.h"

namespace {

// Standard input, output and error that were left closed are opened on
// /dev/null before anything else is opened, so that no file the program
// opens later (the WAV output, a data file) takes their place and receives
// the console text or is read as keys.
void OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    platform::ParseOptions(argc, argv);
    platform::KeyboardInit();
    platform::MonitorOpen();

    engine3d::object_count = 0;  // the object store starts empty
    control::StartDemo();
    control::RunTimeline();
    control::EndDemo();
}
