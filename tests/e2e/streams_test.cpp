// End-to-end: the program started with standard input, output or error
// closed. Nothing it opens may take their place: the console text never
// lands in the WAV file, and a closed standard input is an input that has
// ended, not one that spins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/child_run.h"
#include "e2e/texts.h"
#include "e2e/wav_header.h"
#include "lib/s3m_writer.h"

namespace {

namespace fs = std::filesystem;

// Runs the program with descriptor `closed` closed.
e2e::Result RunWithClosed(const fs::path& dir, const std::vector<std::string>& args, const std::string& input,
                          int closed) {
    return e2e::RunInChild(dir, args, input, [closed] { close(closed); });
}

// 30 orders of one row, each row 1/7 s: the show ends at read 291.
constexpr uint64_t SHOW_TICKS = 291;

TEST(ClosedStreams, NothingTheProgramOpensTakesTheirPlace) {
    struct Case {
        const char* what;
        int closed;
        bool plays;  // false: the menu sees the end of input and leaves
    };
    const Case cases[] = {
        {"standard input", 0, false},
        {"standard output", 1, true},
        {"standard error", 2, true},
    };
    for (const Case& c : cases) {
        auto dir = e2e::FreshDir("closed-stream");
        e2e::CopyShow(dir, {"ilmero.s3m"});
        ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(30, 1, 4, 70), (dir / "ilmero.s3m").string()));
        e2e::Result r = RunWithClosed(dir, {"--sound=wav:music.wav", "--video=none", "--clock=virtual"}, "5", c.closed);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "") << c.what;
        EXPECT_EQ(e2e::WavDataBytes(dir / "music.wav"), c.plays ? SHOW_TICKS * 630 * 4 : 0) << c.what;
        if (c.closed != 1) {
            EXPECT_EQ(r.out.rfind(e2e::BANNERS, 0), 0u) << c.what << ": the console text is on standard output";
        }
        if (c.closed == 0) {
            EXPECT_TRUE(r.out.ends_with("Exiting")) << c.what;
        }
        if (c.closed != 2) {
            EXPECT_EQ(r.err, "") << c.what;
        }
    }
}

TEST(ClosedStreams, AClosedStandardInputIsItsEndAtEveryPrompt) {
    // The sound set-up screen and the display-mode menu both take it as the
    // end of input, as they take an empty one.
    auto dir = e2e::FreshDir("closed-stdin");
    e2e::CopyShow(dir);
    e2e::Result setup = RunWithClosed(dir, {"--video=none"}, "", 0);
    EXPECT_EQ(setup.exit_code, 1);
    EXPECT_EQ(setup.out, "User exit!\n");
    e2e::Result menu = RunWithClosed(dir, {"--sound=none", "--video=none", "--clock=virtual"}, "", 0);
    EXPECT_EQ(menu.exit_code, 1);
    EXPECT_TRUE(menu.out.ends_with("Exiting")) << menu.out;
}

}  // namespace
