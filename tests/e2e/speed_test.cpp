// End-to-end: the machine's speed in real time, seen through --status-log
// (one line per play-status read: the clock tick it saw, position, row). The
// show's loop reads the status once a frame, so the log is a record of the
// ticks the frames saw. Also the first position played, reported from the
// first read on whatever the output.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/texts.h"
#include "e2e/timeline_show.h"

namespace {

using namespace timeline_show;

struct Read {
    uint32_t tick = 0;
    uint32_t position = 0;
    uint32_t row = 0;
};

std::vector<Read> ReadLog(const fs::path& path) {
    std::vector<Read> reads;
    std::ifstream in(path);
    Read r;
    while (in >> r.tick >> r.position >> r.row) reads.push_back(r);
    return reads;
}

void ExpectTheShowEnded(const e2e::Result& r, const std::string& what) {
    EXPECT_EQ(r.exit_code, 1) << what << "\n" << r.err;
    EXPECT_NE(r.out.find("\nCredits:\n"), std::string::npos) << what;
}

// Two rows of `speed` ticks a position: at speed 2 the show's 29 positions
// last 116 ticks, under two seconds.
fs::path ShortShow(const std::string& name, int speed, int skips = 0) {
    fs::path dir = ShowFolder(name);
    EXPECT_TRUE(WriteModule(dir, TimingModule(34, 2, speed, skips)));
    return dir;
}

e2e::Result RunRealTime(const fs::path& dir, std::vector<std::string> args,
                        const std::vector<std::string>& env = {}) {
    args.push_back("--video=none");
    args.push_back("--status-log=" + (dir / "reads.txt").string());
    return e2e::Run(dir, args, "5", 60, env);
}

TEST(MachineSpeed, At70EveryFrameSeesANewTickAndMaxComposesSeveralInOne) {
    fs::path dir = ShortShow("speed", 2);
    {
        e2e::Result r = RunRealTime(dir, {"--sound=none", "--speed=70"});
        ExpectTheShowEnded(r, "--speed=70");
        const std::vector<Read> reads = ReadLog(dir / "reads.txt");
        ASSERT_GT(reads.size(), 50u);
        EXPECT_GE(reads.front().tick, 1u) << "the first read waits for tick 1, as on the virtual clock";
        for (size_t i = 1; i < reads.size(); ++i) {
            ASSERT_GT(reads[i].tick, reads[i - 1].tick) << "reads " << i - 1 << " and " << i;
        }
    }
    {
        e2e::Result r = RunRealTime(dir, {"--sound=none", "--speed=35"});
        ExpectTheShowEnded(r, "--speed=35");
        const std::vector<Read> reads = ReadLog(dir / "reads.txt");
        ASSERT_GT(reads.size(), 20u);
        // Half the rate of the clock: at most half as many frames as ticks.
        EXPECT_LE(reads.size(), reads.back().tick / 2 + 2);
    }
    {
        e2e::Result r = RunRealTime(dir, {"--sound=none", "--speed=max"});
        ExpectTheShowEnded(r, "--speed=max");
        std::map<uint32_t, int> frames_in_tick;
        for (const Read& read : ReadLog(dir / "reads.txt")) ++frames_in_tick[read.tick];
        int most = 0;
        for (const auto& [tick, frames] : frames_in_tick) most = std::max(most, frames);
        EXPECT_GT(most, 1) << "unpaced, the loop composes more than one frame in some tick";
    }
}

TEST(MachineSpeed, TheFirstPositionPlayedIsReportedFromTheFirstReadWithEveryOutput) {
    // Three skip marks lead the order list: the show starts at position 3
    // and ends at the first read of 3 + 29. A position lasts 8 ticks, ample
    // time for the first read on a busy machine.
    fs::path dir = ShortShow("skips", 4, 3);
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"no sound", {"--sound=none"}, {}},
        {"WAV file", {"--sound=wav:music.wav"}, {}},
        // SDL's disk driver stands in for a sound card, at a sound card's pace.
        {"device", {"--sound=default"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "sdl.raw").string()}},
        {"virtual clock", {"--sound=none", "--clock=virtual"}, {}},
    };
    for (const Case& c : cases) {
        e2e::Result r = RunRealTime(dir, c.args, c.env);
        ExpectTheShowEnded(r, c.what);
        const std::vector<Read> reads = ReadLog(dir / "reads.txt");
        ASSERT_GT(reads.size(), 2u) << c.what;
        EXPECT_EQ(reads.front().position, 3u) << c.what;
        EXPECT_EQ(reads.back().position, 32u) << c.what;
        for (const Read& read : reads) ASSERT_GE(read.position, 3u) << c.what << ", tick " << read.tick;
    }
}

TEST(MachineSpeed, BadSpeedsAreRefusedWithTheUsage) {
    for (const std::string arg : {"--speed=0", "--speed=1001", "--speed=fast", "--speed=", "--status-log="}) {
        fs::path dir = e2e::FreshDir("bad-speed");
        e2e::Result r = e2e::Run(dir, {arg});
        EXPECT_EQ(r.exit_code, 2) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_TRUE(e2e::IsOneLineRefusal(r.err)) << arg << ": " << r.err;
    }
    e2e::Result help = e2e::Run(e2e::FreshDir("speed-help"), {"--help"});
    EXPECT_NE(help.out.find("--speed=N|max"), std::string::npos);
}

}  // namespace
