// End-to-end: the display as a user meets it. Every menu key sets the mode it
// names (checked through screenshots, each mode's picture decoded back and
// compared with the 32-bit one), the card options, bad display options, no
// display at all, and -- in a private Xvfb -- the window appearing at 4:3
// with the emulated screen's picture, closing it as a key, and the credits
// back on the terminal.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <thread>

#include "display/present.h"
#include "platform/xvfb.h"
#include "e2e/harness.h"
#include "e2e/texts.h"
#include "png_read.h"
#include "lib/s3m_writer.h"

namespace {

// Matched byte for byte, uneven blanks included. It ends in a newline, so a notice such as
// "Setting mode ..." is appended directly.
const std::string MENU =
    "\n\nSelect screen mode:\n1) 320x200/8bit (grayscale VGA)\n2) 320x200/15bit \n3) 320x200/16bit \n"
    "4) 320x200/24bit\n5) 320x200/32bit\n6) 640x400/32bit (conversion to 320x200)\n"
    "7) 640x480/32bit(conversion to 320x240)\n0) Exit\n";
const std::string CREDITS_START = "\nAfterimage\n(c) 2026 Vexel\n\nCredits:\n";
const std::string CREDITS_END = "For more information:\nhttps://afterimage.example.org/\nvexel@example.org\n";

// The show with a module whose first 28 orders pass quickly (two rows at
// speed 3, 255 BPM: 59 ms each, longer than one 70 Hz tick so that the first
// status read sees order 0) and whose 29th, the final picture's, lasts 6.25 s
// (ten rows at speed 10, 40 BPM): from 1.65 s to 7.9 s of the clock.
std::filesystem::path ShowDir(const std::string& name) {
    // FreshDir empties the folder first, so a name used for several runs cannot serve up a picture
    // left by the run before.
    auto dir = e2e::FreshDir(name);
    e2e::CopyShow(dir);
    // A tracker tick lasts 2.5 / BPM seconds: 2.5 / 255 * 3 ticks * 2 rows is 58.8 ms an order,
    // and 28 orders take 1.65 s.
    tools::s3m::Module m = tools::s3m::MakeTimingModule(30, 2, 3, 255);
    tools::s3m::Pattern& last = m.patterns[28];
    last = tools::s3m::Pattern{};
    // Speed 10 at tempo 40 makes a row 10 * 2.5 / 40 = 0.625 s. The pattern was cleared first so
    // that no effect of the timing module cuts it short or changes its speed.
    last.rows[0].push_back({.channel = 0, .note = 0x40, .instrument = 1, .command = tools::s3m::Cmd('A'), .param = 10});
    last.rows[0].push_back({.channel = 1, .command = tools::s3m::Cmd('T'), .param = 40});
    // C00 on row 9 leaves the pattern after ten rows; an S3M pattern otherwise runs to row 63.
    last.rows[9].push_back({.channel = 3, .command = tools::s3m::Cmd('C'), .param = 0});
    // Tempo and speed outlast the pattern that sets them, so this one puts both back to fast
    // values. The tempo is a new event; the speed goes into event 0, which the timing module has
    // already placed in this row.
    m.patterns[29].rows[0].push_back({.channel = 1, .command = tools::s3m::Cmd('T'), .param = 255});
    m.patterns[29].rows[0][0].command = tools::s3m::Cmd('A');
    m.patterns[29].rows[0][0].param = 1;
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_TRUE(tools::s3m::WriteFile(m, (dir / "ilmero.s3m").string()));
    return dir;
}

struct Png {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

// On false, out keeps what it had, so the window test can call this repeatedly until the file is
// there.
bool ReadPng(const std::filesystem::path& path, Png& out) {
    testpng::Picture picture = testpng::Read(path);
    if (picture.Empty()) return false;
    out.width = picture.width;
    out.height = picture.height;
    out.pixels = std::move(picture.pixels);
    return true;
}

// Repeating the top bits in the low ones stretches the range to 0..255: 31 gives 248 | 7 = 255,
// and 63 in Widen6 gives 252 | 3 = 255. A v wider than its 5 or 6 bits would spill into the next
// channel.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

// What each mode shows of a 32-bit picture pixel.
uint32_t Shown(char key, uint32_t p) {
    const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    switch (key) {
        case '1': {
            // The sum over 4 is a 6-bit level. The tables are the display code's own, so this
            // checks how the mode uses them, not the values in them.
            const uint32_t grey = Widen6((display::gray_tab_r[r] + display::gray_tab_g[g] + display::gray_tab_b[b]) / 4);
            return grey << 16 | grey << 8 | grey;
        }
        // For 0x406080 the 15-bit mode keeps 8, 12 and 16 and shows 0x426384; the 16-bit one keeps
        // 24 for green and shows 0x426184.
        case '2': return Widen5(r >> 3) << 16 | Widen5(g >> 3) << 8 | Widen5(b >> 3);
        case '3': return Widen5(r >> 3) << 16 | Widen6(g >> 2) << 8 | Widen5(b >> 3);
        default: return p;
    }
}

TEST(DisplayEndToEnd, EveryMenuKeySetsTheModeItNames) {
    struct Case {
        char key;
        const char* notice;
        int width, height;
    };
    // Key 5 comes first because its picture becomes the reference for the others.
    const Case cases[] = {
        {'5', "Setting mode 320x200 32bpp", 320, 200}, {'1', "Setting mode 320x200 8bpp", 320, 200},
        {'2', "Setting mode 320x200 15bpp", 320, 200}, {'3', "Setting mode 320x200 16bpp", 320, 200},
        {'4', "Setting mode 320x200 24bpp", 320, 200}, {'6', "Setting mode 640x400 32bpp", 640, 400},
        {'7', "Setting mode 640x480 32bpp", 640, 480},
    };
    Png reference;  // the final picture in 32 bits
    for (const Case& c : cases) {
        auto dir = ShowDir(std::string("mode-") + c.key);
        // Tick 200 at 70 Hz is 2.86 s, inside the final picture's time, so each mode is caught on
        // the same held picture.
        e2e::Result r = e2e::Run(dir, {"--sound=none", "--clock=virtual", "--video=none", "--screenshot=200:shot.png"},
                                 std::string(1, c.key));
        EXPECT_EQ(r.exit_code, 1) << c.key;
        EXPECT_NE(r.out.find(MENU + c.notice + CREDITS_START), std::string::npos) << c.key << "\n" << r.out;
        EXPECT_TRUE(r.out.size() >= CREDITS_END.size() && r.out.substr(r.out.size() - CREDITS_END.size()) == CREDITS_END)
            << c.key;
        Png shot;
        ASSERT_TRUE(ReadPng(dir / "shot.png", shot)) << c.key;
        ASSERT_EQ(shot.width, c.width) << c.key;
        ASSERT_EQ(shot.height, c.height) << c.key;
        if (c.key == '5') {
            reference = shot;
            // lo and hi start crossed, so two different values are needed to pass. A one-colour
            // reference would make the comparisons for the other keys say little.
            uint32_t lo = 0xFFFFFFFF, hi = 0;
            for (uint32_t p : shot.pixels) lo = std::min(lo, p), hi = std::max(hi, p);
            EXPECT_LT(lo, hi) << "the final picture is on the screen";
            continue;
        }
        // Each mode's picture, decoded, is the 32-bit picture as that mode shows it.
        const int top = c.height == 480 ? 40 : 0;
        // 1 for the 320-wide modes, 2 for the 640-wide ones, where each pixel becomes a 2x2 block.
        // The 200 lines doubled fill 400 of key 7's 480, which leaves 40 above and 40 below.
        const int step = c.width / 320;
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint32_t want = Shown(c.key, reference.pixels[y * 320 + x]);
                // d counts through the block: d / step is the row, d % step the column. With step
                // 2, d = 3 is the lower right pixel, for key 7's first block at index 41 * 640 +
                // 1.
                for (int d = 0; d < step * step; ++d) {
                    wrong += shot.pixels[(top + y * step + d / step) * c.width + x * step + d % step] != want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "key " << c.key;
        if (top) {
            EXPECT_EQ(shot.pixels[0], 0u) << "black band";
        }
    }
}

TEST(DisplayEndToEnd, VirtualClockScreenshotsAreExact) {
    // The same ticks give the same pictures run after run; consecutive ticks
    // of the moving show differ. Repeating a tick writes both files.
    std::vector<std::vector<uint32_t>> runs[2];
    for (auto& pictures : runs) {
        auto dir = ShowDir("exact");
        e2e::Result r = e2e::Run(dir, {"--sound=none", "--clock=virtual", "--video=none", "--screenshot=10:a.png",
                                       "--screenshot=11:b.png", "--screenshot=10:c.png"},
                                 "5");
        EXPECT_EQ(r.exit_code, 1);
        // A failed read still pushes its empty picture, so indices 0, 1 and 2 stay a, b and c.
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            Png shot;
            EXPECT_TRUE(ReadPng(dir / name, shot)) << name;
            pictures.push_back(shot.pixels);
        }
    }
    ASSERT_EQ(runs[0].size(), 3u);
    ASSERT_EQ(runs[1].size(), 3u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0][0], runs[0][2]);
    EXPECT_NE(runs[0][0], runs[0][1]);
}

TEST(DisplayEndToEnd, TheCardOptionsChooseThePath) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string expected;  // what comes between the loading lines and the credits
    };
    // Cases without input expect the grayscale fallback and no menu. In the last, the card has
    // 640x480 only at 16 bits, a pair the chain does not try, so key 7 falls through six refusals
    // to 8bpp, which needs no listed mode.
    const Case cases[] = {
        {{"--vbe=none"}, "", "Can't find VESA bios extentions, using 320x200/256 grayscale VGA\n"},
        {{"--vbe=1.2"}, "", "VESA bios extention 2.0 or better needed, using 320x200/256 grayscale VGA\n"},
        {{"--vbe=3.0", "--vbe-oem=VORTEX-3D"}, "",
         "VESA bios extention 2.0 or better needed, using 320x200/256 grayscale VGA\n"},
        {{"--vbe=3.0", "--vbe-modes=320x200x24"}, "5",
         MENU + "Could not set 320x200 32bpp mode, dropping to 24bit\nSetting mode 320x200 24bpp"},
        {{"--vbe-modes=640x480x16"}, "7",
         MENU + "Could not set 640x480 32bpp mode, dropping to 640x400\n"
                "Could not set 640x400 32bpp mode, dropping to 320x200bit\n"
                "Could not set 320x200 32bpp mode, dropping to 24bit\n"
                "Could not set 320x200 24bpp mode, dropping to 16bit\n"
                "Could not set 320x200 16bpp mode, dropping to 15bit\n"
                "Could not set 320x200 15bpp mode, dropping to 8bit\n"
                "Setting mode 320x200 8bpp"},
    };
    for (const Case& c : cases) {
        auto dir = ShowDir("card");
        std::vector<std::string> args = {"--sound=none", "--clock=virtual", "--video=none", "--screenshot=200:s.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        e2e::Result r = e2e::Run(dir, args, c.input);
        EXPECT_EQ(r.exit_code, 1) << c.args[0];
        EXPECT_NE(r.out.find(c.expected + CREDITS_START), std::string::npos) << c.args[0] << "\n" << r.out;
        if (c.input.empty()) {
            EXPECT_EQ(r.out.find("Select screen mode"), std::string::npos) << "no menu";
        }
        // Reaching tick 200 shows that the show played on in the mode chosen; the picture itself
        // is not compared.
        Png shot;
        EXPECT_TRUE(ReadPng(dir / "s.png", shot));
    }
}

