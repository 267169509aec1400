// The program's command line: parses argv into the emulated PC's settings
// (base/options.h), prints the usage and refuses what cannot be parsed.
#pragma once

#include <string>

#include "base/options.h"

namespace platform {

// Parses argv into options. --help prints the usage on standard output and
// quits with 0; an unknown option or a value that cannot be parsed prints a
// message and the usage on standard error and quits with 2.
void ParseOptions(int argc, char** argv);

// Refuses the command line as ParseOptions does: "afterimage: MESSAGE" and
// the usage on standard error, exit code 2. For checks made after parsing.
[[noreturn]] void RefuseOption(const std::string& message);

// The usage text printed by --help and after a bad option.
const char* UsageText();

}  // namespace platform
