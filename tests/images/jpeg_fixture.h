// Helpers for the JPEG decoder tests: a writer of hand-made JPEG segments
// and entropy-coded bits, temporary files, an in-process run of jpeg_read32
// that catches the refusal, and libjpeg-turbo as encoder and reference
// decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "images/jpeg_stream.h"
#include "images/picture.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

struct PictureDeleter {
    void operator()(images::Picture* picture) const { images::FreePicture(picture); }
};
using PicturePtr = std::unique_ptr<images::Picture, PictureDeleter>;

// Segment writer: each call appends one marker and its segment.
struct JpegWriter {
    Bytes data;

    JpegWriter& Raw(const Bytes& bytes);
    JpegWriter& Marker(uint8_t code);                       // 0xFF code
    JpegWriter& Segment(uint8_t code, const Bytes& body);   // 0xFF code, length, body
    JpegWriter& Soi() { return Marker(0xD8); }
    JpegWriter& Eoi() { return Marker(0xD9); }
    JpegWriter& Jfif(uint8_t thumb_width = 0, uint8_t thumb_height = 0);
    JpegWriter& Dqt(uint8_t table, uint8_t fill = 1);
    // sampling[i] = H * 16 + V of component i.
    JpegWriter& Sof0(int width, int height, const std::vector<uint8_t>& sampling = {0x11, 0x11, 0x11},
                     const std::vector<uint8_t>& quant = {0, 0, 0});
    // One table of 255 codes of length 8: symbol s has code s (no all-ones code).
    JpegWriter& DhtFlat(uint8_t table_class, uint8_t number);
    JpegWriter& Sos(const std::vector<uint8_t>& tables = {0x00, 0x00, 0x00});

    // SOI, JFIF, DQT 0 of ones, SOF0, flat DC 0 and AC 0 tables, SOS.
    JpegWriter& Header(int width, int height, const std::vector<uint8_t>& sampling = {0x11, 0x11, 0x11});
};

// Entropy-coded data for the flat tables of JpegWriter::DhtFlat.
struct BitWriter {
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;

    void Put(uint32_t value, int count);
    void Symbol(uint8_t symbol) { Put(symbol, 8); }
    // A DC difference: its size category and the EXTEND bits.
    void Dc(int32_t diff);
    // An AC coefficient after run zeros (run < 16).
    void Ac(int run, int32_t value);
    void Zrl() { Symbol(0xF0); }
    void Eob() { Symbol(0x00); }
    // A whole block: DC difference, then AC coefficients at their zig-zag
    // positions (ascending), with ZRL for long runs and EOB when needed.
    void Block(int32_t dc_diff, const std::vector<std::pair<int, int32_t>>& ac = {});
    // Pads with 1-bits and returns the bytes with 0xFF stuffed.
    Bytes Finish();
};

int SizeCategory(int32_t value);

// A fresh file path in the test's temporary directory.
std::string TempPath(const std::string& stem);

// The reader takes names of at most 79 characters, as the show's plain file
// names are: a file is read by its name from inside its folder, so the tests
// pass wherever the temporary directory or the checkout lies.
class InFolder {
public:
    explicit InFolder(const std::string& path);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    const char* name() const { return name_.c_str(); }

private:
    std::string name_;
    std::filesystem::path saved_;  // empty: the folder was not changed
};
Bytes ReadFile(const std::string& path);

struct DecodeResult {
    PicturePtr picture;
    int exit_code = -1;  // the refusal's exit code; -1: a picture, no refusal
    std::string output;  // the notices and marks, then the refusal's text, as the console shows them
};

// jpeg_read32 on a file holding bytes; fresh decoder state unless keep_state.
// The reader itself must print nothing.
DecodeResult Decode(const Bytes& bytes, bool keep_state = false);
DecodeResult DecodePath(const std::string& path, bool keep_state = false);

// Opens bytes as the decoder's file for tests of single steps.
void OpenAsStateFile(const Bytes& bytes);

// libjpeg-turbo encoder: RGB 0x00RRGGBB pixels, quality 1-100, luma factors
// h x v with 1x1 chroma, baseline.
Bytes LibjpegEncode(int width, int height, const std::vector<uint32_t>& pixels, int quality, int h, int v);

// libjpeg-turbo decoder with the float transform and no fancy upsampling.
bool LibjpegDecodeFloat(const Bytes& bytes, int& width, int& height, std::vector<uint32_t>& pixels);

// A picture with smooth gradients, sharp saturated edges and noise.
std::vector<uint32_t> TestPicture(int width, int height, uint32_t seed);

}  // namespace jpegtest
