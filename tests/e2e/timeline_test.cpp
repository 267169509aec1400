// End-to-end: the timeline, run through the program on the virtual clock
// (every play-status read is one 70 Hz tick) with generated timing modules,
// solid backgrounds and small solid overlays, observed through screenshots,
// the length of the music written and the program's output.
//
// Timing used throughout: at tempo 175 a row lasts `speed` ticks, and the
// read that makes the clock k sees the row holding the tick's last sample.
// The timeline's entry read is tick 1; the frame whose status read is tick
// T is the one a screenshot at T shows, and it moved its overlay with T.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "display/frame.h"
#include "e2e/timeline_show.h"

namespace {

using namespace timeline_show;
using tools::s3m::Cmd;
using tools::s3m::Event;

using display::HalfMix;

// The most common colour of the shot: the background where nothing moves.
uint32_t Mode(const Shot& s) {
    std::map<uint32_t, int> count;
    for (uint32_t p : s.pixels) ++count[p];
    uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, n] : count) {
        if (n > most) best = colour, most = n;
    }
    return best;
}

int ChannelDistance(uint32_t a, uint32_t b) {
    int far = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        far = std::max(far, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return far;
}

// Pixels of the rectangle that differ clearly from the shot's background.
int Changed(const Shot& s, int x0, int y0, int x1, int y1) {
    const uint32_t background = Mode(s);
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += ChannelDistance(s.At(x, y), background) > 24;
    }
    return n;
}

bool RowBlack(const Shot& s, int y) {
    for (int x = 0; x < s.width; ++x) {
        if (s.At(x, y) != 0) return false;
    }
    return true;
}

const std::string CREDITS_TAIL = "For more information:\nhttps://afterimage.example.org/\nvexel@example.org\n";

void ExpectCredits(const e2e::Result& r, const std::string& what) {
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_NE(r.out.find("\nCredits:\n"), std::string::npos) << what;
    ASSERT_GE(r.out.size(), CREDITS_TAIL.size()) << what;
    EXPECT_EQ(r.out.substr(r.out.size() - CREDITS_TAIL.size()), CREDITS_TAIL) << what;
}

// Where the show puts an overlay's top-left corner at the ticks these tests
// look at: offset + trunc(amplitude * cos or sin(degrees)), x from the cosine
// and y from the sine, the degrees T / 7 (whole) or scale * T in single
// precision. Overlay 1 (koodi) is at 15 + 10 cos(T / 7), 130 + 8 sin(T);
// overlay 2 (musa) at 165 + 10 cos(T / 7), 80 + 8 sin(T); overlay 3 (mika) at
// 10 + 5 cos(1.2 T), 19 + 18 sin(0.8 T).
struct Place {
    int overlay;  // 0-based
    uint32_t tick;
    int x, y;
};
constexpr Place KNOWN_PLACES[] = {
    {0, 4, 25, 130},   {0, 10, 24, 131}, {0, 16, 24, 132}, {0, 246, 23, 123},
    {1, 19, 174, 82},  {1, 22, 174, 82}, {1, 24, 174, 83},
    {2, 45, 12, 29},   {2, 49, 12, 30},  {2, 60, 11, 32},
};

Place PlaceAt(int k, uint32_t t) {
    for (const Place& p : KNOWN_PLACES) {
        if (p.overlay == k && p.tick == t) return p;
    }
    ADD_FAILURE() << "no known place for overlay " << k + 1 << " at tick " << t << ": add it to KNOWN_PLACES";
    return {k, t, 0, 0};
}

// Checks that the shot holds overlay k, freshly drawn at tick t over the
// settled background: its 8x6 pixels all of one colour, the half mix of the
// overlay's colour and the background's, and none of the pixels around it.
//
// The settled composite is not always the background itself: halving
// settles each channel at b & ~1 from above but at (b & ~1) - 1 from below,
// so colours derived from what the screen shows are allowed 1 either way.
void ExpectOverlayAt(const Shot& s, int k, uint32_t t, const std::string& what) {
    const int x = PlaceAt(k, t).x;
    const int y = PlaceAt(k, t).y;
    ASSERT_TRUE(x >= 2 && x + OVERLAY_W < 319 && y >= 1 && y + OVERLAY_H < 199) << what;
    const uint32_t fresh = s.At(x, y);
    EXPECT_LE(ChannelDistance(fresh, HalfMix(OVERLAY_COLOURS[k], Mode(s))), 1)
        << what << ": overlay " << k + 1 << " at tick " << t << " expected at (" << x << ", " << y << ")";
    int inside = 0, around = 0;
    for (int r = -1; r <= OVERLAY_H; ++r) {
        for (int c = -1; c <= OVERLAY_W; ++c) {
            const bool in = r >= 0 && r < OVERLAY_H && c >= 0 && c < OVERLAY_W;
            const bool same = s.At(x + c, y + r) == fresh;
            inside += in && same;
            around += !in && same;
        }
    }
    EXPECT_EQ(inside, OVERLAY_W * OVERLAY_H) << what << ": overlay " << k + 1 << " at tick " << t << " at (" << x << ", " << y << ")";
    EXPECT_EQ(around, 0) << what << ": overlay " << k + 1 << " at tick " << t << " reaches beyond (" << x << ", " << y << ")";
}

