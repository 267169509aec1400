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

#include "capture/capture.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/progress.h"
#include "capture/scaler.h"
#include "capture/video_tags.h"
#include "capture/y4m_writer.h"
#include "scratch.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Each name maps to one path in the folder scratch::ProcessDir gives, so tests that pass the same
// name share a file.
fs::path TempPath(const std::string& name) {
    return scratch::ProcessDir() / name;
}

std::string ReadAll(const fs::path& path) {
    // A file that cannot be opened gives an empty string and no error, so callers notice it
    // through their size or content checks.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Scaler, EveryPixelBecomesABlockOfTheFactorsPerAxis) {
    const std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    // The unequal pairs such as 5 by 6 and 1 by 3 would show a scaler that swaps its two axes.
    const std::vector<std::pair<int, int>> factors = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {5, 6}, {10, 12}, {1, 3}};
    for (const auto& [fx, fy] : factors) {
        const int w = 3 * fx, h = 2 * fy;
        // The filler 0xDEAD is no source value, so a destination pixel left unwritten fails the
        // comparison.
        std::vector<uint32_t> dst(static_cast<size_t>(w) * h, 0xDEAD);
        ScaleNearest32(src.data(), 3, 2, w, h, dst.data());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Integer division leads from a destination pixel back to its source. With factors
                // 5 and 6, x = 14 and y = 11 give column 14 / 5 = 2 and row 11 / 6 = 1, so index
                // 5, the value 6.
                ASSERT_EQ(dst[static_cast<size_t>(y) * w + x], src[(y / fy) * 3 + x / fx])
                    << fx << "x" << fy << " at " << x << "," << y;
            }
        }
        // The 8-bit scaler is checked at two spots only: the last pixel, and index fy * w, where
        // the first output row taken from source row 1 begins.
        std::vector<uint8_t> bytes = {10, 20, 30, 40, 50, 60};
        std::vector<uint8_t> out(static_cast<size_t>(w) * h);
        ScaleNearest8(bytes.data(), 3, 2, w, h, out.data());
        EXPECT_EQ(out.back(), 60);
        EXPECT_EQ(out[static_cast<size_t>(fy) * w], bytes[3]) << "row " << fy << " is source row 1";
    }
}

TEST(Scaler, DoubledPixelsToAWholeMultipleOfTheirFrameAreWholeBlocks) {
    // A 4x2 frame shown doubled (8x4) and scaled to 5x6 of the frame (20x12):
    // each frame pixel becomes one 5x6 block, as from the frame itself.
    const std::vector<uint32_t> frame = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint32_t> doubled(8 * 4);
    ScaleNearest32(frame.data(), 4, 2, 8, 4, doubled.data());
    std::vector<uint32_t> from_doubled(20 * 12), from_frame(20 * 12);
    // From 8 to 20 columns the factor is 2.5, not a whole number. The blocks still come out whole
    // because doubled columns 0 and 1 hold the same colour, so it does not matter where the split
    // between them falls within output columns 0 to 4.
    ScaleNearest32(doubled.data(), 8, 4, 20, 12, from_doubled.data());
    ScaleNearest32(frame.data(), 4, 2, 20, 12, from_frame.data());
    EXPECT_EQ(from_doubled, from_frame);
    // Row 11, column 19 is the last pixel, so frame row 1, column 3. Row 5, column 5 below is
    // still in frame row 0 (5 / 6 = 0) but already in column 1.
    EXPECT_EQ(from_frame[11 * 20 + 19], 8u);
    EXPECT_EQ(from_frame[5 * 20 + 5], 2u);
}

