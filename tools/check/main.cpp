// afterimage-check [DIR]: checks a data folder for the show: DIR, or the
// folder the program would read its files from (see --help); exit code 0
// only when the show will run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/quit.h"
#include "check/data_check.h"
#include "base/data_folder.h"

namespace {

// Walks the arguments once into at most one folder name, answering help and version as soon as it
// meets them and sending a bad command line through Refuse. With no name given, it asks the base
// library to choose the folder. It then proves the folder can be opened, hands the name to the
// check library, and turns the result of PrintReport into the exit code. The steps rely on
// platform::Quit not returning.
constexpr const char* USAGE =
    "Usage: afterimage-check [DIR]\n"
    "Checks the show's 18 data files in DIR and says, file by file, what the\n"
    "program would refuse. Without DIR the folder checked is the one afterimage\n"
    "would read: $AFTERIMAGE_DATA, else the current directory when it holds any\n"
    "of the files, else the installed folder (../share/afterimage beside the\n"
    "program's own folder).\n"
    "\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit codes: 0 when the show will run, 1 when it will not (or the folder\n"
    "cannot be opened), 2 after a bad command line.\n";

// Reports a bad command line on stderr, apart from the report on stdout, and ends with code 2.
[[noreturn]] void Refuse(const std::string& message) {
    std::fprintf(stderr, "afterimage-check: %s\nTry 'afterimage-check --help' for more information.\n",
                 message.c_str());
    platform::Quit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" a name beginning with a dash is taken as the folder, so "-- -data" checks
        // "-data". A second "--" is then a folder name too.
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && (arg == "--help" || arg == "-h")) {
            std::fputs(USAGE, stdout);
            platform::Quit(0);
        } else if (!options_ended && arg == "--version") {
            std::printf("afterimage-check %s\n", AFTERIMAGE_VERSION);
            platform::Quit(0);
        } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
            // Cuts the text at '=', so "--depth=3" is reported as "--depth". A lone "-" is too
            // short for this branch and counts as a folder name.
            Refuse("unknown option '" + std::string(arg.substr(0, arg.find('='))) + "'");
        } else if (!dir.empty()) {
            Refuse("unexpected argument '" + std::string(arg) + "' (one folder at most)");
        } else if (arg.empty()) {
            // An empty dir means no folder was given, so an empty argument must be refused here or
            // it would silently select the default folder.
            Refuse("the folder's name is empty");
        } else {
            dir = arg;
        }
    }
    if (dir.empty()) {
        const std::vector<std::string>& names = check::ShowFiles();
        dir = platform::ChooseDataFolder("", std::getenv("AFTERIMAGE_DATA"), platform::InstalledDataFolder(), names)
                  .path;
    }
    // Opened just to test access: O_DIRECTORY makes a plain file fail here as well, with errno
    // giving the reason.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("afterimage-check: cannot open the folder %s: %s\n", dir.c_str(), std::strerror(errno));
        platform::Quit(1);
    }
    ::close(fd);
    const bool runs = check::PrintReport(dir, check::CheckFolder(dir));
    platform::Quit(runs ? 0 : 1);
}
