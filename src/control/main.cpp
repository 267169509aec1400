// Program entry: sets up the emulated PC from the command line, then runs
// start-up, the show and shutdown. Never returns: EndDemo ends the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/quit.h"
#include "capture/capture.h"
#include "control/command_line.h"
#include "control/demo.h"
#include "control/positions.h"
#include "control/show.h"
#include "control/timeline.h"
#include "engine3d/store.h"
#include "base/data_file.h"
#include "base/data_folder.h"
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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `path` names one of the show's data files in the data folder:
// by its name in that folder (however the folder is spelt, and whether or not
// the file is there), or as the same file through a link.
bool NamesShowFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int data = platform::DataFolder() == -1 ? AT_FDCWD : platform::DataFolder();
    struct stat here, there, target, file;
    const bool in_data_folder =
        fstatat(data, ".", &here, 0) == 0 && stat(folder.c_str(), &there) == 0 && SameFile(here, there);
    const bool exists = stat(path.c_str(), &target) == 0;
    for (const char* show_file : control::SHOW_FILES) {
        if (in_data_folder && name == show_file) return true;
        if (exists && fstatat(data, show_file, &file, 0) == 0 && SameFile(file, target)) return true;
    }
    return false;
}

// The WAV output is created before the data files are read: it must not be
// one of them.
void RefuseWavOntoShowFile() {
    const platform::Options& options = platform::options;
    if (options.sound == platform::SoundChoice::Wav && NamesShowFile(options.sound_target)) {
        platform::RefuseOption("the WAV file " + options.sound_target + " is one of the show's data files");
    }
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
    RefuseWavOntoShowFile();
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
