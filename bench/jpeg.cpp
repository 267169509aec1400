// Decode of one 320x200 4:2:0 background: our decoder (direct double-sum
// inverse transform, bit-by-bit code search) next to libjpeg-turbo's float
// and default decodes of the same file, all read from disk.
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "images/jpeg_stream.h"
#include "images/picture.h"
#include "lib/jpeg_writer.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;

// The generated file, removed when the program ends.
struct TempFile {
    std::string path;
    ~TempFile() { std::filesystem::remove(path); }
};

const std::string& BenchFile() {
    static const TempFile temp{[] {
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                const uint32_t r = static_cast<uint32_t>(x * 255 / (WIDTH - 1));
                const uint32_t g = static_cast<uint32_t>(y * 255 / (HEIGHT - 1));
                const uint32_t b = static_cast<uint32_t>(((x / 20 + y / 20) % 2) ? 220 : 30);
                pixels[y * WIDTH + x] = r << 16 | g << 8 | b;
            }
        }
        const std::vector<uint8_t> bytes = tools::JpegEncode(WIDTH, HEIGHT, pixels, 90);
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("afterimage_bench_" + std::to_string(getpid()) + ".jpg"))
                                     .string();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return file;
    }()};
    return temp.path;
}

void BM_JpegRead32(benchmark::State& state) {
    const std::string& file = BenchFile();
    // The progress marks go nowhere: a sink with no members.
    const images::JpegSink quiet;
    for (auto _ : state) {
        images::Picture* picture = images::jpeg_read32(file.c_str(), quiet).picture;
        benchmark::DoNotOptimize(picture->pixels[0]);
        images::FreePicture(picture);
    }
}
BENCHMARK(BM_JpegRead32)->Unit(benchmark::kMillisecond);

void LibjpegDecode(const std::string& file, J_DCT_METHOD method, bool fancy) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.dct_method = method;
    info.do_fancy_upsampling = fancy ? TRUE : FALSE;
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

void BM_LibjpegFloatNoFancy(benchmark::State& state) {
    for (auto _ : state) LibjpegDecode(BenchFile(), JDCT_FLOAT, false);
}
BENCHMARK(BM_LibjpegFloatNoFancy)->Unit(benchmark::kMillisecond);

void BM_LibjpegDefault(benchmark::State& state) {
    for (auto _ : state) LibjpegDecode(BenchFile(), JDCT_ISLOW, true);
}
BENCHMARK(BM_LibjpegDefault)->Unit(benchmark::kMillisecond);

}  // namespace