TEST(DisplayEndToEnd, LeavingTheMenuPrintsExitingAndNoCredits) {
    for (const std::string key : {"0", "x", "\x1b", ""}) {
        auto dir = ShowDir("leave");
        e2e::Result r = e2e::Run(dir, {"--sound=none", "--clock=virtual", "--video=none"}, key);
        EXPECT_EQ(r.exit_code, 1);
        // 7 is the length of "Exiting". The size is tested first because the unsigned subtraction
        // would wrap on shorter output. Matching the very end rules out credits after it.
        EXPECT_TRUE(r.out.size() >= MENU.size() + 7 && r.out.substr(r.out.size() - MENU.size() - 7) == MENU + "Exiting")
            << r.out;
    }
}

TEST(DisplayEndToEnd, BadDisplayOptionsAreRefusedWithUsage) {
    for (const char* arg : {"--vbe=4.0", "--vbe-modes=320x200x8", "--vbe-modes=320x200", "--vbe-modes=320x200x32,",
                            "--vbe-modes=x200x32", "--screenshot=abc:x.png", "--screenshot=100", "--screenshot=-1:x.png",
                            "--video=tv", "--scale=0", "--scale=two"}) {
        auto dir = e2e::FreshDir("bad");
        e2e::Result r = e2e::Run(dir, {"--video=none", arg});
        EXPECT_EQ(r.exit_code, 2) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_TRUE(e2e::IsOneLineRefusal(r.err)) << arg << ": " << r.err;
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.err.rfind("afterimage: ", 0), 0u) << arg << ": " << r.err;
    }
}

