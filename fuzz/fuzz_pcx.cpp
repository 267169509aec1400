// Fuzz target for the PCX reader: the input is written to a file and read
// back; the reader must refuse or decode it without reading or writing out
// of bounds. Replayed over tests/data/pcx when built without libFuzzer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "images/pcx.h"
#include "images/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base ? base : "/tmp") + "/fuzz_pcx_" + std::to_string(getpid()) + ".pcx";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    images::Picture* picture = images::pcx_read32(path.c_str());
    if (picture) {
        // Read every pixel the picture claims, so that a buffer shorter than
        // its size is a sanitizer finding.
        uint32_t sum = 0;
        const size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
        for (size_t i = 0; i < count; ++i) sum += picture->pixels_view[i];
        if (picture->palette_view) sum += picture->palette_view[255];
        volatile uint32_t sink = sum;
        (void)sink;
        images::FreePicture(picture);
    }
    std::remove(path.c_str());
    return 0;
}
