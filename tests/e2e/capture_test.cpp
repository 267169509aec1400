// End-to-end: capturing the show to a file (--capture), the positions record
// (--positions) and the mode answered in advance (--mode), run through the
// program with generated timing modules and solid pictures.
//
// Timing: at tempo 175 a row lasts `speed` ticks of the 70 Hz clock, and the
// status read that brings the clock to k sees the row holding tick k's last
// sample. Frame k of a capture is the screen a screenshot at tick k shows.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/timeline_show.h"

namespace {

using namespace timeline_show;

// 44100 divides by 70 exactly, giving 630 samples a tick, so the integer division loses nothing
// and byte offsets worked out from it fall on tick boundaries.
constexpr int SAMPLES_PER_TICK = 44100 / 70;

// A .y4m file read back: its size and the planes of each frame.
struct Y4m {
    // The zero size, like an empty header, is what a file without a readable first line leaves
    // behind, so a test that compares the header or the frame count fails on it and does not
    // crash.
    int width = 0, height = 0;
    std::string header;
    std::vector<std::string> frames;  // Y, then Cb, then Cr, each frame
};

// Reads the whole file into memory, takes the size from the header line and cuts the rest into
// frames of that size. Reading stops without an error at the first thing that is not a whole
// frame, so damage or a cut-off end shows up as a smaller frame count, which the callers compare
// with the sound.
Y4m ReadY4m(const fs::path& path) {
    Y4m video;
    const std::vector<uint8_t> bytes = e2e::ReadFile(path);
    const std::string file(bytes.begin(), bytes.end());
    const size_t end = file.find('\n');
    if (end == std::string::npos) return video;
    video.header = file.substr(0, end + 1);
    std::sscanf(video.header.c_str(), "YUV4MPEG2 W%d H%d", &video.width, &video.height);
    // In 4:2:0 each chroma plane has a quarter of the luma's samples, so a frame takes one and a
    // half bytes a pixel: 320x200 gives 64000 + 16000 + 16000 = 96000.
    const size_t frame = static_cast<size_t>(video.width) * video.height * 3 / 2;
    // The 6 is the length of the "FRAME\n" marker before each frame. The bound asks for the marker
    // and all the planes, so a truncated last frame is left out.
    for (size_t at = end + 1; at + 6 + frame <= file.size(); at += 6 + frame) {
        if (file.compare(at, 6, "FRAME\n") != 0) break;
        video.frames.push_back(file.substr(at + 6, frame));
    }
    return video;
}

// A screenshot scaled by `scale` and turned into the planes a .y4m holds:
// studio-range BT.601, chroma the rounded mean of each 2x2 block.
std::string ExpectedPlanes(const Shot& shot, int scale) {
    // The scaled size must be even both ways, because the chroma loops read the pixel to the right
    // and the one below. A 320x200 picture satisfies that at any whole scale, odd ones included.
    const int w = shot.width * scale, h = shot.height * scale;
    // Scaling by repetition: the division sends each run of `scale` output pixels to one source
    // pixel, so at scale 3 the columns 0, 1 and 2 all read column 0.
    auto pixel = [&](int x, int y) { return shot.At(x / scale, y / scale); };
    // The weights are in 256ths and add up to 220, with 128 added to round. Black gives 16, and
    // white gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235, the ends of the studio range.
    auto luma = [](uint32_t p) {
        const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    };
    // The weights add up to zero, so any grey lands on the neutral 128. Pure blue gives (112 * 255
    // + 128) >> 8 = 112, plus 128 = 240. The sum can be negative, and the shift then has to round
    // downwards as an arithmetic shift does.
    auto blue = [](uint32_t p) {
        const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    };
    auto red = [](uint32_t p) {
        const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
    };
    std::string planes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) planes += static_cast<char>(luma(pixel(x, y)));
    }
    // The unary plus turns each lambda into a plain function pointer. Without it the two have
    // different types and cannot share one braced list. Blue comes before red because the file
    // stores Cb ahead of Cr.
    for (auto chroma : {+blue, +red}) {
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; x += 2) {
                // The four pixels are taken from the scaled picture and converted before they are
                // averaged. At scale 3 the block at columns 2 and 3 covers source columns 0 and 1,
                // so its chroma is a real mixture; averaging in the source picture would give
                // other values.
                const int sum = chroma(pixel(x, y)) + chroma(pixel(x + 1, y)) + chroma(pixel(x, y + 1)) +
                                chroma(pixel(x + 1, y + 1));
                // Adding 2 before dividing by 4 rounds to the nearest value, halves upwards: a sum
                // of 514 gives 129, where plain truncation would give 128.
                planes += static_cast<char>((sum + 2) >> 2);
            }
        }
    }
    return planes;
}

using e2e::Output;

// ffprobe's view of a file: "stream.N.key" and "format.key" to values.
std::map<std::string, std::string> Probe(const fs::path& file) {
    // -count_frames makes ffprobe decode the streams, so nb_read_frames is a count of real frames
    // and not a figure from the container's header. Standard error is merged in so that a
    // complaint can end up in the "error" field below.
    const std::string text = Output(
        "ffprobe -v error -count_frames -show_entries "
        "stream=index,codec_type,codec_name,width,height,r_frame_rate,display_aspect_ratio,nb_read_frames,"
        "sample_rate,channels,sample_aspect_ratio:format=duration -of compact=nokey=0 '" +
        file.string() + "' 2>&1");
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream parts(line);
        std::string section, part, index;
        std::getline(parts, section, '|');
        // The pairs are held back until the line has been read, because the prefix needs the
        // stream's index and that is itself one of the pairs.
        std::vector<std::pair<std::string, std::string>> pairs;
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            if (eq == std::string::npos) continue;
            pairs.emplace_back(part.substr(0, eq), part.substr(eq + 1));
            if (pairs.back().first == "index") index = pairs.back().second;
        }
        // A line "stream|index=1|codec_type=audio" becomes "stream.1.codec_type", and
        // "format|duration=1.671" becomes "format.duration". Without the index the streams would
        // overwrite each other's values.
        const std::string prefix = section == "stream" ? "stream." + index + "." : section + ".";
        for (const auto& [key, value] : pairs) fields[prefix + key] = value;
    }
    // A message without any key=value pair leaves the map empty, and its text is kept here. Tests
    // print p["error"] with their first check, so a failure shows what ffprobe said; on success
    // that lookup yields an empty string.
    if (fields.empty()) fields["error"] = text;
    return fields;
}

bool HaveFfmpeg() { return !Output("command -v ffmpeg ffprobe").empty(); }

// Music ticks in a WAV of the kit's 44100 Hz 16-bit stereo.
long WavTicks(const fs::path& wav) {
    std::error_code ec;
    const auto size = fs::file_size(wav, ec);
    // A tick is 630 samples of 4 bytes, 2520 bytes, after a 44-byte header. A file that is
    // missing, too short or ends inside a tick gives -1, which can equal no frame count. The error
    // code is tested first because the size means nothing when it is set.
    if (ec || size < 44 || (size - 44) % (SAMPLES_PER_TICK * 4) != 0) return -1;
    return static_cast<long>((size - 44) / (SAMPLES_PER_TICK * 4));
}

