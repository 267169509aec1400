// The fast forms against the plain ones: every kept file, the shipped
// backgrounds, generated files of each sampling and damaged copies decode
// to the same text, exit code and pixels either way. Then what the fast
// scan adds: MCUs outside the frame skip the transform, and the sink can
// stop a file between two MCUs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/show.h"
#include "images/jpeg_entropy.h"
#include "images/jpeg_stream.h"
#include "base/cpu.h"
#include "jpeg_fixture.h"
#include "scratch.h"

namespace {

using jpegtest::Bytes;

struct Outcome {
    int exit_code = -1;
    std::string output;
    std::vector<uint32_t> pixels;  // empty without a picture
};

Outcome DecodeWith(const std::string& path, bool plain, bool keep_state) {
    images::jpeg_plain_decode = plain;
    jpegtest::DecodeResult result = jpegtest::DecodePath(path, keep_state);
    images::jpeg_plain_decode = false;
    Outcome outcome{result.exit_code, result.output, {}};
    if (result.picture) outcome.pixels.assign(result.picture->pixels, result.picture->pixels + 320 * 200);
    return outcome;
}

// Both forms on the files in order, each run carrying the decoder's tables
// from file to file as the show does.
void ExpectSameBothWays(const std::vector<std::string>& paths) {
    std::vector<Outcome> plain, fast;
    for (size_t i = 0; i < paths.size(); ++i) plain.push_back(DecodeWith(paths[i], true, i > 0));
    for (size_t i = 0; i < paths.size(); ++i) fast.push_back(DecodeWith(paths[i], false, i > 0));
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(fast[i].exit_code, plain[i].exit_code);
        EXPECT_EQ(fast[i].output, plain[i].output);
        ASSERT_EQ(fast[i].pixels.size(), plain[i].pixels.size());
        for (size_t p = 0; p < plain[i].pixels.size(); ++p) {
            ASSERT_EQ(fast[i].pixels[p], plain[i].pixels[p]) << "pixel " << p % 320 << "," << p / 320;
        }
    }
}

std::string Kept(const std::string& path, const Bytes& bytes) {
    scratch::WriteBytes(path, bytes);
    return path;
}

// The fast form in each processor-specific build there is here, and in the
// build without any.
TEST(JpegFastForm, ShippedBackgroundsAsThePlainForm) {
    std::vector<std::string> paths;
    for (const char* name : control::BACKGROUND_FILES) paths.push_back(std::string(AFTERIMAGE_SOURCE_DIR) + "/data/" + name);
    for (const int limit : {platform::SIMD_AVX512, platform::SIMD_AVX2, platform::SIMD_PLAIN}) {
        SCOPED_TRACE("builds up to " + std::to_string(limit));
        platform::simd_limit = limit;
        ExpectSameBothWays(paths);
    }
    platform::simd_limit = platform::SIMD_AVX512;
}

TEST(JpegFastForm, KeptFilesAsThePlainForm) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(AFTERIMAGE_TEST_DATA) + "/jpeg")) {
        if (entry.path().extension() == ".jpg") paths.push_back(entry.path().string());
    }
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) ExpectSameBothWays({path});
}

TEST(JpegFastForm, GeneratedFilesOfEachSamplingAsThePlainForm) {
    struct Sampling {
        int h, v;
    };
    struct Size {
        int width, height;
    };
    for (const Sampling sampling : {Sampling{2, 2}, Sampling{2, 1}, Sampling{1, 1}}) {
        for (const int quality : {5, 50, 95, 100}) {
            for (const Size size : {Size{320, 200}, Size{300, 190}, Size{17, 9}}) {
                const auto pixels = jpegtest::TestPicture(size.width, size.height, static_cast<uint32_t>(quality));
                const Bytes file =
                    jpegtest::LibjpegEncode(size.width, size.height, pixels, quality, sampling.h, sampling.v);
                const std::string path = Kept(jpegtest::TempPath("gen.jpg"), file);
                SCOPED_TRACE(std::to_string(sampling.h) + "x" + std::to_string(sampling.v) + " q" +
                             std::to_string(quality) + " " + std::to_string(size.width));
                ExpectSameBothWays({path});
                platform::simd_limit = platform::SIMD_PLAIN;  // the fast form without AVX2
                ExpectSameBothWays({path});
                platform::simd_limit = platform::SIMD_AVX512;
                std::filesystem::remove(path);
            }
        }
    }
}