TEST(CaptureSize, ScalesAndHeightsInEveryModesSize) {
    struct Case {
        int width, height, sx, sy, lines;
        CaptureGeometry expected;
    };
    // With lines at 0 the size is the mode's times sx and sy; otherwise lines sets the output
    // height and the width follows at 4:3. For 320x200 at 1080 lines, factors 4 and 5 feed
    // 1280x1000, which becomes 1440x1080. 640x400 is fed the same size, as 320x200 would be.
    const std::vector<Case> cases = {
        {320, 200, 2, 2, 0, {640, 400, 640, 400}},
        {320, 200, 5, 6, 0, {1600, 1200, 1600, 1200}},
        {320, 200, 10, 12, 0, {3200, 2400, 3200, 2400}},
        {640, 480, 1, 1, 0, {640, 480, 640, 480}},
        // Multiples of 1200: whole factors, nothing left to smooth.
        {320, 200, 1, 1, 1200, {1600, 1200, 1600, 1200}},
        {320, 200, 1, 1, 2400, {3200, 2400, 3200, 2400}},
        {640, 400, 1, 1, 1200, {1600, 1200, 1600, 1200}},
        {640, 480, 1, 1, 1200, {1600, 1200, 1600, 1200}},  // 320x240 times 5
        // Otherwise the largest whole factors below, then smoothed.
        {320, 200, 1, 1, 1080, {1280, 1000, 1440, 1080}},
        {320, 200, 1, 1, 2160, {2880, 2000, 2880, 2160}},
        {640, 400, 1, 1, 1080, {1280, 1000, 1440, 1080}},
        {320, 200, 1, 1, 240, {320, 200, 320, 240}},
    };
    for (const Case& c : cases) {
        const CaptureGeometry g = CaptureSizeOf(c.width, c.height, c.sx, c.sy, c.lines);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " lines " +
                                 std::to_string(c.lines);
        EXPECT_EQ(g.fed_width, c.expected.fed_width) << what;
        EXPECT_EQ(g.fed_height, c.expected.fed_height) << what;
        EXPECT_EQ(g.out_width, c.expected.out_width) << what;
        EXPECT_EQ(g.out_height, c.expected.out_height) << what;
    }
}

// Studio range keeps luma within 16 to 235 and chroma within 16 to 240, with 128 as the neutral
// chroma of black, white and greys.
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
    // At scale 1 a chroma sample covers four different colours and has to average them; at scale 2
    // it covers one enlarged source pixel, so the colour must come through unchanged.
    for (int scale : {1, 2}) {
        const fs::path path = TempPath("frame.y4m");
        Y4mWriter writer;
        std::string reason;
        ASSERT_TRUE(writer.Open(path.string(), 2, 2, 2 * scale, 2 * scale, 70, 5, 6, reason)) << reason;
        ASSERT_TRUE(writer.WriteFrame(src.data(), reason));
        // A second frame shows, through the file size, that every frame carries its own marker and
        // planes.
        ASSERT_TRUE(writer.WriteFrame(src.data(), reason));
        ASSERT_TRUE(writer.Close(reason));
        const int w = 2 * scale;
        const std::string header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(w) +
                                   " F70:1 Ip A5:6 C420jpeg\n";
        const std::string file = ReadAll(path);
        // Six bytes of "FRAME\n", full-size luma, then two chroma planes halved on both axes: 6 +
        // 4 + 2 = 12 bytes at scale 1 and 6 + 16 + 8 = 30 at scale 2.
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
            // The sums start at 2, half the divisor, so the integer division rounds to nearest:
            // values adding up to 510 give 512 / 4 = 128, not 127.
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
    EXPECT_FALSE(writer.Open("/nonexistent-folder/x.y4m", 2, 2, 2, 2, 70, 1, 1, reason));
    EXPECT_EQ(reason, "No such file or directory");
    // The same writer is opened again after a refusal, so a failed Open must leave it usable.
    EXPECT_FALSE(writer.Open(TempPath("odd.y4m").string(), 3, 3, 3, 3, 70, 1, 1, reason)) << "4:2:0 needs even sizes";
    // A full device: the failure shows at the write or at the latest on closing.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_TRUE(writer.Open("/dev/full", 320, 200, 640, 400, 70, 5, 6, reason));
        std::vector<uint32_t> frame(320 * 200, 0x123456);
        bool written = writer.WriteFrame(frame.data(), reason);
        // Close stands first so that it runs even after a failed write; the other way round, &&
        // would skip it.
        written = writer.Close(reason) && written;
        EXPECT_FALSE(written);
        EXPECT_EQ(reason, "No space left on device");
    }
}