// Takes a plain run as the reference for text, sound and pictures, then captures the same module
// at three scales and compares everything with it. The captures take their own screenshots too,
// which shows that the two options work together in one run.
TEST(Capture, Y4mFramesAreTheScreenshotsScaledAndTheWavHasTheirTicks) {
    // 30 orders of 2 rows at speed 2: the show ends at order 29, about tick 117.
    const std::vector<uint32_t> ticks = {3, 20, 47, 70, 101};  // overlays, objects, warp
    fs::path reference = ShowFolder("capture-y4m-ref");
    ASSERT_TRUE(WriteModule(reference, TimingModule(30, 2, 2)));
    e2e::Result plain = RunShow(reference, ticks);
    // The plain run is expected to end with 1 and a finished capture with 0, so the two exit codes
    // are checked separately and not against each other.
    ASSERT_EQ(plain.exit_code, 1) << plain.err;
    const long show_ticks = TicksPlayed(reference);
    // Keeps the later checks meaningful: the last screenshot is at tick 101, and a show that
    // stopped before it would have no such frame to compare.
    ASSERT_GT(show_ticks, 110);

    // At scale 2 every chroma block lies inside one source pixel, while at 1 and 3 blocks span
    // neighbouring pixels, so the odd scales are the ones that test the averaging.
    for (int scale : {1, 2, 3}) {
        const std::string what = "scale " + std::to_string(scale);
        fs::path dir = ShowFolder("capture-y4m-" + std::to_string(scale));
        ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
        std::vector<std::string> args = {"--capture=show.y4m", "--capture-scale=" + std::to_string(scale), "--mode=5"};
        for (uint32_t t : ticks) args.push_back("--screenshot=" + std::to_string(t) + ":" + ShotPath(dir, t).string());
        e2e::Result r = e2e::Run(dir, args);
        EXPECT_EQ(r.exit_code, 0) << what << r.err;
        EXPECT_EQ(r.out, plain.out) << what << ": the same texts, credits included";
        EXPECT_EQ(r.err, "") << what << ": no progress bar when standard error is not a terminal";
        // The .part name belongs to a capture still being written. Once the run has succeeded, the
        // finished name must be the one left.
        EXPECT_FALSE(fs::exists(dir / "show.y4m.part")) << what;

        const Y4m video = ReadY4m(dir / "show.y4m");
        // A5:6 is the shape of a pixel: 320 * 5/6 to 200 is 4:3. Scaling multiplies both sides
        // alike, so the ratio stays the same at every scale.
        EXPECT_EQ(video.header, "YUV4MPEG2 W" + std::to_string(320 * scale) + " H" + std::to_string(200 * scale) +
                                    " F70:1 Ip A5:6 C420jpeg\n")
            << what;
        EXPECT_EQ(static_cast<long>(video.frames.size()), show_ticks) << what << ": one frame a tick of the show";
        EXPECT_EQ(WavTicks(dir / "show.wav"), show_ticks) << what;
        // Compares whole files, header included, so the capture's sound has to match the plain
        // run's in length and format as well as in every sample.
        EXPECT_EQ(e2e::ReadFile(dir / "show.wav"), e2e::ReadFile(reference / "music.wav"))
            << what << ": the sound of exactly those ticks";
        for (uint32_t t : ticks) {
            const Shot shot = ReadPng(ShotPath(dir, t));
            ASSERT_FALSE(shot.Empty()) << what << " tick " << t;
            ASSERT_LT(t, video.frames.size());
            // EXPECT_TRUE on the comparison and not EXPECT_EQ, which would print both strings on a
            // mismatch: 864000 bytes each at scale 3.
            EXPECT_TRUE(video.frames[t] == ExpectedPlanes(shot, scale)) << what << ": frame " << t;
        }
    }
}

// Mode 7 is already 640x480 at scale 1, which is 4:3 with square pixels, hence A1:1 here where the
// 320x200 picture has A5:6. The frame count is compared with the WAV of the same capture, so no
// reference run is needed.
TEST(Capture, Y4mInTheDoubledModesHasTheModesSize) {
    fs::path dir = ShowFolder("capture-y4m-mode7");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 1, 1)));
    e2e::Result r = e2e::Run(dir, {"--capture=show.y4m", "--capture-scale=1", "--mode=7"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Y4m video = ReadY4m(dir / "show.y4m");
    EXPECT_EQ(video.header, "YUV4MPEG2 W640 H480 F70:1 Ip A1:1 C420jpeg\n");
    EXPECT_EQ(static_cast<long>(video.frames.size()), WavTicks(dir / "show.wav"));
}

TEST(Capture, MkvHoldsPictureAndSoundAt70FramesAndFourByThree) {
    ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is installed by scripts/setup.sh";
    fs::path dir = ShowFolder("capture-mkv");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
    // No --capture-scale is given, so the 640x400 expected below is the size a capture in mode 5
    // has by default. The extra --sound option asks for a WAV beside the .mkv as well.
    e2e::Result r = e2e::Run(dir, {"--capture=show.mkv", "--mode=5", "--sound=wav:music.wav"}, "", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nCredits:\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "show.mkv.part"));
    const long frames = TicksPlayed(dir);
    ASSERT_GT(frames, 110);

    auto p = Probe(dir / "show.mkv");
    EXPECT_EQ(p["stream.0.codec_type"], "video") << p["error"];
    EXPECT_EQ(p["stream.0.width"], "640");
    EXPECT_EQ(p["stream.0.height"], "400");
    EXPECT_EQ(p["stream.0.r_frame_rate"], "70/1");
    EXPECT_EQ(p["stream.0.display_aspect_ratio"], "4:3");
    EXPECT_EQ(p["stream.0.nb_read_frames"], std::to_string(frames));
    EXPECT_EQ(p["stream.1.codec_type"], "audio");
    EXPECT_EQ(p["stream.1.codec_name"], "flac");
    EXPECT_EQ(p["stream.1.sample_rate"], "44100");
    EXPECT_EQ(p["stream.1.channels"], "2");
    EXPECT_EQ(p["stream.2.codec_name"], "png") << "the cover, an attachment";
    // Uses count and not the [] operator, which would insert an empty entry for a missing key and
    // so could not tell a missing stream from an empty value.
    EXPECT_EQ(p.count("stream.3.codec_type"), 0u) << "two streams and the cover only";
    // Matroska keeps times in milliseconds.
    EXPECT_NEAR(std::stod(p["format.duration"].empty() ? "0" : p["format.duration"]), frames / 70.0, 0.002);
}