// Damaged copies: bytes changed, markers put into the data, the file cut
// short, at places spread over header and scan. Whatever each form makes
// of them -- a refusal at some bit, a notice, a picture -- the other makes
// the same.
TEST(JpegFastForm, DamagedFilesAsThePlainForm) {
    const auto pixels = jpegtest::TestPicture(48, 32, 7);
    const Bytes originals[] = {jpegtest::LibjpegEncode(48, 32, pixels, 75, 2, 2),
                               jpegtest::LibjpegEncode(48, 32, pixels, 30, 1, 1)};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const uint8_t markers[] = {0x00, 0xD9, 0xD0, 0xFF, 0xD8, 0xC4};
    for (const Bytes& original : originals) {
        for (int mutant = 0; mutant < 60; ++mutant) {
            Bytes bytes = original;
            const size_t at = next() % bytes.size();
            switch (mutant % 4) {
            case 0: bytes[at] = static_cast<uint8_t>(next()); break;
            case 1: bytes[at] = 0xFF; if (at + 1 < bytes.size()) bytes[at + 1] = markers[next() % 6]; break;
            case 2: bytes.resize(at); break;
            case 3: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
            }
            SCOPED_TRACE("mutant " + std::to_string(mutant) + " at " + std::to_string(at));
            const std::string path = Kept(jpegtest::TempPath("damaged.jpg"), bytes);
            ExpectSameBothWays({path});
            std::filesystem::remove(path);
        }
    }
}

// A well-formed picture whose scan data runs on for a mebibyte past its
// last MCU (zero bytes: short codes, over and over) before the end marker.
TEST(JpegFastForm, LongScanSkipsTheTransformOutsideTheFrame) {
    const auto pixels = jpegtest::TestPicture(320, 200, 3);
    const Bytes file = jpegtest::LibjpegEncode(320, 200, pixels, 75, 2, 2);
    Bytes long_file(file.begin(), file.end() - 2);
    long_file.resize(long_file.size() + (1u << 20), 0x00);
    long_file.push_back(0xFF);
    long_file.push_back(0xD9);

    const Outcome normal = DecodeWith(Kept(jpegtest::TempPath("short.jpg"), file), false, false);
    const Outcome long_scan = DecodeWith(Kept(jpegtest::TempPath("long.jpg"), long_file), false, false);
    ASSERT_EQ(long_scan.exit_code, -1) << long_scan.output;
    EXPECT_EQ(long_scan.pixels, normal.pixels);
    const int32_t mcus = images::jpeg_state.mcu_index;
    EXPECT_GT(mcus, 10000);
    // 20 x 13 MCUs of six blocks each inside the frame; none after them.
    EXPECT_EQ(images::jpeg_state.blocks_transformed, 260u * 6);
    // Still a progress mark after every 64 MCUs started.
    std::string marks;
    for (int i = 0; i < mcus / 64; ++i) marks += "\u25A0";
    EXPECT_EQ(long_scan.output, marks);
}

TEST(JpegFastForm, SinkStopsTheFileBetweenMcus) {
    const auto pixels = jpegtest::TestPicture(320, 200, 4);
    const std::string path =
        Kept(jpegtest::TempPath("stop.jpg"), jpegtest::LibjpegEncode(320, 200, pixels, 75, 2, 2));
    images::ResetJpeg();
    int asked = 0;
    images::JpegSink sink;
    sink.context = &asked;
    sink.stop = [](void* count) { return ++*static_cast<int*>(count) == 3; };
    const jpegtest::InFolder folder(path);  // a plain name, whatever TMPDIR is
    const images::JpegRead read = images::jpeg_read32(folder.name(), sink);
    EXPECT_TRUE(read.stopped);
    EXPECT_EQ(read.picture, nullptr);
    EXPECT_EQ(read.refusal.text, "");
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(images::jpeg_state.mcu_index, 3);  // asked after each MCU
    EXPECT_FALSE(images::jpeg_state.file_open);
    EXPECT_EQ(images::jpeg_state.picture, nullptr);
}

}  // namespace
