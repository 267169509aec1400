// PCX reader: header fields, the run-length rules, one plane with and without
// a palette, three planes, padding ignored, damaged data and refused files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "images/pcx.h"
#include "images/picture.h"
#include "lib/pcx_writer.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path TempDir() {
    const fs::path dir = scratch::ProcessDir() / "pcx";
    fs::create_directories(dir);
    return dir;
}

fs::path WriteTemp(const std::string& name, const Bytes& bytes) {
    const fs::path path = TempDir() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any reader opens the path. An existing file of the same name is replaced.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// What one read gave: the picture (owned here) and what was printed.
struct Read {
    images::Picture* picture = nullptr;
    std::string out, err;
    // Releasing in the destructor also covers tests that leave early through a failed ASSERT. A
    // refused file leaves the pointer null, which FreePicture accepts. Reads are passed by
    // reference, since a copy would release the same picture twice.
    ~Read() { images::FreePicture(picture); }
    std::vector<uint32_t> Pixels() const {
        // The picture must not be null here, so callers check it with ASSERT_NE first. The cast
        // makes the product a size_t instead of an int.
        return std::vector<uint32_t>(picture->pixels_view, picture->pixels_view + size_t(picture->width) * picture->height);
    }
};

// The refusal's text lands in out or err by its stream; the reader itself
// prints nothing.
void ReadPath(const fs::path& path, Read& r) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    platform::Refusal refusal;
    r.picture = images::pcx_read32(path.c_str(), refusal);
    // Flushing puts any text still held in the stdio buffers into the capture before it is
    // collected.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "") << path;
    // The refusal is looked at only when no picture came back, so out and err both stay empty
    // after a successful read.
    if (!r.picture) (refusal.stream == platform::Stream::Err ? r.err : r.out) = refusal.text;
}

void ReadBytes(const Bytes& bytes, Read& r) { ReadPath(WriteTemp("picture.pcx", bytes), r); }

// A header followed by hand-made image data (and nothing else).
Bytes Handmade(int width, int height, uint8_t planes, uint8_t version, const Bytes& data) {
    // The maxima are inclusive, hence width - 1 and height - 1. No palette is added: a one-plane
    // file of version 5 must carry its 768 palette bytes at the end of data, and most callers use
    // version 3 to avoid that.
    tools::PcxHeader h;
    h.version = version;
    h.xmax = static_cast<uint16_t>(width - 1);
    h.ymax = static_cast<uint16_t>(height - 1);
    h.planes = planes;
    h.bytes_per_line = static_cast<uint16_t>(width);
    const auto head = tools::PcxHeaderBytes(h);
    Bytes file(head.size() + data.size());
    std::copy(head.begin(), head.end(), file.begin());
    std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return file;
}

std::array<uint32_t, 256> TestPalette() {
    std::array<uint32_t, 256> palette{};
    // Red equals the index, so no two entries are alike and a wrong lookup cannot pass unnoticed.
    // Entry 40, for example, is 0x28D718, its blue being 280 reduced to 24.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF);
    return palette;
}

TEST(PcxRead, FullScreenHeaderAndFields) {
    std::vector<uint8_t> indices(320 * 200);
    // Neighbouring indices differ by 1 or 2 modulo 256, so the picture covers all byte values,
    // including those from 0xC0 up that cannot be stored as plain bytes.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 13 / 7);
    const auto palette = TestPalette();
    Read r;
    ReadBytes(tools::PcxEncode8(320, 200, indices, palette), r);
    ASSERT_NE(r.picture, nullptr) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.picture->width, 320);
    EXPECT_EQ(r.picture->height, 200);
    EXPECT_EQ(r.picture->version, 5);
    EXPECT_EQ(r.picture->planes, 1);
    EXPECT_EQ(r.picture->bits_per_pixel, 8);
    EXPECT_EQ(r.picture->pixels_view, r.picture->pixels);
    EXPECT_EQ(r.picture->palette_view, r.picture->palette);
    ASSERT_NE(r.picture->palette, nullptr);
    const auto pixels = r.Pixels();
    for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(pixels[i], palette[indices[i]]) << "pixel " << i;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(r.picture->palette[i], palette[static_cast<size_t>(i)]);
}