// No --rate is given, so the 48000 Hz below comes from choosing an .mp4. The picture is stored as
// 320 wide and still shows as 4:3, which means the pixel shape has been carried into the
// container.
TEST(Capture, Mp4IsPlayableH264AndAac) {
    ASSERT_TRUE(HaveFfmpeg());
    fs::path dir = ShowFolder("capture-mp4");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 1, 2)));
    e2e::Result r = e2e::Run(dir, {"--capture=show.mp4", "--capture-scale=1", "--mode=5"}, "", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto p = Probe(dir / "show.mp4");
    EXPECT_EQ(p["stream.0.codec_name"], "h264") << p["error"];
    EXPECT_EQ(p["stream.0.width"], "320");
    EXPECT_EQ(p["stream.0.r_frame_rate"], "70/1");
    EXPECT_EQ(p["stream.0.display_aspect_ratio"], "4:3");
    EXPECT_EQ(p["stream.1.codec_name"], "aac");
    EXPECT_EQ(p["stream.1.sample_rate"], "48000");
}

TEST(Capture, MissingFfmpegIsSaidBeforeAnythingRuns) {
    fs::path dir = ShowFolder("capture-no-ffmpeg");
    fs::create_directories(dir / "empty-path");
    // PATH is pointed at a directory with nothing in it, so ffmpeg cannot be found even on a
    // machine that has it. No module is written for this run either: the refusal has to come
    // before the show is needed.
    e2e::Result r = e2e::Run(dir, {"--capture=show.mkv"}, "", 60, {"PATH=" + (dir / "empty-path").string()});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "") << "no banner: nothing has run";
    // The whole message is compared, so any change to its wording has to be made here too. It must
    // name the requested file and offer the .y4m way out.
    EXPECT_EQ(r.err,
              "afterimage: capturing to show.mkv needs ffmpeg, which is not installed (it is not on PATH).\n"
              "Install it with \"sudo apt-get install ffmpeg\", or capture to a .y4m file, which needs no ffmpeg.\n");
    EXPECT_FALSE(fs::exists(dir / "show.mkv"));
    EXPECT_FALSE(fs::exists(dir / "show.mkv.part"));
}

TEST(Capture, FfmpegFailingMidwayShowsItsMessageAndLeavesNoFinishedFile) {
    fs::path dir = ShowFolder("capture-ffmpeg-fails");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 4, 4)));
    // This directory becomes the entire PATH of the run, so the script written into it is the
    // ffmpeg the program finds.
    fs::create_directories(dir / "bin");
    {
        // Takes a few frames, then gives up as an encoder on a full disk would.
        std::ofstream fake(dir / "bin" / "ffmpeg");
        // The empty loop leaves the last argument, the output file, in `last`, and the script
        // creates that file. It then swallows 3000000 bytes from descriptor 3, complains on
        // standard error and exits with 1. head is named by its full path because PATH holds
        // nothing but this script; the other commands are built into the shell.
        fake << "#!/bin/sh\nfor last; do :; done\n: >\"$last\"\n/usr/bin/head -c 3000000 <&3 >/dev/null\n"
                "echo 'show.mkv.part: No space left on device' >&2\nexit 1\n";
    }
    // The script needs its execute bit before it can be started. The block above has closed the
    // stream by now, which matters twice: the text is flushed, and Linux refuses to execute a file
    // that is still open for writing.
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    e2e::Result r = e2e::Run(dir, {"--capture=show.mkv", "--mode=5"}, "", 60, {"PATH=" + (dir / "bin").string()});
    EXPECT_EQ(r.exit_code, 3);
    // Searched for and not compared whole, so other text on standard error does no harm. The three
    // lines must follow each other directly: which program failed, its own words, and where the
    // unfinished capture was left.
    EXPECT_NE(r.err.find("afterimage: ffmpeg failed while writing show.mkv.part:\n"
                         "show.mkv.part: No space left on device\n"
                         "afterimage: the capture is not complete; what was written is in show.mkv.part\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Credits:"), std::string::npos) << "the show did not end as it should";
    // The finished name must not exist after a failure, so that whoever finds show.mkv can take it
    // for a complete capture.
    EXPECT_FALSE(fs::exists(dir / "show.mkv"));
}

TEST(Capture, AKeyEndsItEarlyWithAFinishedFile) {
    ASSERT_TRUE(HaveFfmpeg());
    fs::path dir = ShowFolder("capture-key");
    // 30 orders of 16 rows at speed 4: about 1860 ticks, far more than are
    // captured before the key arrives.
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 16, 4)));
    // This screenshot doubles as a signal: its path is handed to the run below together with the
    // key, which ties the key press to the capture's progress and not to a guessed delay.
    const fs::path shot = ShotPath(dir, 40);
    e2e::Result r = e2e::RunWithLateInput(
        dir, {"--capture=show.mkv", "--capture-scale=1", "--mode=5", "--screenshot=40:" + shot.string()}, "", shot,
        "x", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\nCredits:\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "show.mkv.part"));
    auto p = Probe(dir / "show.mkv");
    // std::stol throws on an empty string, so a missing count is read as 0 and fails the check
    // below, with ffprobe's message printed.
    const long frames = std::stol(p["stream.0.nb_read_frames"].empty() ? "0" : p["stream.0.nb_read_frames"]);
    EXPECT_GE(frames, 40) << p["error"];
    // The full show would give about 1857 frames, 29 orders of 64 ticks and one more. Staying
    // under 1800 proves that the key cut it short, while 40 is the least there can be once the
    // screenshot has been taken.
    EXPECT_LT(frames, 1800);
    EXPECT_EQ(p["stream.1.codec_type"], "audio");
    // The container's length has to agree with the number of frames within 2 ms, so the sound must
    // have been cut where the picture was and not run on after it.
    EXPECT_NEAR(std::stod(p["format.duration"].empty() ? "0" : p["format.duration"]), frames / 70.0, 0.002);
}

// The --positions file as lines of fields.
std::vector<std::vector<std::string>> ReadCsv(const fs::path& path, std::string& header) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    // The first line goes to the caller apart from the rows. A file that cannot be opened gives an
    // empty header and no rows.
    std::getline(in, header);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, ',')) fields.push_back(field);
        // getline yields nothing for an empty field after the last comma. The final picture's line
        // ends in "8,,", which splits into 7 fields, and this adds the eighth. Without it the
        // checks for 8 fields would fail on each line that has no object.
        if (!line.empty() && line.back() == ',') fields.push_back("");
        rows.push_back(fields);
    }
    return rows;
}

