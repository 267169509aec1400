// The program's command line: parses argv into the emulated PC's settings
// (base/options.h), prints the usage and refuses what cannot be parsed.
#pragma once

#include <string>
#include <string_view>

#include "base/options.h"

namespace platform {

// Parses argv into options. Every option that takes a value takes it as
// --option=VALUE or as --option VALUE; "--" ends the options. --help prints
// the usage and --version the versions on standard output and quit with 0;
// an unknown option or a value that cannot be parsed prints one line naming
// it and a pointer to --help on standard error and quits with 2.
void ParseOptions(int argc, char** argv);

// True for an option (--name) that takes a value.
bool TakesValue(std::string_view option);

// Refuses the command line as ParseOptions does: "afterimage: MESSAGE" and
// "Try 'afterimage --help' for more information." on standard error, exit
// code 2. For checks made after parsing.
[[noreturn]] void RefuseOption(const std::string& message);

// The usage text printed by --help and after a bad option.
const char* UsageText();

}  // namespace platform
