// The sound kit with the virtual clock: positions and rows as the module is
// laid out, wrapping and loopCount, sync values, and the exact length and
// repeatability of the WAV output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/little_endian.h"
#include "base/options.h"
#include "base/quit.h"
#include "lib/s3m_writer.h"
#include "pc/key_buffer.h"
#include "scratch.h"
#include "soundkit/soundkit.h"

namespace {

using namespace platform;

// Speed 4 at 70 BPM: a tick of the module lasts 2.5/70 s, a row 4 of them,
// 1/7 s: exactly 10 ticks of the 70 Hz clock and 6300 frames at 44100 Hz.
constexpr int SPEED = 4;
constexpr int TEMPO = 70;
constexpr int CLOCK_TICKS_PER_ROW = 10;

std::filesystem::path TempPath(const std::string& name) {
    return scratch::ProcessDir() / name;
}

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetQuitThrows(true);
        ResetOptions();
        options.clock = ClockKind::Virtual;
        options.sound = SoundChoice::None;
        // Standard input stays open, so a key could still come: the kit lets
        // a song play on past its end.
        saved_stdin_ = dup(STDIN_FILENO);
        ASSERT_EQ(pipe(keys_), 0);
        dup2(keys_[0], STDIN_FILENO);
        close(keys_[0]);
        ResetKeyboard();
    }
    void TearDown() override {
        if (module_) {
            KitStopModule(handle_);
            KitFreeModule(module_);
        }
        KitRemoveTimerCallbacks();
        KitClose();
        ResetOptions();
        close(keys_[1]);
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
        ResetKeyboard();
    }

    // Standard input ends: no key can come any more.
    void EndKeys() {
        close(keys_[1]);
        keys_[1] = -1;
    }

    // Starts the kit and plays a timing module of `orders` orders of `rows` rows.
    // `skips` skip marks lead the order list.
    void Play(int orders, int rows, bool sync = false, int skips = 0) {
        const auto path = TempPath("timing.s3m");
        tools::s3m::Module m = tools::s3m::MakeTimingModule(orders, rows, SPEED, TEMPO, sync);
        m.orders.insert(m.orders.begin(), static_cast<size_t>(skips), uint8_t{254});
        ASSERT_TRUE(tools::s3m::WriteFile(m, path));
        KitStartup();
        ASSERT_EQ(KitConfig(), 1);
        ASSERT_EQ(KitInit(), 1);
        module_ = KitLoadModule(path.c_str());
        ASSERT_NE(module_, nullptr) << KitErrorText(KitLastError());
        ticks_ = 0;
        ASSERT_EQ(KitSetTimerCallbacks(70000, 1, [] { ++ticks_; }, nullptr, nullptr), 1);
        handle_ = KitPlayModule(module_, 1);
        ASSERT_NE(handle_, 0u);
    }

    PlayStatus Read() {
        PlayStatus status;
        EXPECT_EQ(KitGetPlayStatus(handle_, &status), 1);
        return status;
    }

    KitModule* module_ = nullptr;
    uint32_t handle_ = 0;
    static inline uint32_t ticks_ = 0;
    int saved_stdin_ = -1;
    int keys_[2] = {-1, -1};
};

TEST_F(KitTest, EachReadAdvancesOneTickAndReportsTheRowOfItsLastFrame) {
    constexpr int ORDERS = 3, ROWS = 4;
    Play(ORDERS, ROWS);
    for (uint32_t n = 1; n <= ORDERS * ROWS * CLOCK_TICKS_PER_ROW; ++n) {
        PlayStatus s = Read();
        // Read n covers the music up to n/70 s; its last frame lies in row
        // (n - 1) / 10 of the song.
        const uint32_t song_row = (n - 1) / CLOCK_TICKS_PER_ROW;
        ASSERT_EQ(s.position, song_row / ROWS) << "read " << n;
        ASSERT_EQ(s.pattern, song_row / ROWS) << "read " << n;
        ASSERT_EQ(s.row, song_row % ROWS) << "read " << n;
        ASSERT_EQ(s.loopCount, 0u);
        ASSERT_EQ(s.syncInfo, -1);
        ASSERT_EQ(ticks_, n) << "the timer callback runs once a read";
        ASSERT_EQ(KitClockTicks(), n);
    }
}

TEST_F(KitTest, TheSongWrapsToItsStartAndCountsTheLoops) {
    constexpr int ORDERS = 2, ROWS = 3;
    constexpr int SONG_TICKS = ORDERS * ROWS * CLOCK_TICKS_PER_ROW;  // 60
    Play(ORDERS, ROWS);
    PlayStatus s;
    for (int n = 1; n <= SONG_TICKS; ++n) s = Read();
    EXPECT_EQ(s.position, 1u);
    EXPECT_EQ(s.row, 2u);
    EXPECT_EQ(s.loopCount, 0u);
    s = Read();
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(s.row, 0u);
    EXPECT_EQ(s.loopCount, 1u);
    for (int n = 1; n <= 2 * SONG_TICKS; ++n) s = Read();
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(s.row, 0u);
    EXPECT_EQ(s.loopCount, 3u);
}

