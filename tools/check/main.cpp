// afterimage-check [DIR]: checks a data folder (the current directory by
// default) for the show; exit code 0 only when the show will run.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/quit.h"
#include "check/data_check.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::printf("usage: afterimage-check [DIR]\n"
                    "Checks the show's 18 data files in DIR (default: the current directory)\n"
                    "and says, file by file, what the program would refuse.\n"
                    "Exit code 0 when the show will run, 1 when it will not.\n");
        platform::Quit(argc > 2 ? 2 : 0);
    }
    const std::string dir = argc == 2 ? argv[1] : ".";
    const bool runs = check::PrintReport(dir, check::CheckFolder(dir));
    platform::Quit(runs ? 0 : 1);
}