// Runs without sound or video on the virtual clock, so every tick gets a frame and the whole file
// can be predicted from the module's layout line by line.
TEST(Positions, OneLinePerFrameAsTheModuleIsLaidOut) {
    constexpr int ROWS = 3, SPEED = 2;
    fs::path dir = ShowFolder("positions");
    ASSERT_TRUE(WriteModule(dir, tools::s3m::MakeTimingModule(30, ROWS, SPEED, 175, true)));
    e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none", "--clock=virtual", "--mode=5",
                                   "--positions=frames.csv"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string header;
    const auto rows = ReadCsv(dir / "frames.csv", header);
    EXPECT_EQ(header, "tick,order,pattern,row,sync,background,overlay,object");

    // The music at the read that brings the clock to k.
    auto order_at = [](int k) { return (k - 1) / SPEED / ROWS; };
    // Worked for tick 7: 6 / 2 = 3 rows have passed, so the order is 3 / 3 = 1 and the row 3 % 3 =
    // 0. The 1 is taken off because the read at tick k sees the sample just before the tick ends,
    // which still belongs to the earlier row.
    auto row_at = [](int k) { return (k - 1) / SPEED % ROWS; };
    // The frame loop runs from tick 2 until the first frame at order 28;
    // the final picture follows at the same tick.
    const int last = 28 * ROWS * SPEED + 1;
    // With 28 * 3 * 2 + 1 = 169 as the last tick, the ticks 2 to 169 give 168 lines and the final
    // picture one more, 169 in all.
    ASSERT_EQ(rows.size(), static_cast<size_t>(last - 2 + 2));
    for (int k = 2; k <= last; ++k) {
        const auto& f = rows[static_cast<size_t>(k - 2)];
        ASSERT_EQ(f.size(), 8u) << "tick " << k;
        // The object column follows the order of the tick before, while the other columns follow
        // the current one. At tick 25, the first of order 4, background and overlay have changed
        // but the object is still empty; it becomes "0" at tick 26.
        const int order = order_at(k), before = order_at(k - 1);
        // Orders 0-1 have overlay 1 and orders 2-3 overlay 2. From there each group of four orders
        // has its own: 4-7 is 4 / 4 + 2 = 3, 8-11 is 4, 12-15 is 5. From order 16 on the field is
        // empty.
        const std::string overlay = order < 2 ? "1" : order < 4 ? "2" : order < 16 ? std::to_string(order / 4 + 2) : "";
        // Orders 4-15 count up by fours from 0 to 2; then comes 4 for orders 16-23 and 3 for
        // 24-27. The numbers are not in rising order, so the last two groups need cases of their
        // own.
        const std::string object = before >= 4 && before <= 15 ? std::to_string(before / 4 - 1)
                                   : before >= 16 && before <= 23 ? "4"
                                   : before >= 24 && before <= 27 ? "3"
                                                                  : "";
        // Order, pattern and sync carry the same number in this module. The background changes
        // every four orders and is held at 7, so the loop's last line, at order 28, still has 7;
        // background 8 appears in the final picture's line alone.
        const std::vector<std::string> expected = {std::to_string(k), std::to_string(order), std::to_string(order),
                                                   std::to_string(row_at(k)), std::to_string(order),
                                                   std::to_string(std::min(order / 4, 6) + 1), overlay, object};
        EXPECT_EQ(f, expected) << "tick " << k;
    }
    // Same tick and order as the line before it, but with background 8 and neither overlay nor
    // object.
    const std::vector<std::string> final_picture = {std::to_string(last), "28", "28", "0", "28", "8", "", ""};
    EXPECT_EQ(rows.back(), final_picture);
}

// A real clock may skip ticks or repeat one, so exact lines cannot be expected. The test asks that
// tick and order do not go backwards and that the file ends with the final picture.
TEST(Positions, WrittenOnTheRealClockToo) {
    fs::path dir = ShowFolder("positions-real");
    // Orders of 8 ticks: 3.4 s in all, long enough that even a slow frame
    // never passes a whole order (and the song's wrap) unseen.
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 4, 2)));
    e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none", "--mode=5", "--positions=frames.csv"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string header;
    const auto rows = ReadCsv(dir / "frames.csv", header);
    EXPECT_EQ(header, "tick,order,pattern,row,sync,background,overlay,object");
    // Two lines at least, one of the show and the final picture. It also protects the rows.back()
    // calls below, which need a row to look at.
    ASSERT_GE(rows.size(), 2u);
    long tick = 0, order = 0;
    for (const auto& f : rows) {
        ASSERT_EQ(f.size(), 8u);
        EXPECT_GE(std::stol(f[0]), tick);
        EXPECT_GE(std::stol(f[1]), order);
        tick = std::stol(f[0]);
        order = std::stol(f[1]);
    }
    EXPECT_EQ(rows.back()[1], "28");
    EXPECT_EQ(rows.back()[5], "8") << "the final picture is the last line";
}

TEST(Positions, AFileThatCannotBeWrittenIsSaidAtOnce) {
    fs::path dir = e2e::FreshDir("positions-unwritable");
    // The directory no/such does not exist, so opening the file fails whatever rights the tests
    // run with. Exit code 1 is also how a plain run ends, so it is the empty output and the
    // message that tell this case apart.
    e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none", "--positions=no/such/dir.csv"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "afterimage: cannot write no/such/dir.csv: No such file or directory\n");
}

// --start=10 with orders of 3 rows at speed 2: the read at tick 61 is the
// first to see order 10, so the frame composed after it is the first shown
// and the sound goes on from the end of tick 61.
constexpr int START_ROWS = 3, START_SPEED = 2, START_ORDER = 10;
// 10 * 3 * 2 + 1 = 61. Tick 60 still sees the last row of order 9, because (60 - 1) / 6 = 9, and
// tick 61 is the first for which the division gives 10.
constexpr uint32_t START_TICK = START_ORDER * START_ROWS * START_SPEED + 1;

