// JPEG test helpers: hand-made segments and bits, files, in-process decode,
// libjpeg-turbo encode and float reference decode.
#include "jpeg_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "images/jpeg_entropy.h"
#include "lib/jpeg_writer.h"
#include "scratch.h"

namespace jpegtest {

// Bytes go in exactly as given, with no stuffing, so scan data must come from BitWriter::Finish,
// which has already stuffed it.
JpegWriter& JpegWriter::Raw(const Bytes& bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
}

JpegWriter& JpegWriter::Marker(uint8_t code) { return Raw({0xFF, code}); }

JpegWriter& JpegWriter::Segment(uint8_t code, const Bytes& body) {
    // The length field counts its own two bytes but not the marker, high byte first: a 65-byte
    // body gives 67, written 00 43. A body over 65533 bytes would not fit the field.
    const size_t length = body.size() + 2;
    Raw({0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    return Raw(body);
}

JpegWriter& JpegWriter::Jfif(uint8_t thumb_width, uint8_t thumb_height) {
    Bytes body = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, thumb_width, thumb_height};
    // The thumbnail takes three bytes a pixel, so 2x2 adds 12 bytes to the 14 fixed ones.
    for (int i = 0; i < 3 * thumb_width * thumb_height; ++i) body.push_back(0x55);
    return Segment(0xE0, body);
}

JpegWriter& JpegWriter::Dqt(uint8_t table, uint8_t fill) {
    // One byte for precision and table number, then 64 equal quantisers. A table value below 16
    // keeps the entries at 8 bits.
    Bytes body(65, fill);
    body[0] = table;
    return Segment(0xDB, body);
}

JpegWriter& JpegWriter::Sof0(int width, int height, const std::vector<uint8_t>& sampling,
                             const std::vector<uint8_t>& quant) {
    Bytes body = {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                  static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3};
    // Component ids are 1, 2, 3, the same ones Sos names. Both vectors need at least three
    // entries.
    for (int i = 0; i < 3; ++i) {
        body.push_back(static_cast<uint8_t>(i + 1));
        body.push_back(sampling[i]);
        body.push_back(quant[i]);
    }
    return Segment(0xC0, body);
}

JpegWriter& JpegWriter::DhtFlat(uint8_t table_class, uint8_t number) {
    // Byte 0 holds class and number and bytes 1 to 16 the code counts for lengths 1 to 16, so
    // index 8 is length 8. Symbol s gets code s, and the all-ones code stays unused, so symbol 255
    // cannot be coded.
    Bytes body(17, 0);
    body[0] = static_cast<uint8_t>(table_class << 4 | number);
    body[8] = 255;  // 255 codes of length 8
    for (int s = 0; s < 255; ++s) body.push_back(static_cast<uint8_t>(s));
    return Segment(0xC4, body);
}

JpegWriter& JpegWriter::Sos(const std::vector<uint8_t>& tables) {
    Bytes body = {static_cast<uint8_t>(tables.size())};
    for (size_t i = 0; i < tables.size(); ++i) {
        body.push_back(static_cast<uint8_t>(i + 1));
        body.push_back(tables[i]);
    }
    body.push_back(0);
    body.push_back(63);
    body.push_back(0);
    return Segment(0xDA, body);
}

// Tables and frame come before the scan header, so the caller can append entropy-coded bits
// directly and then the end marker.
JpegWriter& JpegWriter::Header(int width, int height, const std::vector<uint8_t>& sampling) {
    return Soi().Jfif().Dqt(0).Sof0(width, height, sampling).DhtFlat(0, 0).DhtFlat(1, 0).Sos();
}

int SizeCategory(int32_t value) {
    // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
    // Sizes: 0 gives 0, -5 gives 3, 255 gives 8.
    uint32_t magnitude = value < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(value)) : static_cast<uint32_t>(value);
    int size = 0;
    while (magnitude) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

void BitWriter::Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        acc = acc << 1 | ((value >> i) & 1);
        if (++bits == 8) {
            data.push_back(static_cast<uint8_t>(acc));
            // A data byte FF needs a zero after it, or a reader would take it and the next byte
            // for a marker.
            if (static_cast<uint8_t>(acc) == 0xFF) data.push_back(0x00);
            acc = 0;
            bits = 0;
        }
    }
}

void BitWriter::Dc(int32_t diff) {
    const int size = SizeCategory(diff);
    Symbol(static_cast<uint8_t>(size));
    // Negative values are sent as value + 2^size - 1, so their first bit is 0: -5 has size 3 and
    // goes out as 2, bits 010. A zero difference is the symbol alone.
    if (size) Put(static_cast<uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff), size);
}

// Needs a run of 0 to 15 and a nonzero value: with size 0 the symbol would read as end of block
// for run 0, or as sixteen zeros for run 15.
void BitWriter::Ac(int run, int32_t value) {
    const int size = SizeCategory(value);
    Symbol(static_cast<uint8_t>(run << 4 | size));
    Put(static_cast<uint32_t>(value < 0 ? value + (1 << size) - 1 : value), size);
}

