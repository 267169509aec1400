// Shared set-up of the timeline's end-to-end tests: a show folder with solid
// backgrounds and small solid overlays, generated timing modules, runs with
// screenshots, and PNG reading.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "control/show.h"
#include "e2e/harness.h"
#include "png_read.h"
#include "lib/pcx_writer.h"
#include "lib/s3m_writer.h"

namespace timeline_show {

namespace fs = std::filesystem;

// Background k (1 to 8), a solid colour with even channels so that the blend
// with itself is the colour again.
constexpr uint32_t BACKGROUND_COLOURS[8] = {0x00A02040, 0x0020A040, 0x002040A0, 0x00A0A020,
                                             0x0020A0A0, 0x00A020A0, 0x00606060, 0x00C08040};
// Overlay k (1 to 5): 8x6 pixels of one colour, none of them empty.
constexpr uint32_t OVERLAY_COLOURS[5] = {0x00FFFF10, 0x0010FFFF, 0x00FF10FF, 0x00F0F0F0, 0x0080FF80};
constexpr int OVERLAY_W = 8;
constexpr int OVERLAY_H = 6;
using control::BACKGROUND_FILES;
using control::OVERLAY_FILES;

inline bool WriteSolidJpeg(const fs::path& path, uint32_t rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = 320;
    cinfo.image_height = 200;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(320 * 3);
    for (int x = 0; x < 320; ++x) {
        row[3 * x] = static_cast<uint8_t>(rgb >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(rgb);
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return true;
}

// A picture read from a PNG screenshot: 0x00RRGGBB words.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool Empty() const { return pixels.empty(); }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Shot ReadPng(const fs::path& path) {
    testpng::Picture picture = testpng::Read(path);
    Shot shot;
    shot.width = picture.width;
    shot.height = picture.height;
    shot.pixels = std::move(picture.pixels);
    return shot;
}

// The shipped objects and a fresh set of pictures in a fresh folder.
inline fs::path ShowFolder(const std::string& name) {
    fs::path dir = e2e::FreshDir(name);
    e2e::CopyShow(dir, {control::MODULE_FILE});
    for (int k = 0; k < 8; ++k) WriteSolidJpeg(dir / BACKGROUND_FILES[k], BACKGROUND_COLOURS[k]);
    for (int k = 0; k < 5; ++k) {
        std::vector<uint32_t> pixels(OVERLAY_W * OVERLAY_H, OVERLAY_COLOURS[k]);
        tools::WriteBytes((dir / OVERLAY_FILES[k]).string(), tools::PcxEncode24(OVERLAY_W, OVERLAY_H, pixels));
    }
    return dir;
}

// A timing module at tempo 175, where one row lasts exactly `speed` ticks of
// the 70 Hz clock. `skips` skip marks (254) lead the order list, so the first
// position played, and the timeline's start position, is `skips`.
inline tools::s3m::Module TimingModule(int orders, int rows, int speed, int skips = 0) {
    tools::s3m::Module m = tools::s3m::MakeTimingModule(orders, rows, speed, 175);
    m.orders.insert(m.orders.begin(), static_cast<size_t>(skips), uint8_t{254});
    return m;
}

inline bool WriteModule(const fs::path& dir, const tools::s3m::Module& m) {
    return tools::s3m::WriteFile(m, (dir / "ilmero.s3m").string());
}

inline fs::path ShotPath(const fs::path& dir, uint32_t tick) { return dir / ("shot_" + std::to_string(tick) + ".png"); }

// Runs the show in the 32-bit 320x200 mode (menu key '5', then `keys`) on
// the virtual clock, with screenshots at the given ticks and the music in
// music.wav.
inline e2e::Result RunShow(const fs::path& dir, const std::vector<uint32_t>& ticks, const std::string& keys = "",
                           int timeout_s = 60) {
    std::vector<std::string> args = {"--sound=wav:music.wav", "--video=none", "--clock=virtual"};
    for (uint32_t t : ticks) args.push_back("--screenshot=" + std::to_string(t) + ":" + ShotPath(dir, t).string());
    return e2e::Run(dir, args, "5" + keys, timeout_s);
}

// Ticks the music ran for: the kit renders 630 sample frames (44100 / 70) of
// 4 bytes per status read.
inline long TicksPlayed(const fs::path& dir) {
    std::error_code ec;
    const auto size = fs::file_size(dir / "music.wav", ec);
    if (ec || size < 44) return -1;
    return static_cast<long>((size - 44) / (630 * 4));
}

}  // namespace timeline_show

namespace timeline_show {

// Runs the show like RunShow, but keeps standard input open after the menu
// key and presses `key` once the file `wait_for` exists (a screenshot taken
// at a known tick), so the key arrives while the show is at that point.
inline e2e::Result RunWithLateKey(const fs::path& dir, const std::vector<uint32_t>& ticks, const fs::path& wait_for,
                                  char key, int timeout_s = 60) {
    std::vector<std::string> args = {"--sound=wav:music.wav", "--video=none", "--clock=virtual"};
    for (uint32_t t : ticks) args.push_back("--screenshot=" + std::to_string(t) + ":" + ShotPath(dir, t).string());
    return e2e::RunWithLateInput(dir, args, "5", wait_for, std::string(1, key), timeout_s);
}

}  // namespace timeline_show