// Plays the show once from the beginning and once with --start, then compares the two at the same
// ticks. Pictures that build on earlier frames come out equal only if the skipped part was worked
// through as well.
TEST(Start, ReachesTheOrderWithTheSameCompositeAndTheSoundFromThere) {
    // Tick 61 is the first picture shown and 64 lies three ticks later; 100 and 140 check that
    // nothing drifts apart further on.
    const std::vector<uint32_t> ticks = {START_TICK, START_TICK + 3, 100, 140};
    fs::path from_start = ShowFolder("start-reference");
    ASSERT_TRUE(WriteModule(from_start, TimingModule(30, START_ROWS, START_SPEED)));
    e2e::Result whole = RunShow(from_start, ticks);
    ASSERT_EQ(whole.exit_code, 1) << whole.err;

    fs::path dir = ShowFolder("start");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, START_ROWS, START_SPEED)));
    std::vector<std::string> args = {"--sound=wav:music.wav", "--video=none", "--clock=virtual", "--mode=5",
                                     "--start=" + std::to_string(START_ORDER), "--positions=frames.csv"};
    for (uint32_t t : ticks) args.push_back("--screenshot=" + std::to_string(t) + ":" + ShotPath(dir, t).string());
    e2e::Result r = e2e::Run(dir, args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // Starting late must not change the printed texts, so the output is compared with that of the
    // full run.
    EXPECT_EQ(r.out, whole.out);
    for (uint32_t t : ticks) {
        const Shot expected = ReadPng(ShotPath(from_start, t));
        const Shot shot = ReadPng(ShotPath(dir, t));
        ASSERT_FALSE(shot.Empty()) << "tick " << t;
        EXPECT_TRUE(shot.pixels == expected.pixels) << "tick " << t << ": the composite of a run from the beginning";
    }
    const std::vector<uint8_t> all = e2e::ReadFile(from_start / "music.wav");
    const std::vector<uint8_t> rest = e2e::ReadFile(dir / "music.wav");
    // Where the late start's sound begins in the full file: the 44-byte header and 61 ticks of
    // 2520 bytes, 44 + 153720 = 153764.
    const size_t skipped = 44 + static_cast<size_t>(START_TICK) * SAMPLES_PER_TICK * 4;
    ASSERT_GT(all.size(), skipped);
    // Each file has its own header, so 44 is added back. The equal size must be asserted first:
    // std::equal below walks the full file for as long as `rest` lasts. The headers are left out
    // of that comparison because they hold the differing lengths.
    ASSERT_EQ(rest.size(), all.size() - skipped + 44) << "the sound starts at the start order";
    EXPECT_TRUE(std::equal(rest.begin() + 44, rest.end(), all.begin() + static_cast<long>(skipped)));
    // Every composed frame is recorded, the silent ones included.
    std::string header;
    // The first recorded tick is 2, as in a run from the beginning, even though nothing is shown
    // or heard before tick 61.
    EXPECT_EQ(ReadCsv(dir / "frames.csv", header).front().front(), "2");
}

// --seek=T lands where --screenshot=T looks, with the sound from T's first
// sample: at the first tick, inside an order and on the last frame of one.
TEST(Seek, LandsOnTheFrameAndTheSampleOfAStraightRun) {
    // Tick 60 is the last of order 9, one before the order changes. Tick 45 falls in order 44 / 6
    // = 7 and tick 140 in order 139 / 6 = 23, both away from a boundary.
    const std::vector<uint32_t> ticks = {1, 45, START_TICK - 1, 140};
    fs::path from_start = ShowFolder("seek-reference");
    ASSERT_TRUE(WriteModule(from_start, TimingModule(30, START_ROWS, START_SPEED)));
    ASSERT_EQ(RunShow(from_start, ticks).exit_code, 1);
    const std::vector<uint8_t> all = e2e::ReadFile(from_start / "music.wav");
    for (uint32_t t : ticks) {
        // Every seek gets a folder of its own, so a file left by one run cannot pass for the
        // result of the next.
        fs::path dir = ShowFolder("seek-" + std::to_string(t));
        ASSERT_TRUE(WriteModule(dir, TimingModule(30, START_ROWS, START_SPEED)));
        e2e::Result r = e2e::Run(dir, {"--sound=wav:music.wav", "--video=none", "--clock=virtual", "--mode=5",
                                       "--seek=" + std::to_string(t),
                                       "--screenshot=" + std::to_string(t) + ":" + ShotPath(dir, t).string()});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const Shot shot = ReadPng(ShotPath(dir, t));
        ASSERT_FALSE(shot.Empty()) << "tick " << t;
        EXPECT_TRUE(shot.pixels == ReadPng(ShotPath(from_start, t)).pixels) << "tick " << t;
        const std::vector<uint8_t> rest = e2e::ReadFile(dir / "music.wav");
        // T ticks of sound are missing from the front of the seeking run: for T = 45 that is 44 +
        // 45 * 2520 = 113444 bytes into the full file. Even T = 1 skips a tick, since the frame at
        // tick 1 stands at the end of the first 630 samples.
        const size_t skipped = 44 + static_cast<size_t>(t) * SAMPLES_PER_TICK * 4;
        ASSERT_EQ(rest.size(), all.size() - skipped + 44) << "tick " << t << ": the sound starts at the tick";
        EXPECT_TRUE(std::equal(rest.begin() + 44, rest.end(), all.begin() + static_cast<long>(skipped))) << "tick " << t;
    }
}

// Joins the two features: the skipped orders must add neither frames nor sound to the capture, and
// the first frame must be the picture of the start tick.
TEST(Start, GoesOnIntoACapture) {
    fs::path from_start = ShowFolder("start-capture-reference");
    ASSERT_TRUE(WriteModule(from_start, TimingModule(30, START_ROWS, START_SPEED)));
    ASSERT_EQ(RunShow(from_start, {START_TICK, 150}).exit_code, 1);
    const long show_ticks = TicksPlayed(from_start);

    fs::path dir = ShowFolder("start-capture");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, START_ROWS, START_SPEED)));
    e2e::Result r = e2e::Run(dir, {"--capture=show.y4m", "--capture-scale=1", "--mode=5",
                                   "--start=" + std::to_string(START_ORDER)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Y4m video = ReadY4m(dir / "show.y4m");
    // Asserted and not just expected, because the indexing below relies on it. Frame i of this
    // capture is tick 61 + i of the full show, so tick 150 is frame 89.
    ASSERT_EQ(static_cast<long>(video.frames.size()), show_ticks - START_TICK);
    EXPECT_EQ(WavTicks(dir / "show.wav"), show_ticks - START_TICK);
    EXPECT_TRUE(video.frames[0] == ExpectedPlanes(ReadPng(ShotPath(from_start, START_TICK)), 1));
    EXPECT_TRUE(video.frames[150 - START_TICK] == ExpectedPlanes(ReadPng(ShotPath(from_start, 150)), 1));
}

TEST(Start, ThenRealTimeFromThere) {
    // Orders of 8 rows at speed 4, 32 ticks each: from the beginning the show
    // lasts 13 s of real time; from order 28 about half a second.
    fs::path dir = ShowFolder("start-real");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 8, 4)));
    e2e::Result r = e2e::Run(dir, {"--sound=wav:music.wav", "--video=none", "--mode=5", "--start=28"}, "", 10);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("\nCredits:\n"), std::string::npos);
    // Order 28 lasts 32 ticks, so a little over that is expected. The limits are wide because the
    // real clock is in use, yet 200 is far below the 28 * 32 = 896 ticks that the earlier orders
    // would have added.
    const long heard = TicksPlayed(dir);
    EXPECT_GE(heard, 20) << "order 28 is heard";
    EXPECT_LT(heard, 200) << "the orders before it are not";
}

