// Direct character output for progress marks.
#include "base/console.h"

#include <cstdio>

namespace platform {

void PutCharDirect(uint8_t c) {
    if (c == 0xFE) {
        std::fputs("\xE2\x96\xA0", stdout);  // U+25A0 BLACK SQUARE
    } else if (c < 0x80) {
        std::fputc(c, stdout);
    } else {
        std::fputc('?', stdout);
    }
    std::fflush(stdout);
}

}  // namespace platform