TEST(DisplayEndToEnd, NoDisplayNamesVideoNone) {
    auto dir = e2e::FreshDir("no-display");
    // The empty values hide the display of the desktop the tests run on.
    e2e::Result r = e2e::Run(dir, {"--sound=none"}, "", 60, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("use --video=none to run without one"), std::string::npos) << r.err;
}

TEST(DisplayEndToEnd, WindowShowsTheEmulatedScreenUnderX) {
    if (!xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    xvfb::Server server;
    ASSERT_FALSE(server.display().empty());
    xvfb::Xlib x;
    ASSERT_TRUE(x.Connect(server.display()));

    auto dir = ShowDir("window");
    e2e::Result result;
    // The thread writes result, so it may be read only after the join. The clock is the real one
    // here: the final picture has to stay up while the window is looked at.
    std::thread run([&] {
        result = e2e::Run(dir, {"--sound=none", "--scale=2", "--screenshot=200:shot.png"}, "5", 60,
                          {"DISPLAY=" + server.display()});
    });
    // The screenshot is taken 1.2 s into the final picture's 6.25 s.
    Png shot;
    const bool taken = xvfb::WaitFor([&] { return ReadPng(dir / "shot.png", shot); }, [] {}, 30000);
    Window w = taken ? x.FindWindow("Afterimage") : 0;
    if (taken && w) {
        int gw = 0, gh = 0, mismatches = -1;
        // The window may lag behind the screenshot, so it is grabbed again until the two agree.
        // mismatches stays -1 when no grab succeeded.
        const bool same = xvfb::WaitFor(
            [&] {
                auto grab = x.Grab(w, gw, gh);
                if (grab.empty()) return false;
                mismatches = xvfb::CompareShown(grab, gw, gh, shot.pixels, shot.width, shot.height);
                return mismatches == 0;
            },
            [] {});
        EXPECT_TRUE(same) << mismatches << " window pixels differ from the screenshot";
        // --scale=2 gives 640 across, and 4:3 makes that 480 high, not 400.
        EXPECT_EQ(gw, 640);
        EXPECT_EQ(gh, 480);
        x.RequestClose(w);  // a key press: the show ends after the final picture
    }
    // The ASSERTs on taken and w wait until after this: returning with the thread still joinable
    // would call std::terminate. Without a window to close, the run still ends, by itself or by
    // the harness's 60 s kill.
    run.join();
    ASSERT_TRUE(taken) << "no screenshot\n" << result.out << result.err;
    ASSERT_NE(w, 0u) << "no window";
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find(MENU + "Setting mode 320x200 32bpp" + CREDITS_START), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.size() >= CREDITS_END.size() &&
                result.out.substr(result.out.size() - CREDITS_END.size()) == CREDITS_END);
}

}  // namespace