TEST(Capture, OnATerminalAProgressLineIsRedrawnInPlace) {
    fs::path dir = ShowFolder("capture-progress");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
    int terminal = -1;
    // Runs the program on a pseudo-terminal, as the progress line is drawn only when standard
    // error is a terminal. The child has all three standard streams on it, so `screen` collects
    // normal output and progress mixed together.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves with _exit, which skips the test framework's exit handlers and does not
        // write out buffers copied from the parent. The codes 126 and 127 reach the exit status
        // check below and show which step failed.
        if (chdir(dir.c_str()) != 0) _exit(126);
        // execl takes a variable number of arguments, so the closing null needs the cast to be
        // passed as a pointer.
        execl(AFTERIMAGE_EXE, AFTERIMAGE_EXE, "--capture=show.y4m", "--mode=5", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string screen;
    char block[4096];
    // The output must be read to its end before waitpid is called. A terminal's buffer is small,
    // and a program blocked on a full one would not exit, leaving both sides waiting.
    for (;;) {
        const ssize_t got = read(terminal, block, sizeof block);
        // On Linux, reading the parent's side fails with EIO once the child's side is closed,
        // where a pipe would return 0, so an error counts as the normal end here.
        if (got <= 0) break;  // the program has ended and closed its side
        screen.append(block, static_cast<size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status exists only if the program ended by itself. Death by a signal is turned into
    // -1 so that it cannot pass for success.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    // The carriage return is what takes the cursor back to draw over the previous bar, so it is
    // searched for together with the bracket.
    const size_t bar = screen.find("\r[");
    ASSERT_NE(bar, std::string::npos) << screen;
    // The last drawing: the whole show captured, then the line is ended.
    EXPECT_NE(screen.find("[####################] order "), std::string::npos) << screen;
    // No time left is what the finished bar shows.
    EXPECT_NE(screen.find(" fps  0:00 left"), std::string::npos) << screen;
    // The search starts at the first bar, because newlines printed before it say nothing about
    // whether the progress line was ended.
    EXPECT_NE(screen.find("\n", bar), std::string::npos);
}

// The show's scenes as the capture's chapters: the scene of each background
// switch, and the final picture.
std::vector<std::pair<uint32_t, std::string>> Scenes() {
    // The offsets are order numbers, the same measure as the order column of the --positions file,
    // so the tests can turn a scene into a tick. The final picture is added last, which the
    // chapters file test relies on when it leaves the last entry out.
    std::vector<std::pair<uint32_t, std::string>> scenes;
    for (const auto& entry : control::BACKGROUND_SWITCHES) scenes.emplace_back(entry.offset, entry.scene);
    scenes.emplace_back(control::END_OFFSET, control::FINAL_SCENE);
    return scenes;
}

// A video's frames decoded to 0x00RRGGBB words.
std::vector<std::vector<uint32_t>> DecodeFrames(const fs::path& file, int width, int height) {
    // 0:v:0 picks the first video stream, since a cover counts as a video stream too. Messages are
    // thrown away to keep them out of the pixel data, so a failed decode shows as too few frames.
    const std::string raw = Output("ffmpeg -v error -i '" + file.string() +
                                   "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    std::vector<std::vector<uint32_t>> frames;
    for (size_t at = 0; at + bytes <= raw.size(); at += bytes) {
        std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < frame.size(); ++i) {
            // Read as unsigned bytes because char may be signed: a 0xFF taken as -1 would set the
            // bits of the other channels when combined.
            const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + at + 3 * i);
            frame[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// 320 * 5 by 200 * 6 is 1600x1200, which is 4:3 with square pixels, so the shape is reached by
// repeating pixels alone. Comparing exact RGB values also demands that the .mkv loses no colour,
// neither through compression nor through shared chroma.
TEST(Capture, FiveBySixIsSquarePixelsAndEachFrameTheScreenshotScaled) {
    ASSERT_TRUE(HaveFfmpeg());
    const std::vector<uint32_t> ticks = {3, 20, 33};
    fs::path dir = ShowFolder("capture-5x6");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
    // Half a second at 70 frames is 35 frames, numbered 0 to 34, so the last screenshot, at tick
    // 33, is still inside the capture.
    std::vector<std::string> args = {"--capture=show.mkv", "--capture-scale=5x6", "--mode=5", "--duration=0.5"};
    for (uint32_t t : ticks) args.push_back("--screenshot=" + std::to_string(t) + ":" + ShotPath(dir, t).string());
    e2e::Result r = e2e::Run(dir, args, "", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto p = Probe(dir / "show.mkv");
    EXPECT_EQ(p["stream.0.width"], "1600") << p["error"];
    EXPECT_EQ(p["stream.0.height"], "1200");
    EXPECT_EQ(p["stream.0.sample_aspect_ratio"], "1:1");
    EXPECT_EQ(p["stream.0.display_aspect_ratio"], "4:3");
    EXPECT_EQ(p["stream.0.nb_read_frames"], "35") << "0.5 s";
    const auto frames = DecodeFrames(dir / "show.mkv", 1600, 1200);
    ASSERT_EQ(frames.size(), 35u);
    for (uint32_t t : ticks) {
        const Shot shot = ReadPng(ShotPath(dir, t));
        // The block comparison divides x by 5 and y by 6, which holds only if the screenshot
        // itself is saved at its plain size of 320 across.
        ASSERT_EQ(shot.width, 320) << t;
        // One flag for the whole frame: it stops both loops at the first difference and gives one
        // failure in place of up to 1920000.
        bool same = true;
        for (int y = 0; y < 1200 && same; ++y) {
            for (int x = 0; x < 1600 && same; ++x) same = frames[t][static_cast<size_t>(y) * 1600 + x] == shot.At(x / 5, y / 6);
        }
        EXPECT_TRUE(same) << "frame " << t << " is the screenshot, each pixel a 5x6 block";
    }
}

TEST(Capture, HeightsThatAreNotMultiplesOf1200AreFourByThreeInSquarePixelsToo) {
    ASSERT_TRUE(HaveFfmpeg());
    // 1080 / 200 is 5.4 and 2160 / 200 is 10.8, so neither height can be reached by repeating
    // whole pixels.
    for (const char* lines : {"1080", "2160"}) {
        fs::path dir = ShowFolder(std::string("capture-height-") + lines);
        ASSERT_TRUE(WriteModule(dir, TimingModule(30, 1, 1)));
        e2e::Result r = e2e::Run(dir, {"--capture=show.mp4", std::string("--capture-height=") + lines, "--mode=5",
                                       "--duration=0.2"},
                                 "", 120);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto p = Probe(dir / "show.mp4");
        // The width follows from 4:3: 1080 / 3 * 4 = 1440 and 2160 / 3 * 4 = 2880. Both heights
        // divide by 3, so nothing is lost.
        EXPECT_EQ(p["stream.0.width"], std::to_string(std::stoi(lines) / 3 * 4)) << lines << p["error"];
        EXPECT_EQ(p["stream.0.height"], lines);
        EXPECT_EQ(p["stream.0.sample_aspect_ratio"], "1:1") << lines;
        // 0.2 s at 70 frames a second is 14.
        EXPECT_EQ(p["stream.0.nb_read_frames"], "14") << lines;
    }
}

TEST(Capture, AtSixtyFramesEachFrameIsTheTickOnScreenAndTheSoundIsWhole) {
    fs::path reference = ShowFolder("capture-60-ref");
    ASSERT_TRUE(WriteModule(reference, TimingModule(30, 2, 2)));
    std::vector<uint32_t> ticks;
    // Frame j starts j / 60 s in, and the tick on screen then is j * 70 / 60 rounded down. Frame 5
    // shows tick 5 and frame 6 tick 7, so tick 6 is dropped; frames 50 and 99 show ticks 58 and
    // 115.
    for (uint32_t j : {0u, 1u, 5u, 6u, 7u, 50u, 99u}) ticks.push_back(j * 70 / 60);  // 6 and 7 are ticks 7 and 8
    ASSERT_EQ(RunShow(reference, ticks).exit_code, 1);
    const long show_ticks = TicksPlayed(reference);

    fs::path dir = ShowFolder("capture-60");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
    e2e::Result r = e2e::Run(dir, {"--capture=show.y4m", "--capture-scale=1", "--capture-fps=60", "--mode=5"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Y4m video = ReadY4m(dir / "show.y4m");
    EXPECT_EQ(video.header, "YUV4MPEG2 W320 H200 F60:1 Ip A5:6 C420jpeg\n");
    // Rounded down as well: a show of 117 ticks gives 7020 / 70 = 100 frames, of which 99 is the
    // last. The assertion comes before the indexing because frame 99 is looked at below.
    ASSERT_EQ(static_cast<long>(video.frames.size()), show_ticks * 60 / 70) << "the show's length at 60 a second";
    for (uint32_t j : {0u, 1u, 5u, 6u, 7u, 50u, 99u}) {
        EXPECT_TRUE(video.frames[j] == ExpectedPlanes(ReadPng(ShotPath(reference, j * 70 / 60)), 1)) << "frame " << j;
    }
    // The frame rate thins out the pictures alone. The sound must stay byte for byte what the
    // plain run wrote.
    EXPECT_EQ(e2e::ReadFile(dir / "show.wav"), e2e::ReadFile(reference / "music.wav")) << "every tick's sound";

    ASSERT_TRUE(HaveFfmpeg());
    fs::path mkv = ShowFolder("capture-60-mkv");
    ASSERT_TRUE(WriteModule(mkv, TimingModule(30, 2, 2)));
    r = e2e::Run(mkv, {"--capture=show.mkv", "--capture-scale=1", "--capture-fps=60", "--mode=5"}, "", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto p = Probe(mkv / "show.mkv");
    EXPECT_EQ(p["stream.0.r_frame_rate"], "60/1") << p["error"];
    // The encoded file has to drop the same number of frames as the .y4m, so both are measured
    // against the reference show.
    EXPECT_EQ(p["stream.0.nb_read_frames"], std::to_string(show_ticks * 60 / 70));
}

// The samples of a sound file or stream, decoded by ffmpeg as 16-bit stereo.
std::vector<int16_t> DecodeSound(const fs::path& file) {
    // No rate or channel count is asked for, so ffmpeg converts neither and the samples stay at
    // the stream's own rate, left and right in turn.
    const std::string raw = Output("ffmpeg -v error -i '" + file.string() + "' -map 0:a:0 -f s16le - 2>/dev/null");
    std::vector<int16_t> samples(raw.size() / 2);
    // Copies the bytes as they are, which takes the machine to be little-endian like the s16le
    // format.
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

TEST(Capture, Mp4MixesAt48kHzAndItsSoundIsTheWavsWithinTheCodecsError) {
    ASSERT_TRUE(HaveFfmpeg());
    fs::path dir = ShowFolder("capture-mp4-48k");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 4, 4)));
    e2e::Result r = e2e::Run(dir, {"--capture=show.mp4", "--capture-scale=1", "--mode=5", "--sound=wav:music.wav"},
                             "", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto p = Probe(dir / "show.mp4");
    EXPECT_EQ(p["stream.1.sample_rate"], "48000") << p["error"];
    const std::vector<uint8_t> wav = e2e::ReadFile(dir / "music.wav");
    ASSERT_GT(wav.size(), 44u);
    // Bytes 24 to 27 of the WAV header hold the sample rate, lowest byte first. Three of them are
    // enough for 48000.
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 48000) << "the WAV beside it is mixed at 48 kHz too";
    std::vector<int16_t> mixed((wav.size() - 44) / 2);
    std::memcpy(mixed.data(), wav.data() + 44, mixed.size() * 2);
    const std::vector<int16_t> heard = DecodeSound(dir / "show.mp4");
    // The counts are of single values with both channels counted, so 2 * 1024 allows the length to
    // differ by one AAC frame of 1024 samples a channel.
    ASSERT_NEAR(static_cast<double>(heard.size()), static_cast<double>(mixed.size()), 2 * 1024.0);
    // Sums the squares of the original and of the difference, sample against sample at the same
    // index. A shift in time would count as error too, so this also checks that the codec's delay
    // has been made up for.
    double signal = 0, error = 0;
    for (size_t i = 0; i < std::min(heard.size(), mixed.size()); ++i) {
        signal += static_cast<double>(mixed[i]) * mixed[i];
        error += (static_cast<double>(heard[i]) - mixed[i]) * (static_cast<double>(heard[i]) - mixed[i]);
    }
    ASSERT_GT(signal, 0) << "the module is heard";
    // 30 dB means that the error has less than a thousandth of the signal's energy. The error is
    // raised to at least 1 so that a perfect match does not divide by zero.
    EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 30.0) << "signal to error, in dB";

    // The same run in the lossless container, at --rate=48000: the WAV exactly.
    fs::path mkv = ShowFolder("capture-mkv-48k");
    ASSERT_TRUE(WriteModule(mkv, TimingModule(30, 4, 4)));
    r = e2e::Run(mkv, {"--capture=show.mkv", "--capture-scale=1", "--mode=5", "--rate=48000"}, "", 120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // FLAC loses nothing, so equality is asked for in full, length included. `mixed` comes from
    // the .mp4 run: both runs play the same module at 48 kHz and must mix the same samples.
    EXPECT_TRUE(DecodeSound(mkv / "show.mkv") == mixed);
}

// ffprobe's chapters of a file: start time and title.
std::vector<std::pair<double, std::string>> ProbeChapters(const fs::path& file) {
    std::istringstream lines(Output("ffprobe -v error -show_chapters -of compact=nokey=0 '" + file.string() + "'"));
    std::vector<std::pair<double, std::string>> chapters;
    for (std::string line; std::getline(lines, line);) {
        // The leading bar makes each search match a complete key. The 12 and 11 below are the
        // lengths of these two strings, bar and equals sign included.
        const size_t start = line.find("|start_time="), title = line.find("|tag:title=");
        if (start == std::string::npos || title == std::string::npos) continue;
        // std::stod stops at the bar after the number, so the start time need not be cut out. The
        // title is taken up to the end of the line, spaces included.
        chapters.emplace_back(std::stod(line.substr(start + 12)), line.substr(title + 11));
    }
    return chapters;
}

TEST(Capture, ChaptersAtTheScenesTagsAndACoverInBothContainers) {
    ASSERT_TRUE(HaveFfmpeg());
    constexpr int ROWS = 2, SPEED = 2;
    for (const char* name : {"show.mkv", "show.mp4"}) {
        // Skipping the 5 characters of "show." leaves "mkv" or "mp4", so that the two runs get
        // folders of their own.
        fs::path dir = ShowFolder(std::string("capture-chapters-") + (name + 5));
        ASSERT_TRUE(WriteModule(dir, TimingModule(30, ROWS, SPEED)));
        e2e::Result r = e2e::Run(dir, {std::string("--capture=") + name, "--capture-scale=1", "--mode=5",
                                       "--positions=frames.csv", "--chapters=list.txt"},
                                 "", 120);
        EXPECT_EQ(r.exit_code, 0) << name << r.err;
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".part"))) << name;
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".tags.part"))) << name;

        // Each scene from the first frame that shows its order, the first from
        // the start. At 44.1 kHz a tick is 630 samples and that frame is the
        // tick after the order's first sample; at 48 kHz (the .mp4) the tick
        // is 685 5/7 samples and the frame may be the tick before.
        std::string header;
        const auto rows = ReadCsv(dir / "frames.csv", header);
        const auto scenes = Scenes();
        std::vector<long> first_frames;
        for (const auto& scene : scenes) {
            // Finds the first recorded frame whose order has reached the scene's. The comparison
            // is "at least" and not "equal", so a scene is found even if no frame falls on its
            // exact order.
            auto shown = std::find_if(rows.begin(), rows.end(), [&](const auto& f) {
                return f.size() > 1 && std::stoul(f[1]) >= scene.first;
            });
            first_frames.push_back(shown == rows.end() ? -1 : std::stol((*shown)[0]));
            // Checked against the formula for the .mkv alone, since the .mp4's tick may differ by
            // one: the scene at order 4 starts at 4 * 2 * 2 + 1 = 17. The first scene is left out
            // because recording starts at tick 2, where the formula would give 1.
            if (std::string(name) == "show.mkv" && scene.first > 0) {
                EXPECT_EQ(first_frames.back(), scene.first * ROWS * SPEED + 1) << scene.second;
            }
        }
        const auto chapters = ProbeChapters(dir / name);
        ASSERT_EQ(chapters.size(), 8u) << name;
        for (size_t k = 0; k < scenes.size(); ++k) {
            // The first chapter must start at 0 although the first recorded frame is tick 2;
            // otherwise the opening moments would belong to no chapter.
            const double tick = k == 0 ? 0 : first_frames[k];
            EXPECT_NEAR(chapters[k].first, tick / 70, 0.001) << name << " " << scenes[k].second;
            EXPECT_EQ(chapters[k].second, scenes[k].second) << name;
        }

        std::string tags = Output("ffprobe -v error -show_entries format_tags -of compact=nokey=0 '" +
                                  (dir / name).string() + "'");
        // Matroska's tag names are in capitals.
        auto lower = [](std::string text) {
            // Lowers the letters A to Z and leaves all other characters alone. Both sides of the
            // comparison go through it, so the values are matched without regard to case as well.
            for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            return text;
        };
        for (const char* tag : {"title=Afterimage", "artist=Vexel, Lumo", "date=2026",
                                "copyright=(c) 2026 Vexel, MIT License", "comment=Released at "}) {
            EXPECT_NE(lower(tags).find(lower(tag)), std::string::npos) << name << ": " << tag << " in " << tags;
        }
        // The show is shorter than the poster's tick: the cover is its last frame.
        const fs::path cover = dir / "cover.png";
        if (std::string(name) == "show.mkv") {
            EXPECT_NE(tags.find("tag:LICENSE=MIT License"), std::string::npos) << tags;
        }
        // The cover is the second video stream. -c copy takes its image data out without encoding
        // it again, so the picture checked below is the one stored. If this fails, the picture is
        // missing and the checks after it report that.
        Output("ffmpeg -v error -i '" + (dir / name).string() + "' -map 0:v:1 -c copy -f image2 '" + cover.string() +
               "' 2>&1");
        const Shot still = ReadPng(cover);
        EXPECT_EQ(still.width, 1600) << name;
        EXPECT_EQ(still.height, 1200) << name;
        // One colour, background 8's as the JPEG decoder has it.
        ASSERT_FALSE(still.Empty()) << name;
        const uint32_t colour = still.pixels[0];
        EXPECT_TRUE(std::all_of(still.pixels.begin(), still.pixels.end(), [&](uint32_t p) { return p == colour; }));
        // Compares blue, green and red in turn, each with a tolerance of 4 for rounding in the
        // colour conversion. Index 7 is background 8, counted from zero.
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(colour >> shift & 255, BACKGROUND_COLOURS[7] >> shift & 255, 4) << name << ": the final picture";
        }
        // All of them under 10 s: one line.
        EXPECT_EQ(e2e::ReadFile(dir / "list.txt"), std::vector<uint8_t>({'0', ':', '0', '0', ' ', 'O', 'p', 'e', 'n',
                                                                        'i', 'n', 'g', '\n'}));
    }
}

TEST(Capture, TheChaptersFileHasNoneUnderTenSeconds) {
    // Orders of 176 ticks: each scene of four orders lasts 10.06 s, the final
    // picture 2.5 s, which joins the twisted bar.
    constexpr int ROWS = 16, SPEED = 11;
    fs::path dir = ShowFolder("capture-chapters-file");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, ROWS, SPEED)));
    // The capture's two names are links to /dev/null, as this test reads neither file. At 96000
    // bytes a frame, some 5100 ticks would come to about 490 MB of picture.
    fs::create_symlink("/dev/null", dir / "show.y4m");
    fs::create_symlink("/dev/null", dir / "show.wav");
    e2e::Result r = e2e::Run(dir, {"--capture=show.y4m", "--capture-scale=1", "--mode=5", "--chapters=list.txt"}, "",
                             120);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string expected;
    const auto scenes = Scenes();
    // Stops one short of the end, so the final picture gets no line of its own.
    for (size_t k = 0; k + 1 < scenes.size(); ++k) {
        // Each scene starts one tick into its order, except the first at 0. Order 4 is tick 4 *
        // 176 + 1 = 705, which is 10 whole seconds and gives "0:10"; order 24 is tick 4225, 60
        // seconds, and gives "1:00". Seconds are rounded down.
        const uint32_t tick = k == 0 ? 0 : scenes[k].first * ROWS * SPEED + 1;
        char line[64];
        std::snprintf(line, sizeof line, "%u:%02u %s\n", tick / 70 / 60, tick / 70 % 60, scenes[k].second.c_str());
        expected += line;
    }
    const std::vector<uint8_t> list = e2e::ReadFile(dir / "list.txt");
    EXPECT_EQ(std::string(list.begin(), list.end()), expected);
}

}  // namespace