TEST_F(KitTest, ASongStartingOnASkipMarkHasNotLoopedAtItsStart) {
    constexpr int SONG_TICKS = 2 * 3 * CLOCK_TICKS_PER_ROW;
    Play(2, 3, false, /*skips=*/1);
    PlayStatus s = Read();
    EXPECT_EQ(s.position, 1u);
    EXPECT_EQ(s.loopCount, 0u);
    for (int n = 2; n <= SONG_TICKS + 1; ++n) s = Read();
    EXPECT_EQ(s.position, 1u);
    EXPECT_EQ(s.loopCount, 1u);
}

TEST_F(KitTest, WithNoWayToEndTheRunStopsAfterOneLoop) {
    // Virtual time, standard input at its end, no window, no --duration: the
    // read after the one that hears the song wrap ends the run.
    constexpr int SONG_TICKS = 2 * 3 * CLOCK_TICKS_PER_ROW;
    Play(2, 3);
    EndKeys();
    for (int n = 1; n <= SONG_TICKS + 1; ++n) Read();
    testing::internal::CaptureStderr();
    PlayStatus s;
    try {
        KitGetPlayStatus(handle_, &s);
        ADD_FAILURE() << "the run went on";
    } catch (const QuitRequest& quit) {
        EXPECT_EQ(quit.code, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("afterimage: stopped after one loop of the music", 0), 0u);
}

TEST_F(KitTest, DurationPressesAKeyOnceTheClockHasRunThatLong) {
    options.duration_given = true;
    options.duration_ticks = 5;
    Play(2, 3);
    EndKeys();
    for (int n = 1; n <= 4; ++n) {
        Read();
        EXPECT_EQ(KeysBuffered(), 0) << "read " << n;
    }
    Read();
    EXPECT_EQ(KeysBuffered(), 1);
    // A duration also keeps a run with no keys going past the song's end.
    for (int n = 6; n <= 200; ++n) Read();
    EXPECT_EQ(KeysBuffered(), 1) << "the key is pressed once";
}

TEST_F(KitTest, SyncInfoFollowsTheSyncCommandsHeard) {
    Play(3, 2, /*sync=*/true);
    static std::vector<int32_t> seen;
    seen.clear();
    ASSERT_EQ(KitSetSyncCallback(handle_, [](int32_t sync, uint32_t, uint32_t) { seen.push_back(sync); }), 1);
    std::vector<int32_t> values;
    for (int n = 1; n <= 3 * 2 * CLOCK_TICKS_PER_ROW; ++n) {
        PlayStatus s = Read();
        if (values.empty() || values.back() != s.syncInfo) values.push_back(s.syncInfo);
    }
    // Pattern k carries Z with parameter k on its row 0; pattern 0's Z00 is
    // heard at once, so -1 is never reported after the first read.
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
}

// Plays `m` on the virtual clock with `sound` (into `target` for a WAV) at
// `rate` for up to `reads` play-status reads, and shows `seen` each status.
template <typename Seen>
void PlayVirtually(const tools::s3m::Module& m, SoundChoice sound, const std::filesystem::path& target, int rate,
                   int reads, Seen seen) {
    ResetOptions();
    options.clock = ClockKind::Virtual;
    options.sound = sound;
    options.sound_target = target.string();
    options.mix_rate = rate;
    const auto mod = TempPath("virtual.s3m");
    EXPECT_TRUE(tools::s3m::WriteFile(m, mod));
    KitStartup();
    EXPECT_EQ(KitConfig(), 1);
    EXPECT_EQ(KitInit(), 1);
    KitModule* module = KitLoadModule(mod.c_str());
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(KitSetTimerCallbacks(70000, 1, nullptr, nullptr, nullptr), 1);
    const uint32_t handle = KitPlayModule(module, 1);
    PlayStatus status;
    for (int i = 0; i < reads && KitGetPlayStatus(handle, &status) == 1; ++i) seen(status);
    KitStopModule(handle);
    KitFreeModule(module);
    KitRemoveTimerCallbacks();
    KitClose();
}

std::vector<uint8_t> RenderWav(int rate, int reads, const std::string& name) {
    const auto wav = TempPath(name);
    PlayVirtually(tools::s3m::MakeTimingModule(2, 4, SPEED, TEMPO), SoundChoice::Wav, wav, rate, reads,
                  [](const PlayStatus&) {});
    std::ifstream in(wav, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(KitTest, VirtualClockWavHoldsExactlyTheFramesOfItsTicks) {
    struct Case {
        int rate;
        int reads;
        uint32_t frames;  // floor(reads * rate / 70)
    };
    const Case cases[] = {{44100, 7, 4410}, {32000, 1, 457}, {32000, 3, 1371}, {22050, 71, 22365}};
    for (const Case& c : cases) {
        std::vector<uint8_t> wav = RenderWav(c.rate, c.reads, "exact.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.size(), 44u + c.frames * 4) << c.rate << " Hz, " << c.reads << " reads";
        EXPECT_EQ(platform::Le32(wav.data() + 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(platform::Le32(wav.data() + 40), c.frames * 4);
        EXPECT_EQ(platform::Le32(wav.data() + 4), 36 + c.frames * 4);
    }
}

TEST_F(KitTest, TwoVirtualRunsWriteTheSameAudio) {
    std::vector<uint8_t> first = RenderWav(44100, 150, "run1.wav");
    std::vector<uint8_t> second = RenderWav(44100, 150, "run2.wav");
    ASSERT_EQ(first.size(), 44u + 94500u * 4);
    EXPECT_TRUE(first == second);
    bool any_sound = false;
    for (size_t i = 44; i < first.size() && !any_sound; ++i) any_sound = first[i] != 0;
    EXPECT_TRUE(any_sound) << "the timing module plays a note";
}

// A module whose time is moved by effects on the channel that plays: a
// pattern break on every note's row, speed and tempo changes and a pattern
// loop, all riding on notes.
tools::s3m::Module BusyTimingModule() {
    using tools::s3m::Cmd;
    using tools::s3m::Event;
    tools::s3m::Module m = tools::s3m::MakeTimingModule(4, 8, 3, 125, true);
    for (size_t k = 0; k < m.patterns.size(); ++k) {
        auto& rows = m.patterns[k].rows;
        for (auto& row : rows) {
            for (Event& e : row) {
                if (e.channel == 3) e = Event{.channel = 0, .note = 0x40, .instrument = 1, .command = e.command, .param = e.param};
            }
        }
        const auto note = [](char command, uint8_t param) {
            return Event{.channel = 3, .note = 0x42, .instrument = 1, .command = Cmd(command), .param = param};
        };
        rows[1].push_back(note('S', 0xB0));
        rows[2].push_back(note('A', static_cast<uint8_t>(2 + k)));
        rows[3].push_back(note('T', static_cast<uint8_t>(90 + 20 * k)));
        rows[4].push_back(note('S', 0xB1));
    }
    return m;
}

// The (position, row) of each of `reads` virtual reads of that module.
std::vector<std::pair<uint32_t, uint32_t>> BusyPositions(SoundChoice sound, int reads) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    PlayVirtually(BusyTimingModule(), sound, TempPath("busy.wav"), 44100, reads,
                  [&](const PlayStatus& status) { seen.emplace_back(status.position, status.row); });
    return seen;
}

// With no sound the music is not mixed at all; its time must not change.
TEST_F(KitTest, WithNoSoundTheMusicKeepsTheTimeOfAnAudibleRun) {
    constexpr int READS = 1500;
    const auto silent = BusyPositions(SoundChoice::None, READS);
    const auto heard = BusyPositions(SoundChoice::Wav, READS);
    ASSERT_EQ(silent.size(), static_cast<size_t>(READS));
    EXPECT_EQ(silent, heard);
    // It got through every order and round to the start again.
    const auto last = std::find(silent.begin(), silent.end(), std::make_pair(3u, 0u));
    ASSERT_TRUE(last != silent.end());
    EXPECT_TRUE(std::find(last, silent.end(), std::make_pair(0u, 0u)) != silent.end());
}

TEST_F(KitTest, TruncatedModuleIsRefused) {
    std::vector<uint8_t> bytes = tools::s3m::Write(tools::s3m::MakeTimingModule(4, 64));
    ASSERT_GT(bytes.size(), 400u);
    KitStartup();
    for (size_t keep : {bytes.size() - 1, bytes.size() / 2, size_t{0x70}}) {
        const auto path = TempPath("cut.s3m");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(keep));
        }
        EXPECT_EQ(KitLoadModule(path.c_str()), nullptr) << keep;
        EXPECT_EQ(KitLastError(), KIT_ERR_MODULE);
        EXPECT_NE(std::string(KitErrorText(KitLastError())).find("is truncated"), std::string::npos)
            << KitErrorText(KitLastError());
    }
}

TEST_F(KitTest, StatusOfAnUnknownHandleFails) {
    Play(1, 4);
    PlayStatus s;
    EXPECT_EQ(KitGetPlayStatus(handle_ + 1, &s), 0);
    EXPECT_EQ(KitLastError(), KIT_ERR_HANDLE);
}

}  // namespace