// The first tick whose read sees position p, given how many rows each order
// plays (speed 1) or a fixed number (rows * speed each).
uint32_t FirstTick(const std::vector<int>& rows_played, int speed, int orders_before) {
    uint32_t rows = 0;
    for (int q = 0; q < orders_before; ++q) rows += static_cast<uint32_t>(rows_played[static_cast<size_t>(q)]);
    return rows * static_cast<uint32_t>(speed) + 1;
}

// Four rows of two ticks: position start + p is seen from tick 8p + 1 to 8p + 8.
constexpr int ROWS = 4;
constexpr int SPEED = 2;
constexpr uint32_t TICKS_PER_POSITION = ROWS * SPEED;
uint32_t RelativeTick(uint32_t p, uint32_t within = 0) { return TICKS_PER_POSITION * p + 1 + within; }

TEST(Timeline, StartPositionMovesScenesAndTheEndButNotObjectsOrWarp) {
    std::map<int, std::map<uint32_t, uint32_t>> modes;  // start -> tick -> background seen
    for (int start : {0, 1}) {
        const std::string what = "start position " + std::to_string(start);
        fs::path dir = ShowFolder("start-" + std::to_string(start));
        ASSERT_TRUE(WriteModule(dir, TimingModule(34, ROWS, SPEED, start)));
        // Objects and warp at absolute positions: relative to the start they
        // come `start` positions earlier.
        const uint32_t object_on = RelativeTick(4 - start);
        const uint32_t warp_on = RelativeTick(16 - start);
        const uint32_t warp_off = RelativeTick(24 - start);
        std::vector<uint32_t> ticks = {object_on - 1, object_on, object_on + 1, warp_on - 1, warp_on, warp_off - 1, warp_off,
                                       RelativeTick(28), RelativeTick(28, 7)};
        for (uint32_t p = 0; p < 28; ++p) ticks.push_back(RelativeTick(p, 7));
        e2e::Result r = RunShow(dir, ticks);
        ExpectCredits(r, what);
        // The end is relative: the music stops at the first tick of start + 29.
        EXPECT_EQ(TicksPlayed(dir), static_cast<long>(RelativeTick(29))) << what;

        for (uint32_t p = 0; p < 28; ++p) {
            const Shot s = ReadPng(ShotPath(dir, RelativeTick(p, 7)));
            ASSERT_FALSE(s.Empty()) << what << ", tick " << RelativeTick(p, 7);
            const uint32_t seen = Mode(s);
            modes[start][p] = seen;
            const int background = std::min<int>(static_cast<int>(p / 4), 6);
            EXPECT_LE(ChannelDistance(seen, BACKGROUND_COLOURS[background]), 8)
                << what << ": position start + " << p << " shows " << std::hex << seen;
        }

        // The first frame of position 4 still draws the object of position 3
        // (none); the next one draws object 0.
        EXPECT_LT(Changed(ReadPng(ShotPath(dir, object_on)), 100, 30, 220, 165), 200) << what;
        EXPECT_GT(Changed(ReadPng(ShotPath(dir, object_on + 1)), 100, 30, 220, 165), 1000) << what;
        EXPECT_LT(Changed(ReadPng(ShotPath(dir, object_on - 1)), 100, 30, 220, 165), 200) << what;

        // The warp blackens rows 0 and 199 in positions 16 to 23 only.
        for (uint32_t t : {warp_on - 1, warp_off}) {
            const Shot s = ReadPng(ShotPath(dir, t));
            EXPECT_FALSE(RowBlack(s, 0)) << what << ", tick " << t;
        }
        for (uint32_t t : {warp_on, warp_off - 1}) {
            const Shot s = ReadPng(ShotPath(dir, t));
            EXPECT_TRUE(RowBlack(s, 0) && RowBlack(s, 199)) << what << ", tick " << t;
        }

        // From the first read of start + 28 the final picture is shown as it
        // is: background 8 on every pixel.
        for (uint32_t t : {RelativeTick(28), RelativeTick(28, 7)}) {
            const Shot s = ReadPng(ShotPath(dir, t));
            EXPECT_EQ(Changed(s, 0, 0, 320, 200), 0) << what << ", tick " << t;
            EXPECT_LE(ChannelDistance(Mode(s), BACKGROUND_COLOURS[7]), 3) << what << ", tick " << t;
        }
    }
    EXPECT_EQ(modes[0], modes[1]) << "backgrounds follow the start position";
}

