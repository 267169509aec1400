// Fuzz target for the JPEG decoder: the input is written to a file and
// decoded with the exit path throwing, so a refusal ends the run instead of
// the process. The decoder must refuse or decode every input without
// reading or writing out of bounds and without looping for ever. Replayed
// over tests/data/jpeg when built without libFuzzer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "images/jpeg_stream.h"
#include "images/picture.h"
#include "platform/quit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base ? base : "/tmp") + "/fuzz_jpeg_" + std::to_string(getpid()) + ".jpg";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    platform::SetQuitThrows(true);
    images::ResetJpeg();
    try {
        images::Picture* picture = images::jpeg_read32(path.c_str());
        if (picture) {
            uint32_t sum = 0;
            for (int i = 0; i < picture->width * picture->height; ++i) sum += picture->pixels_view[i];
            volatile uint32_t sink = sum;
            (void)sink;
            images::FreePicture(picture);
        }
    } catch (const platform::QuitRequest&) {
        // refused: the decoder has closed the file and released the picture
    }
    std::remove(path.c_str());
    return 0;
}
