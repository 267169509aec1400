// Console output helpers. Program texts go to standard output with printf as
// written; this unit adds the one direct-character output the image loader
// uses for its progress mark, translating the PC character set's block
// character 0xFE to "■" for a UTF-8 terminal.
#pragma once

#include <cstdint>

namespace platform {

// Writes one character of the PC character set directly to standard output.
// Bytes below 0x80 pass unchanged; 0xFE becomes U+25A0 "■".
void PutCharDirect(uint8_t c);

}  // namespace platform
