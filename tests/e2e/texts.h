// The program's own texts, as the end-to-end tests expect them on standard
// output.
#pragma once

#include <string>

namespace e2e {

// The three banners and the kit's start-up lines, up to the music.
inline const std::string BANNERS =
    "Afterimage\n"
    "(c) 2026 Vexel\n"
    "\n"
    "Released at Lumivaara Winter Gathering, 27-29 March 2026, Kuusilahti\n"
    "\n"
    "For more information:\n"
    "https://afterimage.example.org/\n"
    "vexel@example.org\n"
    "\n"
    "Made in a few hours, once again\n"
    "Initializing MIDAS Digital Audio System\n";

inline const std::string LOADING_MUSIC = "Loading music\n";

// A refused command line: "afterimage: MESSAGE" and this line, nothing else.
inline const std::string TRY_HELP = "Try 'afterimage --help' for more information.\n";
inline bool IsOneLineRefusal(const std::string& err) {
    return err.rfind("afterimage: ", 0) == 0 && err.size() > TRY_HELP.size() &&
           err.compare(err.size() - TRY_HELP.size(), TRY_HELP.size(), TRY_HELP) == 0 &&
           err.find('\n') == err.size() - TRY_HELP.size() - 1;
}

}  // namespace e2e
