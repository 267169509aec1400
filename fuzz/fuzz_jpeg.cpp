// Fuzz target for the JPEG decoder: the input is written to a file in the
// current folder and decoded; a refusal comes back as a value. The decoder must refuse or
// decode every input without
// reading or writing out of bounds and without looping for ever. Replayed
// over tests/data/jpeg when built without libFuzzer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "images/jpeg_stream.h"
#include "images/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A short name, in memory (/dev/shm) where there is such a folder, else
    // in the current one: the decoder takes names of at most 79 characters,
    // which a long TMPDIR would pass.
    static const std::string path = [] {
        struct stat info {};
        const bool shm = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0;
        return std::string(shm ? "/dev/shm/" : "") + "fuzz_jpeg_" + std::to_string(getpid()) + ".jpg";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    images::ResetJpeg();
    const images::JpegSink quiet;  // notices and progress marks go nowhere
    const images::JpegRead read = images::jpeg_read32(path.c_str(), quiet);
    if (read.picture) {
        uint32_t sum = 0;
        for (int i = 0; i < read.picture->width * read.picture->height; ++i) sum += read.picture->pixels_view[i];
        volatile uint32_t sink = sum;
        (void)sink;
        images::FreePicture(read.picture);
    } else if (read.refusal.text.rfind("Error opening jpeg: ", 0) != 0 || read.refusal.exit_code != 1) {
        std::abort();  // every refusal is the decoder's own text
    }
    std::remove(path.c_str());
    return 0;
}
