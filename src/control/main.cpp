// Program entry: sets up the emulated PC from the command line, then runs
// start-up, the show and shutdown. Never returns: EndDemo ends the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/data_file.h"
#include "base/data_folder.h"
#include "base/output_file.h"
#include "base/quit.h"
#include "capture/capture.h"
#include "control/command_line.h"
#include "control/demo.h"
#include "control/positions.h"
#include "control/show.h"
#include "control/timeline.h"
#include "engine3d/store.h"
#include "host/monitor.h"
#include "pc/keyboard.h"
#include "soundkit/backends.h"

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

// Every file the run will write is checked before anything is opened: none
// may be one of the show's data files (an output opened first would empty
// it before it is read) or another output of the run.
void RefuseOutputsThatMeet() {
    const platform::Options& options = platform::options;
    std::vector<platform::OutputFile> outputs;
    if (options.sound == platform::SoundChoice::Wav) outputs.push_back({options.sound_target, "the WAV file"});
    if (!options.positions_path.empty()) outputs.push_back({options.positions_path, "the positions file"});
    if (!options.status_log.empty()) outputs.push_back({options.status_log, "the status log"});
    if (!options.present_log.empty()) outputs.push_back({options.present_log, "the present log"});
    // The same picture asked for twice is one output.
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        const platform::ScreenshotRequest& shot = options.screenshots[i];
        bool again = false;
        for (size_t j = 0; j < i; ++j) {
            again = again || (options.screenshots[j].tick == shot.tick && options.screenshots[j].path == shot.path);
        }
        if (!again) outputs.push_back({shot.path, "the screenshot"});
    }
    if (!options.chapters_path.empty()) outputs.push_back({options.chapters_path, "the chapters file"});
    if (!options.capture_path.empty()) {
        for (const platform::OutputFile& file : platform::CaptureOutputFiles(options.capture_path)) {
            outputs.push_back(file);
        }
    }
    // The show's files as found in the data folder.
    const int data = platform::DataFolder();
    const std::string folder = data == -1 ? "" : "/proc/self/fd/" + std::to_string(data) + "/";
    std::vector<std::string> inputs;
    for (const char* name : control::SHOW_FILES) inputs.push_back(folder + name);
    if (const std::string clash = platform::OutputClash(outputs, inputs); !clash.empty()) {
        platform::RefuseOption(clash);
    }
    platform::KeepRunFiles(std::move(outputs), std::move(inputs));
}

// --start at or past the order where the show ends would show nothing.
void RefuseStartPastTheEnd() {
    const platform::Options& options = platform::options;
    if (!options.start_given || options.start_order < control::FINAL_OFFSET) return;
    platform::RefuseOption("--start=" + std::to_string(options.start_order) + " is not before the show's end at order " +
                           std::to_string(control::FINAL_OFFSET) + ": the start must be from 0 to " +
                           std::to_string(control::FINAL_OFFSET - 1));
}

void FindTheShow() {
    const std::vector<std::string> names(control::SHOW_FILES.begin(), control::SHOW_FILES.end());
    std::string refusal;
    if (!platform::UseDataFolder(platform::ChooseDataFolder(platform::options.data_dir, std::getenv("AFTERIMAGE_DATA"),
                                                            platform::InstalledDataFolder(), names),
                                 refusal)) {
        platform::RefuseOption(refusal);
    }
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    platform::ParseOptions(argc, argv);
    if (platform::options.list_devices) platform::ListAudioDevices();
    RefuseStartPastTheEnd();
    FindTheShow();
    RefuseOutputsThatMeet();
    platform::CaptureCheck();
    platform::KeyboardInit();
    platform::MonitorOpen();
    if (!platform::options.positions_path.empty()) {
        std::string reason;
        if (!control::OpenPositions(platform::options.positions_path, reason)) {
            std::fprintf(stderr, "afterimage: cannot write %s: %s\n", platform::options.positions_path.c_str(),
                         reason.c_str());
            platform::Quit(1);
        }
    }

    engine3d::object_count = 0;  // the object store starts empty
    control::StartDemo();
    control::RunTimeline();
    control::EndDemo();
}
