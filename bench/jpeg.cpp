// Decode of the eight shipped backgrounds, data/1.jpg to data/8.jpg, each
// read from disk as the show reads it: our decoder (the fast form the show
// uses, and the plain form, the formulas as written, as the reference for
// the speed-up) next to libjpeg-turbo's default decode of the same files in
// the same run. BM_BackgroundsAgainstLibjpeg times both in turn and reports
// the ratio. BM_LongScan decodes a file whose scan runs on far beyond its
// last MCU, at the reader's size limit.
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "control/show.h"
#include "images/jpeg_entropy.h"
#include "images/jpeg_stream.h"
#include "images/picture.h"
#include "lib/jpeg_writer.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;

// Runs with the data folder as the current directory, as the show does.
struct InDataFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    InDataFolder() { std::filesystem::current_path(std::string(AFTERIMAGE_SOURCE_DIR) + "/data"); }
    ~InDataFolder() { std::filesystem::current_path(saved); }
};

const images::JpegSink QUIET;  // progress marks go nowhere

// The eight in the show's order, the decoder's tables carried from file to
// file as in the show.
void DecodeOurs(bool plain) {
    images::ResetJpeg();
    images::jpeg_plain_decode = plain;
    for (const char* name : control::BACKGROUND_FILES) {
        images::Picture* picture = images::jpeg_read32(name, QUIET).picture;
        if (!picture) std::abort();
        benchmark::DoNotOptimize(picture->pixels[0]);
        images::FreePicture(picture);
    }
    images::jpeg_plain_decode = false;
}

void DecodeLibjpeg(const char* name) {
    std::FILE* in = std::fopen(name, "rb");
    if (!in) std::abort();
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint32_t> pixels(WIDTH * HEIGHT);
    std::vector<uint8_t> row(info.output_width * 3);
    while (info.output_scanline < info.output_height) {
        const unsigned y = info.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (unsigned x = 0; x < info.output_width; ++x)
            pixels[y * WIDTH + x] = uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    benchmark::DoNotOptimize(pixels.data());
}

void DecodeLibjpegAll() {
    for (const char* name : control::BACKGROUND_FILES) DecodeLibjpeg(name);
}

void BM_Backgrounds(benchmark::State& state) {
    const InDataFolder folder;
    for (auto _ : state) DecodeOurs(false);
}
BENCHMARK(BM_Backgrounds)->Unit(benchmark::kMillisecond);

void BM_BackgroundsPlainForm(benchmark::State& state) {
    const InDataFolder folder;
    for (auto _ : state) DecodeOurs(true);
}
BENCHMARK(BM_BackgroundsPlainForm)->Unit(benchmark::kMillisecond);

void BM_BackgroundsLibjpeg(benchmark::State& state) {
    const InDataFolder folder;
    for (auto _ : state) DecodeLibjpegAll();
}
BENCHMARK(BM_BackgroundsLibjpeg)->Unit(benchmark::kMillisecond);

// This thread's processor time in milliseconds: unlike the wall clock, not
// stretched when a busy machine runs something else in between.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both decoders in turn, so a busy machine slows them alike; the counters
// give each one's processor time for the eight files and ours over
// libjpeg-turbo's.
void BM_BackgroundsAgainstLibjpeg(benchmark::State& state) {
    const InDataFolder folder;
    double ours = 0.0;
    double theirs = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        DecodeOurs(false);
        const double t1 = ThreadCpuMs();
        DecodeLibjpegAll();
        const double t2 = ThreadCpuMs();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["libjpeg_ms"] = theirs / n;
    state.counters["ours_over_libjpeg"] = ours / theirs;
}
BENCHMARK(BM_BackgroundsAgainstLibjpeg)->Unit(benchmark::kMillisecond);

// A 320x200 picture followed by scan data up to the size limit: every MCU
// after the last one is decoded without the transform.
void BM_LongScan(benchmark::State& state) {
    std::vector<uint32_t> pixels(WIDTH * HEIGHT, 0x00406080);
    std::vector<uint8_t> bytes = tools::JpegEncode(WIDTH, HEIGHT, pixels, 75);
    const std::vector<uint8_t> end(bytes.end() - 2, bytes.end());  // EOI
    bytes.resize(bytes.size() - 2);
    // 0x00 bits decode as short codes of the standard tables, over and over.
    bytes.resize(platform::MAX_JPEG_BYTES - 2, 0x00);
    bytes.insert(bytes.end(), end.begin(), end.end());
    // Read by its plain name from inside the temporary folder: the decoder
    // takes names of at most 79 characters, which a long TMPDIR would pass.
    const std::string name = "afterimage_long_" + std::to_string(getpid()) + ".jpg";
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(path.parent_path());
    for (auto _ : state) {
        images::ResetJpeg();
        images::JpegRead read = images::jpeg_read32(name.c_str(), QUIET);
        if (!read.picture) std::abort();
        images::FreePicture(read.picture);
    }
    state.counters["mcus"] = images::jpeg_state.mcu_index;
    std::filesystem::current_path(saved);
    std::filesystem::remove(path);
}
BENCHMARK(BM_LongScan)->Unit(benchmark::kMillisecond);

}  // namespace