// Positions are zigzag indices from 1 to 63 and must ascend, since each run is counted from the
// position after the previous coefficient. A first coefficient at 20 has run 19: one Zrl, then run
// 3.
void BitWriter::Block(int32_t dc_diff, const std::vector<std::pair<int, int32_t>>& ac) {
    Dc(dc_diff);
    int k = 1;
    for (const auto& [position, value] : ac) {
        int run = position - k;
        while (run >= 16) {
            Zrl();
            run -= 16;
        }
        Ac(run, value);
        k = position + 1;
    }
    // A coefficient at 63 leaves k at 64; the block is then full and an end-of-block code would be
    // read as part of the next block.
    if (k < 64) Eob();
}

Bytes BitWriter::Finish() {
    // Pads the last byte with ones; Put still stuffs it if it comes out as FF.
    if (bits) Put(0xFF, 8 - bits);
    return data;
}

std::string TempPath(const std::string& stem) {
    // The serial number keeps paths apart even when the same stem is used twice in one process.
    static std::atomic<int> serial{0};
    const std::filesystem::path dir = scratch::ProcessDir() / "jpeg";
    std::filesystem::create_directories(dir);
    return (dir / (std::to_string(serial++) + "_" + stem)).string();
}

// The working directory belongs to the whole process, so relative paths used elsewhere shift while
// this object lives. A path without a folder changes nothing, and saved_ stays empty to tell the
// destructor so.
InFolder::InFolder(const std::string& path) {
    const std::filesystem::path p(path);
    name_ = p.filename().string();
    if (p.has_parent_path()) {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(p.parent_path());
    }
}

InFolder::~InFolder() {
    if (!saved_.empty()) std::filesystem::current_path(saved_);
}

Bytes ReadFile(const std::string& path) { return scratch::ReadBytes(path); }

DecodeResult DecodePath(const std::string& path, bool keep_state) {
    // With keep_state, tables left by an earlier file stay in force for this one. Nothing is reset
    // afterwards, so tests can inspect jpeg_state.
    if (!keep_state) images::ResetJpeg();
    DecodeResult result;
    // The decoder's notices and marks, in order, as the console shows them.
    images::JpegSink sink;
    // The callbacks capture nothing and reach the string through this pointer, so result must stay
    // in place until the read returns.
    sink.context = &result.output;
    sink.notice = [](void* output, const char* text) { static_cast<std::string*>(output)->append(text); };
    sink.progress = [](void* output) { static_cast<std::string*>(output)->append("\u25A0"); };
    testing::internal::CaptureStdout();
    images::JpegRead read;
    {
        // Scoped so that the old working directory is back before the result is examined.
        const InFolder folder(path);
        read = images::jpeg_read32(folder.name(), sink);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "") << "the reader printed by itself";
    if (read.picture) {
        // The result takes ownership of the picture, and exit_code keeps its initial value, which
        // tests check as -1.
        result.picture.reset(read.picture);
    } else {
        EXPECT_EQ(read.refusal.stream, platform::Stream::Out);
        result.exit_code = read.refusal.exit_code;
        // Appended after the notices and marks already collected, which keeps the console order.
        result.output += read.refusal.text;
    }
    return result;
}

DecodeResult Decode(const Bytes& bytes, bool keep_state) {
    const std::string path = TempPath("in.jpg");
    scratch::WriteBytes(path, bytes);
    DecodeResult result = DecodePath(path, keep_state);
    std::filesystem::remove(path);
    return result;
}

// Puts the bit reader straight onto these bytes with no header parsed, so tables and flags are
// whatever the test has set.
void OpenAsStateFile(const Bytes& bytes) {
    images::jpeg_open_bytes(bytes);
    images::jpeg_start_bits();
}

Bytes LibjpegEncode(int width, int height, const std::vector<uint32_t>& pixels, int quality, int h, int v) {
    tools::JpegOptions options;
    options.quality = quality;
    options.luma_h = h;
    options.luma_v = v;
    return tools::JpegEncodeWith(width, height, pixels, options);
}

bool LibjpegDecodeFloat(const Bytes& bytes, int& width, int& height, std::vector<uint32_t>& pixels) {
    std::string error;
    // The error text is dropped; callers learn only whether decoding worked.
    return tools::JpegDecodeReference(bytes, width, height, pixels, error, /*float_plain=*/true);
}

std::vector<uint32_t> TestPicture(int width, int height, uint32_t seed) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits give noise from -8 to 7, repeatable for a given seed.
            const int noise = static_cast<int>(state >> 28) - 8;
            // The divisor guard keeps a one-pixel-wide picture from dividing by zero.
            int r = (x * 255) / (width > 1 ? width - 1 : 1);
            int g = (y * 255) / (height > 1 ? height - 1 : 1);
            int b = ((x + y) * 4) & 255;
            // Saturated blocks with sharp edges, placed by the seed.
            if (((x / 24 + y / 20 + static_cast<int>(seed)) % 3) == 0) {
                r = 255;
                g = 0;
                b = (x / 24) % 2 ? 255 : 0;
            }
            // One-pixel cyan lines at x = 5, 42, 79 and so on, drawn over the blocks.
            if (x % 37 == 5) {
                r = 0;
                g = 255;
                b = 255;
            }
            // Clamping keeps each channel within its byte; otherwise the packing below would spill
            // into its neighbour.
            r = std::clamp(r + noise, 0, 255);
            g = std::clamp(g + noise, 0, 255);
            b = std::clamp(b - noise, 0, 255);
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
        }
    }
    return pixels;
}

}  // namespace jpegtest