TEST(VideoTags, FfmetadataHasTheTagsEscapedAndAChapterPerScene) {
    VideoTags tags;
    tags.title = "Show";
    tags.artist = "A; B";
    tags.year = "2026";
    tags.copyright = "(c) 2026 A";
    tags.licence = "MIT License";
    // Together with the semicolon in the artist, this covers the characters =, ;, # and backslash,
    // each of which must come out with a backslash before it.
    tags.comment = "line=one#\\";
    // Starts are in ticks of 1/70 s. A chapter ends where the next starts, and the last one at the
    // length passed in, here 1000.
    const std::vector<Chapter> chapters = {{0, "Opening"}, {700, "The cube"}};
    EXPECT_EQ(FfmetadataText(tags, chapters, 1000),
              ";FFMETADATA1\ntitle=Show\nartist=A\\; B\ndate=2026\ncopyright=(c) 2026 A\nlicense=MIT License\n"
              "comment=line\\=one\\#\\\\\n"
              "\n[CHAPTER]\nTIMEBASE=1/70\nSTART=0\nEND=700\ntitle=Opening\n"
              "\n[CHAPTER]\nTIMEBASE=1/70\nSTART=700\nEND=1000\ntitle=The cube\n");
}

TEST(VideoTags, ChapterListMergesShortChaptersIntoTheOneBefore) {
    struct Case {
        std::vector<Chapter> chapters;
        uint64_t length;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The show's last scene, 7.7 s, joins the one before it.
        {{{0, "A"}, {2150, "B"}, {4300, "C"}, {5000, "D"}}, 5376, "0:00 A\n0:30 B\n1:01 C\n"},
        // A short one in the middle, and a short first one, which takes in the next.
        {{{0, "A"}, {100, "B"}, {1000, "C"}, {1500, "D"}}, 3000, "0:00 A\n0:21 D\n"},
        {{{0, "A"}, {699, "B"}}, 1398, "0:00 A\n"},  // 699 ticks, 9.99 s: the second joins the first
        {{{0, "A"}, {700, "B"}}, 1400, "0:00 A\n0:10 B\n"},
        {{{0, "A"}}, 10, "0:00 A\n"},
        {{{0, "A"}, {70 * 3600, "B"}}, 70 * 3700, "0:00 A\n1:00:00 B\n"},
    };
    for (const Case& c : cases) {
        // A chapter under 700 ticks is short. In the second case A lasts 100 ticks and takes in B,
        // reaching 1000; C lasts 500 and joins A too; D lasts 1500 and stays, listed at 1500 / 70
        // = 21 s.
        const std::vector<Chapter> merged = MergeShortChapters(c.chapters, c.length, LEAST_LISTED_CHAPTER_TICKS);
        EXPECT_EQ(ChapterListText(merged), c.expected) << c.expected;
    }
}

TEST(Progress, LineShowsMusicTimeRateAndTimeLeft) {
    CaptureProgress p;
    p.order = 7;
    p.row = 12;
    p.ticks = 700;         // 10 s of show
    p.total_ticks = 2800;  // 40 s
    p.seconds = 2.0;       // 350 frames a second
    // 700 of 2800 ticks fill 5 of the 20 cells, and the 2100 left at 350 a second take 6 s.
    EXPECT_EQ(ProgressLine(p), "[#####...............] order 7 row 12  0:10.0 / 0:40.0  350 fps  0:06 left");
    // A total of 0 means the length is unknown: empty bar, a question mark and no time left. Zero
    // seconds must give 0 fps, not a division by zero.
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
        // The inner block closes the stream before the script is started, so its text is complete
        // and no longer open for writing.
        std::ofstream out(script);
        // The script takes the picture from descriptor 3 and stops after 100000 bytes, less than
        // the 256000 that one frame fills in memory.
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
    // Early writes may still succeed while the pipe has room or the child is reading, so frames
    // are sent until one fails, with 100 as the limit.
    for (int i = 0; i < 100 && fed; ++i) fed = pipe.WriteVideo(frame.data());
    EXPECT_FALSE(fed) << "writes fail once the child has gone";
    std::string message;
    // Finish must return false for the child's exit code 1 and hand back its standard error
    // without the final newline.
    EXPECT_FALSE(pipe.Finish(message));
    EXPECT_EQ(message, "fake: out of room");

    FfmpegPipe missing;
    setup.ffmpeg = "/nonexistent/ffmpeg";
    // A program that cannot be run at all has to fail here in Start, not at the first write.
    EXPECT_FALSE(missing.Start(setup, reason));
    EXPECT_EQ(reason, "cannot start /nonexistent/ffmpeg: No such file or directory");
    fs::remove(script);
}

}  // namespace
