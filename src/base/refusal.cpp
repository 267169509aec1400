/*
 * Prints a refusal, then leaves the shutdown hooks and flushing to Quit.
 */
#include "base/refusal.h"

#include <cstdio>

#include "base/quit.h"

namespace platform {

void QuitWith(const Refusal& refusal) {
    std::FILE* stream = refusal.stream == Stream::Err ? stderr : stdout;
    std::fputs(refusal.text.c_str(), stream);
    // Quit replaces code 1 with SetShowEndCode's value.
    Quit(refusal.exit_code);
}

}  // namespace platform