TEST(Timeline, OverlaysFollowTheirSinePathsFromTheStartPosition) {
    struct Check {
        int overlay;
        uint32_t tick;
    };
    // Overlay 1 below start + 2, overlay 2 in start + 2 (before the 3D
    // object of absolute position 4 can cover it), overlay 3 in start + 4 to
    // 7 (away from the object, late enough for the new background to settle).
    const Check checks[] = {{0, RelativeTick(0, 3)}, {0, RelativeTick(1, 1)}, {0, RelativeTick(1, 7)},
                            {1, RelativeTick(2, 2)}, {1, RelativeTick(2, 5)}, {1, RelativeTick(2, 7)},
                            {2, RelativeTick(5, 4)}, {2, RelativeTick(6, 0)}, {2, RelativeTick(7, 3)}};
    for (int start : {0, 1}) {
        fs::path dir = ShowFolder("overlays-" + std::to_string(start));
        ASSERT_TRUE(WriteModule(dir, TimingModule(34, ROWS, SPEED, start)));
        std::vector<uint32_t> ticks;
        for (const Check& c : checks) ticks.push_back(c.tick);
        e2e::Result r = RunShow(dir, ticks);
        ExpectCredits(r, "overlays");
        for (const Check& c : checks) {
            const Shot s = ReadPng(ShotPath(dir, c.tick));
            ASSERT_FALSE(s.Empty());
            ExpectOverlayAt(s, c.overlay, c.tick, "start position " + std::to_string(start));
        }
    }
}

TEST(Timeline, TrailsFadeHalfwayToTheBackgroundEveryFrame) {
    // Overlay 1 is drawn for the last time on the last frame of start + 1
    // (tick 16); from then on its pixels move halfway to the background.
    fs::path dir = ShowFolder("trails");
    ASSERT_TRUE(WriteModule(dir, TimingModule(34, ROWS, SPEED)));
    const uint32_t last = RelativeTick(1, 7);
    std::vector<uint32_t> ticks;
    for (uint32_t t = last; t <= last + 10; ++t) ticks.push_back(t);
    RunShow(dir, ticks);

    const int x = PlaceAt(0, last).x + OVERLAY_W / 2;
    const int y = PlaceAt(0, last).y + OVERLAY_H / 2;
    const Shot first = ReadPng(ShotPath(dir, last));
    ASSERT_FALSE(first.Empty());
    const uint32_t background = Mode(first);
    uint32_t previous = first.At(x, y);
    EXPECT_LE(ChannelDistance(previous, HalfMix(OVERLAY_COLOURS[0], background)), 1);
    for (uint32_t t = last + 1; t <= last + 10; ++t) {
        const Shot s = ReadPng(ShotPath(dir, t));
        const uint32_t now = s.At(x, y);
        EXPECT_LE(ChannelDistance(now, HalfMix(previous, background)), 1) << "tick " << t;
        if (ChannelDistance(previous, background) > 1) {
            EXPECT_LT(ChannelDistance(now, background), ChannelDistance(previous, background)) << "tick " << t;
        }
        previous = now;
    }
    EXPECT_LE(ChannelDistance(previous, background), 1) << "the trail has faded into the background";
}

TEST(Timeline, RowsFourteenAndFifteenAgainstTheBackgroundSwitches) {
    // One tick a row, 16 rows an order. A jump (B00 with C14 or C15) on the
    // first row makes the first frame see that row of the start position; a
    // break into row 13 or 14 of order 4 makes start + 4 begin there.
    struct Case {
        const char* what;
        uint8_t first_row;   // BCD row the start position jumps to, or 0 for none
        uint8_t fourth_row;  // BCD row order 4 starts at
        int background_0_3;  // background shown in start + 0 to 3 (-1 black)
        int background_4_7;
    };
    const Case cases[] = {
        {"first frame at row 14", 0x14, 0x00, 0, 1},
        {"first frame at row 15", 0x15, 0x00, -1, 1},
        {"start + 4 from row 13", 0x00, 0x13, 0, 1},
        {"start + 4 from row 14", 0x00, 0x14, 0, 0},
    };
    auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0xF); };
    for (const Case& c : cases) {
        fs::path dir = ShowFolder("rows");
        tools::s3m::Module m = TimingModule(34, 16, 1);
        std::vector<int> rows_played(34, 16);
        if (c.first_row) {
            m.patterns[0].rows[0].push_back(Event{.channel = 2, .command = Cmd('B'), .param = 0});
            m.patterns[0].rows[0].push_back(Event{.channel = 3, .command = Cmd('C'), .param = c.first_row});
            rows_played[0] = 1 + 16 - bcd(c.first_row);
        }
        if (c.fourth_row) {
            for (Event& e : m.patterns[3].rows[15]) {
                if (e.command == Cmd('C')) e.param = c.fourth_row;
            }
            rows_played[4] = 16 - bcd(c.fourth_row);
        }
        ASSERT_TRUE(WriteModule(dir, m));
        // The last tick of start + 3 and of start + 7.
        const uint32_t end_3 = FirstTick(rows_played, 1, 4) - 1;
        const uint32_t end_7 = FirstTick(rows_played, 1, 8) - 1;
        const uint32_t second = FirstTick(rows_played, 1, 0) + 1;  // the first frame
        e2e::Result r = RunShow(dir, {second, end_3, end_7});
        ExpectCredits(r, c.what);
        for (auto [tick, background] : {std::pair{second, c.background_0_3}, std::pair{end_3, c.background_0_3},
                                        std::pair{end_7, c.background_4_7}}) {
            const Shot s = ReadPng(ShotPath(dir, tick));
            ASSERT_FALSE(s.Empty()) << c.what;
            const uint32_t want = background < 0 ? 0 : BACKGROUND_COLOURS[background];
            EXPECT_LE(ChannelDistance(Mode(s), want), 8) << c.what << ", tick " << tick << " shows " << std::hex << Mode(s);
        }
    }
}

