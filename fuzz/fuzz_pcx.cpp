// Fuzz target for the PCX reader: the input is the file, read from memory;
// the reader must refuse or decode it without reading or writing out of
// bounds. Replayed over tests/data/pcx when built without libFuzzer.
#include <cstdint>
#include <cstdlib>

#include "base/refusal.h"
#include "images/pcx.h"
#include "images/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Refusal refusal;
    images::Picture* picture = images::pcx_read32_bytes("fuzz.pcx", data, size, refusal);
    if (!picture) {
        // A refusal always says why.
        if (refusal.text.empty()) std::abort();
        return 0;
    }
    // Read every pixel the picture claims, so that a buffer shorter than its
    // size is a sanitizer finding.
    uint32_t sum = 0;
    const size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    for (size_t i = 0; i < count; ++i) sum += picture->pixels_view[i];
    if (picture->palette_view) sum += picture->palette_view[255];
    volatile uint32_t sink = sum;
    (void)sink;
    images::FreePicture(picture);
    return 0;
}
