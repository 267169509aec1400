// A file reader's "no", as a value. Readers never print a refusal or end the
// process: they hand back no result plus a Refusal carrying the exact text
// the program prints for it, the stream it goes on and the exit code the
// program then ends with. Start-up prints it and quits (QuitWith); the data
// check, the tests and the fuzzers look at the value.
#pragma once

#include <string>

namespace platform {

enum class Stream { Out, Err };

struct Refusal {
    std::string text;              // printed as it stands, line end included
    Stream stream = Stream::Out;
    int exit_code = 1;
};

// Prints the refusal's text on its stream and quits with its exit code.
[[noreturn]] void QuitWith(const Refusal& refusal);

}  // namespace platform
