// End-to-end: how a show ends when its music does not simply run on to
// start + 29 -- a module that jumps back or ends while the final picture is
// held, a module that never reaches the final picture, and --duration.
// Virtual clock throughout: every play-status read is one 70 Hz tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/timeline_show.h"

namespace {

using namespace timeline_show;
using tools::s3m::Cmd;

// Four rows of two ticks: position p is heard from tick 8p + 1 to 8p + 8.
constexpr int ROWS = 4;
constexpr int SPEED = 2;
constexpr uint32_t TICKS_PER_POSITION = ROWS * SPEED;

const std::string CREDITS_TAIL = "For more information:\nhttps://afterimage.example.org/\nvexel@example.org\n";

bool EndsWithCredits(const e2e::Result& r) {
    return r.out.find("\nCredits:\n") != std::string::npos && r.out.size() >= CREDITS_TAIL.size() &&
           r.out.compare(r.out.size() - CREDITS_TAIL.size(), CREDITS_TAIL.size(), CREDITS_TAIL) == 0;
}

TEST(Endings, TheFinalPictureEndsWhenTheMusicWrapsBeforeStartPlus29) {
    struct Case {
        const char* what;
        tools::s3m::Module module;
    };
    // 29 orders: the song ends after position 28 and starts again at 0.
    tools::s3m::Module short_list = TimingModule(29, ROWS, SPEED);
    // 30 orders, but the last row of order 28 jumps back to order 0.
    tools::s3m::Module jump_back = TimingModule(30, ROWS, SPEED);
    for (auto& event : jump_back.patterns[28].rows[ROWS - 1]) {
        if (event.command == Cmd('C')) event.command = Cmd('B');
    }
    const Case cases[] = {{"order list of 29", short_list}, {"B00 at order 28", jump_back}};
    for (const Case& c : cases) {
        fs::path dir = ShowFolder("hold-wrap");
        ASSERT_TRUE(WriteModule(dir, c.module)) << c.what;
        // No key: standard input ends after the menu key.
        e2e::Result r = RunShow(dir, {}, "", 20);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_TRUE(EndsWithCredits(r)) << c.what << "\n" << r.out;
        // The read that first hears position 0 again ends the hold.
        EXPECT_EQ(TicksPlayed(dir), static_cast<long>(29 * TICKS_PER_POSITION + 1)) << c.what;
    }
}

// Runs the show (menu key '5', then the end of standard input) with the
// music in music.wav and `extra` options.
e2e::Result RunWith(const fs::path& dir, const std::vector<std::string>& extra, int timeout_s = 20) {
    std::vector<std::string> args = {"--sound=wav:music.wav", "--video=none", "--clock=virtual"};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::Run(dir, args, "5", timeout_s);
}

TEST(Endings, DurationEndsTheShowAsAKeyWould) {
    struct Case {
        const char* duration;
        int orders;  // of the timing module; 10 orders wrap, 30 reach the end
        long ticks;  // played: the duration's ticks, or the show's own end
    };
    const Case cases[] = {
        {"2", 40, 140},
        {"0.5", 40, 35},
        {"0.001", 40, 1},
        {"0", 40, 1},  // the entry read; the first key test ends it
        {"3", 10, 210},  // past the song's end: a duration is a way to end
        {"100", 30, 29 * TICKS_PER_POSITION + 1},  // the show ends first
    };
    for (const Case& c : cases) {
        fs::path dir = ShowFolder("duration");
        ASSERT_TRUE(WriteModule(dir, TimingModule(c.orders, ROWS, SPEED)));
        e2e::Result r = RunWith(dir, {std::string("--duration=") + c.duration});
        EXPECT_EQ(r.exit_code, 1) << c.duration;
        EXPECT_TRUE(EndsWithCredits(r)) << c.duration << "\n" << r.out;
        EXPECT_EQ(r.err, "") << c.duration;
        EXPECT_EQ(TicksPlayed(dir), c.ticks) << c.duration;
    }
}

TEST(Endings, AVirtualRunThatCannotEndStopsAfterOneLoopOfTheMusic) {
    const std::string message =
        "afterimage: stopped after one loop of the music: the show does not end by itself and no key can come "
        "(standard input has ended, there is no window and no --duration)\n";
    struct Case {
        const char* what;
        tools::s3m::Module module;
        long ticks;  // played before the stop
    };
    tools::s3m::Module skips = TimingModule(4, ROWS, SPEED);
    skips.orders.assign(8, uint8_t{254});
    const Case cases[] = {
        // The read that hears position 0 again (tick 81) is the last.
        {"ten orders", TimingModule(10, ROWS, SPEED), 10 * TICKS_PER_POSITION + 1},
        {"every order a skip mark", skips, 1},
    };
    for (const Case& c : cases) {
        fs::path dir = ShowFolder("cannot-end");
        ASSERT_TRUE(WriteModule(dir, c.module)) << c.what;
        e2e::Result r = RunWith(dir, {});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.err, message) << c.what;
        EXPECT_EQ(r.out.find("Credits:"), std::string::npos) << c.what;
        EXPECT_EQ(TicksPlayed(dir), c.ticks) << c.what;
    }
}

}  // namespace