TEST(Timeline, FinalPictureStaysUntilStartPlus29AndKeysAreIgnored) {
    // Order 28 is long (speed 255, tempo 33: about 86,000 ticks), so a key
    // pressed while the final picture shows arrives well before order 29.
    fs::path dir = ShowFolder("final");
    tools::s3m::Module m = TimingModule(30, ROWS, SPEED);
    m.patterns[28] = tools::s3m::Pattern{};
    m.patterns[28].rows[0].push_back(Event{.channel = 0, .command = Cmd('A'), .param = 255});
    m.patterns[28].rows[0].push_back(Event{.channel = 1, .command = Cmd('T'), .param = 33});
    m.patterns[29].rows[0].push_back(Event{.channel = 3, .command = Cmd('A'), .param = SPEED});
    m.patterns[29].rows[0].push_back(Event{.channel = 1, .command = Cmd('T'), .param = 175});
    ASSERT_TRUE(WriteModule(dir, m));
    const uint32_t final_on = RelativeTick(28);
    const std::vector<uint32_t> ticks = {final_on, final_on + 20, final_on + 40000};
    e2e::Result r = RunWithLateKey(dir, ticks, ShotPath(dir, final_on + 20), 'x');
    ExpectCredits(r, "final picture");
    EXPECT_GT(TicksPlayed(dir), static_cast<long>(final_on + 80000)) << "the key did not end the final picture";
    for (uint32_t t : ticks) {
        const Shot s = ReadPng(ShotPath(dir, t));
        ASSERT_FALSE(s.Empty()) << "tick " << t;
        EXPECT_EQ(Changed(s, 0, 0, 320, 200), 0) << "tick " << t;
        EXPECT_LE(ChannelDistance(Mode(s), BACKGROUND_COLOURS[7]), 3) << "tick " << t;
    }
}

TEST(Timeline, ShortModuleLoopsUntilAKey) {
    // Ten orders never reach start + 28: the music wraps and the show goes
    // on, overlay 1 coming back with position 0, until a key ends it.
    fs::path dir = ShowFolder("short");
    ASSERT_TRUE(WriteModule(dir, TimingModule(10, ROWS, SPEED)));
    const uint32_t loop = 10 * TICKS_PER_POSITION;
    const uint32_t again = 3 * loop + RelativeTick(0, 5);  // position 0 of the fourth pass
    e2e::Result r = RunWithLateKey(dir, {again, again + 40}, ShotPath(dir, again + 40), 'q');
    ExpectCredits(r, "short module");
    const long played = TicksPlayed(dir);
    EXPECT_GE(played, static_cast<long>(again + 40));
    EXPECT_LT(played, static_cast<long>(again + 40 + 20 * loop)) << "ended by the key, not by the music";
    const Shot s = ReadPng(ShotPath(dir, again));
    ASSERT_FALSE(s.Empty());
    ExpectOverlayAt(s, 0, again, "after the wrap");
}

TEST(Timeline, KeyWaitingAtTheFirstFrameEndsTheShowWithCredits) {
    fs::path dir = ShowFolder("key");
    ASSERT_TRUE(WriteModule(dir, TimingModule(34, ROWS, SPEED)));
    e2e::Result r = e2e::Run(dir, {"--sound=wav:music.wav", "--video=none", "--clock=virtual"}, "5x");
    ExpectCredits(r, "key");
    EXPECT_EQ(TicksPlayed(dir), 1) << "only the entry read: the key is seen before the first frame's read";
}

}  // namespace
