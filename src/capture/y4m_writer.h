// A YUV4MPEG2 video file written frame by frame: 4:2:0 planes (chroma sited
// between each 2x2 block of luma, "C420jpeg"), ITU-R BT.601 colours in
// studio range, as players and ffmpeg read a .y4m without being told more.
//
// Frames arrive as 0x00RRGGBB pixels at the source size and are scaled to the
// file's size, nearest neighbour, on the way out. With even whole factors
// every 2x2 chroma block lies inside one source pixel, so the chroma is
// exactly that pixel's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// One pixel's BT.601 studio-range Y, Cb and Cr (8-bit integer form).
struct Ycc {
    uint8_t y, cb, cr;
};
constexpr Ycc RgbToYcc(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return {static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

class Y4mWriter {
public:
    Y4mWriter() = default;
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;
    ~Y4mWriter();

    // Creates the file and writes the stream header: frames of width x
    // height source pixels written as out_width x out_height at fps frames a
    // second, each pixel aspect_w:aspect_h. False with the system's reason.
    bool Open(const std::string& path, int width, int height, int out_width, int out_height, int fps, int aspect_w,
              int aspect_h, std::string& reason);

    // Appends one frame of width x height source pixels. False with the
    // reason once a write fails; nothing more is written after that.
    bool WriteFrame(const uint32_t* pixels, std::string& reason);

    // Flushes and closes; false with the reason if anything failed.
    bool Close(std::string& reason);

    uint64_t Frames() const { return frames_; }

private:
    FILE* file_ = nullptr;
    int width_ = 0, height_ = 0, out_width_ = 0, out_height_ = 0;
    uint64_t frames_ = 0;
    bool failed_ = false;
    int error_ = 0;
    std::vector<uint8_t> y_, cb_, cr_;  // the source frame's planes
    std::vector<int> column_a_, column_b_;  // source columns of each chroma sample's two luma columns
    std::vector<int> row_a_, row_b_;        // and source rows of its two luma rows
    std::vector<uint8_t> out_;          // one output frame, "FRAME\n" included
};

}  // namespace platform
