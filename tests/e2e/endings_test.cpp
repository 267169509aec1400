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

}  // namespace