TEST(PcxRead, SizeComesFromMinimumAndMaximum) {
    // The code 0xC0 | 60 repeats the value 9 sixty times, exactly filling the 10 x 6 picture that
    // the patched header describes. The line length in the header is still 1, so the size cannot
    // be coming from there.
    Bytes file = Handmade(1, 1, 1, 3, {0xC0 | 60, 9});
    file[4] = 10;   // Xmin 10
    file[8] = 19;   // Xmax 19: width 10
    // Header words are stored low byte first. A minimum of 256 puts its value in the high byte, so
    // a reader that used only the low bytes would compute 5 - 0 + 1 = 6 as well, but the maximum
    // 261 still has to be paired with it correctly.
    file[6] = 0x00; file[7] = 0x01;   // Ymin 256
    file[10] = 0x05; file[11] = 0x01; // Ymax 261: height 6
    Read r;
    ReadBytes(file, r);
    ASSERT_NE(r.picture, nullptr);
    EXPECT_EQ(r.picture->width, 10);
    EXPECT_EQ(r.picture->height, 6);
    EXPECT_EQ(r.Pixels(), std::vector<uint32_t>(60, 9));
}

TEST(PcxRead, RunLengthRules) {
    struct Case {
        const char* what;
        int width, height;
        Bytes data;
        std::vector<uint32_t> want;
    };
    std::vector<uint32_t> long_run(63, 0x2A);
    long_run.push_back(5);
    // A byte of 0xC0 or more is a run code with the count in its low six bits, and anything lower
    // is a pixel itself. In the cut run, 1 fills one of four pixels, 0xC9 asks for nine and gets
    // the remaining three, and the bytes after it are never used.
    const Case cases[] = {
        {"a run of 0 writes nothing and eats its value", 3, 1, {0xC0, 0x77, 1, 2, 3}, {1, 2, 3}},
        {"0xBF is a single pixel of 191", 2, 1, {0xBF, 0x00}, {191, 0}},
        {"0xC1 before a value of 0xC0 or more", 2, 1, {0xC1, 0xC5, 0xC1, 0xFF}, {0xC5, 0xFF}},
        {"0xFF writes the next byte 63 times", 64, 1, {0xFF, 0x2A, 5}, long_run},
        {"runs cross rows", 3, 2, {0xC4, 7, 0xC2, 8}, {7, 7, 7, 7, 8, 8}},
        {"the last run is cut, the rest ignored", 2, 2, {1, 0xC9, 4, 0xC5, 6}, {1, 4, 4, 4}},
        {"data that ends early leaves 0", 2, 2, {0xC2, 9}, {9, 9, 0, 0}},
        {"a run code without its value ends the data", 3, 1, {4, 0xC3}, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        Read r;
        // Version 3 keeps the indices as pixel values, so the expected lists show the decoder's
        // output directly.
        ReadBytes(Handmade(c.width, c.height, 1, 3, c.data), r);
        ASSERT_NE(r.picture, nullptr) << c.what;
        EXPECT_EQ(r.Pixels(), c.want) << c.what;
        EXPECT_EQ(r.picture->palette, nullptr) << c.what;
    }
}

TEST(PcxRead, RunSplitAcrossTheReadBuffer) {
    // 5,119 single bytes, then a run whose code is the last byte of the first
    // 5,120-byte chunk and whose value is the first byte of the second.
    Bytes data;
    std::vector<uint32_t> want;
    for (int i = 0; i < 5119; ++i) {
        // The remainder stays at 190 or less, below the run codes, so each byte is exactly one
        // pixel and the run code lands where the test needs it.
        data.push_back(static_cast<uint8_t>(i % 191));
        want.push_back(static_cast<uint32_t>(i % 191));
    }
    data.push_back(0xC4);
    data.push_back(0x22);
    want.insert(want.end(), 4, 0x22);
    // More single bytes follow the split run, so a decoder that lost or repeated a byte at the
    // boundary would shift all of them.
    for (int i = 0; i < 6000; ++i) {
        data.push_back(static_cast<uint8_t>(i % 100));
        want.push_back(static_cast<uint32_t>(i % 100));
    }
    // The total is 5119 + 4 + 6000. It is split into 7 columns because a single row of this length
    // would exceed the 4096-pixel limit on a side.
    ASSERT_EQ(want.size(), 11123u);  // 7 x 1589
    Read r;
    ReadBytes(Handmade(7, 1589, 1, 3, data), r);
    ASSERT_NE(r.picture, nullptr);
    EXPECT_EQ(r.Pixels(), want);
}

TEST(PcxRead, PaletteIsTheLastBytesAndNeverImageData) {
    const auto palette = TestPalette();
    // The twelve indices fill the picture before the palette begins, so the palette bytes serve
    // only as colours here. Those from 250 to 255 have to be stored as a run code and a value.
    std::vector<uint8_t> indices = {0, 1, 2, 250, 251, 252, 253, 254, 255, 12, 12, 0};
    Bytes file = tools::PcxEncode8(4, 3, indices, palette);
    file[file.size() - 769] = 0;  // the marker byte before the palette is not looked at
    Read r;
    ReadBytes(file, r);
    ASSERT_NE(r.picture, nullptr);
    std::vector<uint32_t> want;
    for (uint8_t i : indices) want.push_back(palette[i]);
    EXPECT_EQ(r.Pixels(), want);
}

TEST(PcxRead, ShortDataWithPaletteMapsTheUnwrittenPixelsThroughIndexZero) {
    // A 4x4 picture with data for one pixel (index 3). The stream then runs
    // into the palette, whose bytes are laid out as runs of 0 (0xC0 and any
    // value), so it adds no pixel: the 15 pixels never written keep index 0
    // and become palette entry 0.
    Bytes data = {0xC1, 3};
    Bytes palette(768, 0);
    // Every pair in the palette starts with 0xC0, and the two bytes of image data end on a pair
    // boundary, so decoding enters the palette in step. An odd number of image bytes would turn
    // the colour values into pixels.
    for (size_t k = 0; k < palette.size(); k += 2) palette[k] = 0xC0;
    palette[1] = 0x11;                   // entry 0 = (0xC0, 0x11, 0xC0)
    palette[9] = 0x22;                   // entry 3 = (0x22, 0xC0, 0x33)
    palette[11] = 0x33;
    for (uint8_t b : palette) data.push_back(b);
    Read r;
    ReadBytes(Handmade(4, 4, 1, 5, data), r);
    ASSERT_NE(r.picture, nullptr);
    std::vector<uint32_t> want(16, 0xC011C0);
    want[0] = 0x22C033;
    EXPECT_EQ(r.Pixels(), want);
}

TEST(PcxRead, VersionThreeKeepsIndices) {
    std::vector<uint8_t> indices(16 * 4);
    // The indices run from 3 to 255 in steps of 4, so they include values that need a run code.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 4 + 3);
    Read r;
    ReadBytes(tools::PcxEncode8(16, 4, indices, TestPalette(), 3), r);
    ASSERT_NE(r.picture, nullptr);
    EXPECT_EQ(r.picture->version, 3);
    EXPECT_EQ(r.picture->palette, nullptr);
    EXPECT_EQ(r.picture->palette_view, nullptr);
    const auto pixels = r.Pixels();
    for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(pixels[i], indices[i]);
}

TEST(PcxRead, ThreePlanesCombineTheRowsLines) {
    std::vector<uint32_t> pixels(6 * 3);
    // Each pixel has three different channel values, such as 0x0A0B0C for i = 1, so swapped planes
    // would be noticed. The width is even, which keeps the writer's padding out of this test.
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = ((i * 10) << 16) | ((i * 10 + 1) << 8) | (i * 10 + 2);
    Read r;
    ReadBytes(tools::PcxEncode24(6, 3, pixels, 5), r);
    ASSERT_NE(r.picture, nullptr);
    EXPECT_EQ(r.picture->planes, 3);
    EXPECT_EQ(r.picture->palette, nullptr) << "no palette for three planes, even in version 5";
    EXPECT_EQ(r.Pixels(), pixels);
    Read h;  // hand-made: each row is R R, G G, B B
    ReadBytes(Handmade(2, 2, 3, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), h);
    ASSERT_NE(h.picture, nullptr);
    EXPECT_EQ(h.Pixels(), (std::vector<uint32_t>{0x010305, 0x020406, 0x07090B, 0x080A0C}));
}

TEST(PcxRead, BytesPerLinePaddingIsNotSkipped) {
    // The writer pads each odd-width line to an even byte count; the reader
    // takes every byte as a pixel, so each row starts one pixel later.
    std::vector<uint8_t> indices = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::array<uint32_t, 256> identity{};
    for (uint32_t i = 0; i < 256; ++i) identity[i] = i;
    Read r;
    // The stored lines are 1 2 3 0, 4 5 6 0 and 7 8 9 0. Nine pixels are taken in sequence, so the
    // two padding zeros become pixels and the final 8 and 9 find no room. The identity palette
    // makes each colour equal its index.
    ReadBytes(tools::PcxEncode8(3, 3, indices, identity), r);
    ASSERT_NE(r.picture, nullptr);
    EXPECT_EQ(r.Pixels(), (std::vector<uint32_t>{1, 2, 3, 0, 4, 5, 6, 0, 7}));
}

TEST(PcxRead, DamagedThreePlaneDataLeavesZeros) {
    Read r;
    ReadPath(fs::path(AFTERIMAGE_TEST_DATA) / "pcx" / "truncated_24.pcx", r);
    ASSERT_NE(r.picture, nullptr);
    // The planes of a row are merged as far as they arrived: red 0x40 and green 0x41 are kept with
    // blue left at 0, and the other 24 pixels stay 0.
    std::vector<uint32_t> want(32, 0);
    for (int x = 0; x < 8; ++x) want[static_cast<size_t>(x)] = 0x404100;  // red and green of row 0
    EXPECT_EQ(r.Pixels(), want);
}

TEST(PcxRead, RefusedFiles) {
    struct Case {
        const char* file;
        std::string out, err;
    };
    const fs::path dir = fs::path(AFTERIMAGE_TEST_DATA) / "pcx";
    // The messages quote the path as it was given to the reader, so the expected text is built
    // from the same directory.
    const auto path = [&](const char* f) { return (dir / f).string(); };
    // Sizes are maximum minus minimum plus one in signed arithmetic wider than 16 bits, which is
    // how -39 and 65536 can be reported. The height of 4097 is one above the largest accepted
    // side.
    const Case cases[] = {
        {"not_pcx.pcx", "Not a PCX file!", ""},
        {"short_header.pcx", "", "Error reading file!\n"},
        {"palette_file_too_short.pcx", "", "Error reading file!\n"},
        {"refused_zero_width.pcx", "PCX file " + path("refused_zero_width.pcx") + " has an unusable size of 0 x 10 pixels!\n", ""},
        {"refused_negative_width.pcx", "PCX file " + path("refused_negative_width.pcx") + " has an unusable size of -39 x 4 pixels!\n", ""},
        {"refused_huge.pcx", "PCX file " + path("refused_huge.pcx") + " has an unusable size of 65536 x 65536 pixels!\n", ""},
        {"refused_4097_high.pcx", "PCX file " + path("refused_4097_high.pcx") + " has an unusable size of 16 x 4097 pixels!\n", ""},
        {"refused_two_planes.pcx", "PCX file " + path("refused_two_planes.pcx") + " has 2 colour planes; only 1 or 3 can be read!\n", ""},
        {"refused_zero_planes.pcx", "PCX file " + path("refused_zero_planes.pcx") + " has 0 colour planes; only 1 or 3 can be read!\n", ""},
        {"missing.pcx", "Cannot open input file " + path("missing.pcx") + ".\n", ""},
    };
    for (const Case& c : cases) {
        Read r;
        ReadPath(dir / c.file, r);
        EXPECT_EQ(r.picture, nullptr) << c.file;
        EXPECT_EQ(r.out, c.out) << c.file;
        // Both texts are compared for every file, so a message sent to the wrong stream fails even
        // if its wording is right.
        EXPECT_EQ(r.err, c.err) << c.file;
    }
}

TEST(PcxRead, LargestAcceptedSide) {
    Read r;
    // With no image data at all the picture is still accepted and stays 0. Version 3 matters here,
    // because a palette would otherwise have to be read from a file that ends after the header.
    ReadBytes(Handmade(4096, 2, 1, 3, {}), r);
    ASSERT_NE(r.picture, nullptr);
    EXPECT_EQ(r.Pixels(), std::vector<uint32_t>(8192, 0));
}

// Pixel buffers start on a cache line, as the frames do, and come cleared;
// a count no buffer can hold is an answer, not a crash.
TEST(NewPixels, CacheLineAlignedClearedOrNull) {
    for (const size_t count : {size_t{1}, size_t{170 * 42}, size_t{64000}, size_t{13}}) {
        uint32_t* pixels = images::NewPixels(count);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pixels) % 64, 0u);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(pixels[i], 0u);
        std::free(pixels);
    }
    EXPECT_EQ(images::NewPixels(SIZE_MAX / 2), nullptr);
}

TEST(FreePicture, JpegStylePictureReleasesOnlyItsPixels) {
    // Under the sanitizers a double release or a leak would show here.
    images::Picture* picture = images::NewPicture();
    ASSERT_NE(picture, nullptr);
    picture->width = 320;
    picture->height = 200;
    picture->pixels = static_cast<uint32_t*>(std::calloc(64000, 4));
    // The view and the owning pointer hold the same address, as they do after a read, and the
    // block must still be released only once.
    picture->pixels_view = picture->pixels;
    images::FreePicture(picture);
    // A null picture must be accepted, which the destructor of Read relies on after a refusal.
    images::FreePicture(nullptr);
}

}  // namespace
