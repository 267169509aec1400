// The capture's own pieces without a show: the nearest-neighbour scaler, the
// YUV4MPEG2 writer (header, planes, chroma averaging, write failures), the
// progress line and the ffmpeg pipe's handling of a child that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/ffmpeg_pipe.h"
#include "capture/progress.h"
#include "capture/scaler.h"
#include "capture/y4m_writer.h"
#include "scratch.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

fs::path TempPath(const std::string& name) {
    return scratch::ProcessDir() / name;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Scaler, EveryPixelBecomesABlock) {
    const std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    for (int factor : {1, 2, 3, 5}) {
        std::vector<uint32_t> dst(src.size() * factor * factor, 0xDEAD);
        ScaleNearest32(src.data(), 3, 2, factor, dst.data());
        for (int y = 0; y < 2 * factor; ++y) {
            for (int x = 0; x < 3 * factor; ++x) {
                ASSERT_EQ(dst[static_cast<size_t>(y) * 3 * factor + x], src[(y / factor) * 3 + x / factor])
                    << "factor " << factor << " at " << x << "," << y;
            }
        }
        std::vector<uint8_t> bytes = {10, 20, 30, 40, 50, 60};
        std::vector<uint8_t> out(bytes.size() * factor * factor);
        ScaleNearest8(bytes.data(), 3, 2, factor, out.data());
        EXPECT_EQ(out.back(), 60);
        EXPECT_EQ(out[static_cast<size_t>(factor) * 3 * factor], bytes[3]) << "row " << factor << " is source row 1";
    }
}

TEST(Ycc, StudioRangeCorners) {
    EXPECT_EQ(RgbToYcc(0x000000).y, 16);
    EXPECT_EQ(RgbToYcc(0xFFFFFF).y, 235);
    EXPECT_EQ(RgbToYcc(0xFFFFFF).cb, 128);
    EXPECT_EQ(RgbToYcc(0x000000).cr, 128);
    EXPECT_EQ(RgbToYcc(0x0000FF).cb, 240);
    EXPECT_EQ(RgbToYcc(0xFF0000).cr, 240);
}

TEST(Y4mWriter, HeaderPlanesAndChromaAveraging) {
    // 2 x 2 source pixels of four colours.
    const std::vector<uint32_t> src = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int scale : {1, 2}) {
        const fs::path path = TempPath("frame.y4m");
        Y4mWriter writer;
        std::string reason;
        ASSERT_TRUE(writer.Open(path.string(), 2, 2, scale, 70, 5, 6, reason)) << reason;
        ASSERT_TRUE(writer.WriteFrame(src.data(), reason));
        ASSERT_TRUE(writer.WriteFrame(src.data(), reason));
        ASSERT_TRUE(writer.Close(reason));
        const int w = 2 * scale;
        const std::string header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(w) +
                                   " F70:1 Ip A5:6 C420jpeg\n";
        const std::string file = ReadAll(path);
        const size_t frame = 6 + w * w + 2 * (w / 2) * (w / 2);
        ASSERT_EQ(file.size(), header.size() + 2 * frame);
        EXPECT_EQ(file.substr(0, header.size()), header);
        EXPECT_EQ(file.substr(header.size(), 6), "FRAME\n");
        const auto* planes = reinterpret_cast<const uint8_t*>(file.data() + header.size() + 6);
        for (int y = 0; y < w; ++y) {
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(planes[y * w + x], RgbToYcc(src[(y / scale) * 2 + x / scale]).y);
            }
        }
        const uint8_t* cb = planes + w * w;
        const uint8_t* cr = cb + (w / 2) * (w / 2);
        if (scale == 1) {
            // One chroma sample for the four pixels: their rounded mean.
            int sum_cb = 2, sum_cr = 2;
            for (uint32_t p : src) sum_cb += RgbToYcc(p).cb, sum_cr += RgbToYcc(p).cr;
            EXPECT_EQ(cb[0], sum_cb / 4);
            EXPECT_EQ(cr[0], sum_cr / 4);
        } else {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(cb[i], RgbToYcc(src[i]).cb);
                EXPECT_EQ(cr[i], RgbToYcc(src[i]).cr);
            }
        }
        fs::remove(path);
    }
}

TEST(Y4mWriter, RefusesWhatItCannotWrite) {
    Y4mWriter writer;
    std::string reason;
    EXPECT_FALSE(writer.Open("/nonexistent-folder/x.y4m", 2, 2, 1, 70, 1, 1, reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_FALSE(writer.Open(TempPath("odd.y4m").string(), 3, 3, 1, 70, 1, 1, reason)) << "4:2:0 needs even sizes";
    // A full device: the failure shows at the write or at the latest on closing.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_TRUE(writer.Open("/dev/full", 320, 200, 2, 70, 5, 6, reason));
        std::vector<uint32_t> frame(320 * 200, 0x123456);
        bool written = writer.WriteFrame(frame.data(), reason);
        written = writer.Close(reason) && written;
        EXPECT_FALSE(written);
        EXPECT_EQ(reason, "No space left on device");
    }
}

TEST(Progress, LineShowsMusicTimeRateAndTimeLeft) {
    CaptureProgress p;
    p.order = 7;
    p.row = 12;
    p.ticks = 700;         // 10 s of show
    p.total_ticks = 2800;  // 40 s
    p.seconds = 2.0;       // 350 frames a second
    EXPECT_EQ(ProgressLine(p), "[#####...............] order 7 row 12  0:10.0 / 0:40.0  350 fps  0:06 left");
    p.total_ticks = 0;
    p.seconds = 0;
    EXPECT_EQ(ProgressLine(p), "[....................] order 7 row 12  0:10.0 / ?  0 fps");
}

TEST(FfmpegPipe, FindsProgramsOnPath) {
    EXPECT_EQ(FindOnPath("sh").empty(), false);
    EXPECT_EQ(FindOnPath("no-such-program-anywhere"), "");
}

// A stand-in for ffmpeg that reads a little of the picture, complains and
// fails, as an encoder does when its disk fills.
TEST(FfmpegPipe, AChildThatFailsIsReportedWithItsOwnMessage) {
    const fs::path script = TempPath("fake-ffmpeg.sh");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\n/usr/bin/head -c 100000 <&3 >/dev/null\necho 'fake: out of room' >&2\nexit 1\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    FfmpegSetup setup;
    setup.ffmpeg = script.string();
    setup.output = TempPath("never.mkv").string();
    setup.width = 320;
    setup.height = 200;
    FfmpegPipe pipe;
    std::string reason;
    ASSERT_TRUE(pipe.Start(setup, reason)) << reason;
    std::vector<uint32_t> frame(320 * 200, 0);
    bool fed = true;
    for (int i = 0; i < 100 && fed; ++i) fed = pipe.WriteVideo(frame.data());
    EXPECT_FALSE(fed) << "writes fail once the child has gone";
    std::string message;
    EXPECT_FALSE(pipe.Finish(message));
    EXPECT_EQ(message, "fake: out of room");

    FfmpegPipe missing;
    setup.ffmpeg = "/nonexistent/ffmpeg";
    EXPECT_FALSE(missing.Start(setup, reason));
    EXPECT_EQ(reason, "cannot start /nonexistent/ffmpeg: No such file or directory");
    fs::remove(script);
}

}  // namespace
