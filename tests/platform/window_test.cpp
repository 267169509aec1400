// The monitor window in a real X server (a private Xvfb): hidden in text
// mode, shown at 4:3 with the card's picture in mode 13h and in a VBE mode,
// Alt+Enter, F12 (numbered screenshots) and Pause kept from the key buffer,
// keys and closing the window delivered as key presses, hidden again by mode
// 03h.
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "display/card_fixture.h"
#include "display/frame.h"
#include "display/present.h"
#include "host/host.h"
#include "host/host_module.h"
#include "host/output_latency.h"
#include "host/pause.h"
#include "platform/xvfb.h"
#include "png_read.h"
#include "scratch.h"

namespace {

using platform::card;

class WindowTest : public display_test::CardTest {
protected:
    void SetUp() override {
        if (!xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        display_test::CardTest::SetUp();
        server_ = std::make_unique<xvfb::Server>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_->display().c_str(), 1);
        ASSERT_TRUE(x_.Connect(server_->display()));
        platform::options.video = platform::VideoKind::Window;
        platform::options.scale = 2;
        platform::SetBackendModuleFolder(AFTERIMAGE_BINARY_DIR);  // the tests' own folder has no module
    }
    void TearDown() override {
        platform::ResetPause();
        platform::MonitorClose();
        if (server_) display_test::CardTest::TearDown();
    }

    void SelectMode(int key) {
        // The key is buffered before SelectScreenMode runs, because nobody is there to answer its
        // prompt. The captured output is thrown away.
        platform::PushKey(key);
        testing::internal::CaptureStdout();
        display::ScreenMode = display::SelectScreenMode();
        testing::internal::GetCapturedStdout();
    }

    // Opens the window, enters mode 5 with `frame` on the card (none: the
    // card as the mode leaves it) and waits until the window is shown.
    void OpenInMode5(const std::vector<uint32_t>* frame, Window& w) {
        platform::MonitorOpen();
        w = x_.FindWindow("Afterimage");
        ASSERT_NE(w, 0u);
        SelectMode('5');
        if (frame) display::PutScreen32(frame->data(), display::screen_base);
        ASSERT_TRUE(xvfb::WaitFor([&] { return x_.Viewable(w); }, [] { platform::MonitorPump(); }));
    }

    // Waits until the window shows the card's decoded picture.
    void ExpectWindowShowsTheScreen(Window w, const char* what) {
        std::vector<uint32_t> picture;
        int pw = 0, ph = 0;
        ASSERT_TRUE(platform::DecodeScreen(picture, pw, ph));
        int mismatches = -1, gw = 0, gh = 0;
        const bool shown = xvfb::WaitFor(
            [&] {
                auto grab = x_.Grab(w, gw, gh);
                if (grab.empty()) return false;
                mismatches = xvfb::CompareShown(grab, gw, gh, picture, pw, ph);
                return mismatches == 0;
            },
            [] { platform::MonitorPump(); });
        EXPECT_TRUE(shown) << what << ": " << mismatches << " pixels differ";
        EXPECT_EQ(gw, 640) << what;
        EXPECT_EQ(gh, 480) << what;
    }

    // Declared before x_, so it is destroyed after it: the connection closes while its server
    // still runs.
    std::unique_ptr<xvfb::Server> server_;
    xvfb::Xlib x_;
};

// A key as the window hears it.
void PushKeyDown(SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// Draws 32 by 20 blocks of 10x10 pixels, each in its own colour, so a shifted or mirrored picture
// cannot match. Pixel (25, 13) lies in block 2 + 1 * 32 = 34. The multiplier is odd, so the low 24
// bits stay distinct for all 640 blocks, and the mask keeps the top byte clear.
std::vector<uint32_t> Checkerboard() {
    std::vector<uint32_t> frame(display::FRAME_PIXELS);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t block = static_cast<uint32_t>((x / 10) + (y / 10) * 32);
            frame[y * 320 + x] = (block * 0x9E3779B1u) & 0x00FFFFFF;
        }
    }
    return frame;
}

TEST_F(WindowTest, ShowsEachModeAt4To3AndHidesInTextMode) {
    platform::MonitorOpen();
    const Window w = x_.FindWindow("Afterimage");
    ASSERT_NE(w, 0u) << "the window exists from the start";
    platform::MonitorPump();
    EXPECT_FALSE(x_.Viewable(w)) << "hidden in text mode";

    const std::vector<uint32_t> frame = Checkerboard();
    SelectMode('1');
    ASSERT_EQ(display::ScreenMode, 5);
    display::PutScreen32(frame.data(), display::screen_base);
    ExpectWindowShowsTheScreen(w, "mode 13h");

    display::RestoreTextScreen();
    // Hiding takes effect in the X server some time after the mode change, so it is polled rather
    // than checked once.
    EXPECT_TRUE(xvfb::WaitFor([&] { return !x_.Viewable(w); }, [] { platform::MonitorPump(); }))
        << "mode 03h hides the window";

    for (int key : {'7', '2'}) {
        display::ResetVesa();
        SelectMode(key);
        display::PutScreen32(frame.data(), display::screen_base);
        ExpectWindowShowsTheScreen(w, key == '7' ? "640x480x32" : "320x200x15");
        display::RestoreTextScreen();
    }
}

TEST_F(WindowTest, KeysReachTheBufferExceptAltEnterAndClosingIsAKey) {
    Window w = 0;
    ASSERT_NO_FATAL_FAILURE(OpenInMode5(nullptr, w));

    PushKeyDown(SDLK_RETURN, KMOD_LALT);
    platform::MonitorPump();
    EXPECT_FALSE(platform::KeyWaiting()) << "Alt+Enter toggles full screen only";
    PushKeyDown(SDLK_RETURN, KMOD_LALT);  // and back
    PushKeyDown(SDLK_LSHIFT, KMOD_LSHIFT);
    platform::MonitorPump();
    EXPECT_FALSE(platform::KeyWaiting()) << "a modifier on its own is no key";

    PushKeyDown(SDLK_x, 0);
    PushKeyDown(SDLK_RETURN, 0);
    PushKeyDown(SDLK_KP_5, 0);
    platform::MonitorPump();
    EXPECT_EQ(platform::ReadKey(), 'x');
    EXPECT_EQ(platform::ReadKey(), platform::KEY_ENTER);
    EXPECT_EQ(platform::ReadKey(), '5');

    x_.RequestClose(w);
    EXPECT_TRUE(xvfb::WaitFor([] { return platform::KeyWaiting(); }, [] {}));
    EXPECT_EQ(platform::ReadKey(), platform::KEY_ESCAPE);
    display::RestoreTextScreen();
}

TEST_F(WindowTest, F12SavesNumberedScreenshotsAndNeverReachesTheKeys) {
    const std::filesystem::path dir = scratch::ProcessDir() / "f12";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    { std::ofstream older(dir / "screenshot-1.png"); older << "an older one"; }

    const std::vector<uint32_t> frame = Checkerboard();
    Window w = 0;
    ASSERT_NO_FATAL_FAILURE(OpenInMode5(&frame, w));

    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        PushKeyDown(SDLK_F12);
        platform::MonitorPump();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(platform::KeyWaiting()) << "F12 is the monitor's";
    EXPECT_EQ(said, "afterimage: screenshot screenshot-2.png\nafterimage: screenshot screenshot-3.png\n");
    std::ifstream older(dir / "screenshot-1.png");
    std::string kept((std::istreambuf_iterator<char>(older)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "an older one");
    for (const char* name : {"screenshot-2.png", "screenshot-3.png"}) {
        const testpng::Picture shot = testpng::Read(dir / name);
        EXPECT_EQ(shot.pixels, frame) << name;
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    display::RestoreTextScreen();
}

// The machine's clock and sound for the Pause test, as the sound kit joins
// them to the key.
platform::FrameClock* paused_clock = nullptr;
platform::AudioOutput* paused_output = nullptr;
void PauseBoth(bool paused) {
    paused_clock->Pause(paused);
    paused_output->Pause(paused);
}
void NoMusic(int16_t* out, int frames) { std::fill(out, out + 2 * frames, int16_t{0}); }

void PressPause() { PushKeyDown(SDLK_PAUSE); }

TEST_F(WindowTest, PauseHoldsTheClockAndTheSoundAndGoesOnWithTheFramesOfAnUnpausedRun) {
    const std::vector<uint32_t> frame = Checkerboard();
    Window w = 0;
    ASSERT_NO_FATAL_FAILURE(OpenInMode5(&frame, w));

    // A paced machine: each read is a frame and sees the next tick.
    auto clock = platform::MakeRealTimeClock(70);
    auto output = platform::MakeSilentRenderer(44100, nullptr);
    paused_clock = clock.get();
    paused_output = output.get();
    platform::SetPauseListener(PauseBoth);
    ASSERT_TRUE(clock->Start(nullptr));
    output->Start(NoMusic);
    std::vector<uint32_t> frames;
    for (int i = 0; i < 10; ++i) {
        platform::MonitorPump();
        frames.push_back(clock->StatusRead());
        output->StatusRead();
    }
    PressPause();
    platform::MonitorPump();
    EXPECT_TRUE(platform::ShowPaused());
    EXPECT_FALSE(platform::KeyWaiting()) << "Pause is the monitor's";
    const uint64_t heard = output->AudibleFrame();
    const uint32_t paused_tick = clock->Ticks();
    const auto paused_at = std::chrono::steady_clock::now();
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        PressPause();
    });
    // The next read waits, the window pumped, until Pause comes again.
    frames.push_back(clock->StatusRead());
    later.join();
    const auto waited = std::chrono::steady_clock::now() - paused_at;
    EXPECT_FALSE(platform::ShowPaused());
    EXPECT_GE(waited, std::chrono::milliseconds(550));
    // 600 ms are 42 ticks: the clock went on from where it stood.
    EXPECT_LE(frames.back(), paused_tick + 3) << "the paused time was left out of the clock";
    output->StatusRead();
    EXPECT_LT(output->AudibleFrame() - heard, 44100u / 10) << "the paused time was left out of the sound";
    for (int i = 0; i < 10; ++i) {
        platform::MonitorPump();
        frames.push_back(clock->StatusRead());
        output->StatusRead();
    }
    clock->Stop();
    output->Stop();
    // Each frame sees its own tick, as unpaused (a machine kept from the
    // processor may still be late for one).
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]) << "frame " << i;
    EXPECT_LE(frames.back(), frames.size() + 5) << "the frames of an unpaused run";
    EXPECT_FALSE(platform::KeyWaiting());
    display::RestoreTextScreen();
}

TEST_F(WindowTest, APacedMachinesFrameIsShownAtItsMomentAfterItsRead) {
    // Real time at the default speed: the frame composed after a read is
    // shown 3 ms after the read, by the pump or, at the latest, by the next
    // read, which sleeps until then; the sound the read reports is taken that
    // much later, plus half a tick, plus what a present takes.
    Window w = 0;
    ASSERT_NO_FATAL_FAILURE(OpenInMode5(nullptr, w));
    std::vector<uint32_t> frame = Checkerboard();
    display::PutScreen32(frame.data(), display::screen_base);
    ExpectWindowShowsTheScreen(w, "the first frame");
    const int64_t lead = platform::MonitorLeadNs();
    EXPECT_GE(lead, 3'000'000 + 1'000'000'000 / 70 / 2);
    EXPECT_LT(lead, 3'000'000 + 1'000'000'000 / 70);

    for (uint32_t& p : frame) p ^= 0x00FFFFFF;
    platform::MonitorFrameRead(1);
    display::PutScreen32(frame.data(), display::screen_base);
    std::vector<uint32_t> picture, before;
    int pw = 0, ph = 0, gw = 0, gh = 0;
    ASSERT_TRUE(platform::DecodeScreen(picture, pw, ph));
    before = x_.Grab(w, gw, gh);
    platform::MonitorShowDue();
    const int64_t waited = platform::SteadyNs() - platform::MonitorFrameReadNs();
    EXPECT_GE(waited, 3'000'000) << "shown no sooner than its moment";
    EXPECT_NE(xvfb::CompareShown(before, gw, gh, picture, pw, ph), 0) << "the old frame until then";
    const auto grab = x_.Grab(w, gw, gh);
    EXPECT_EQ(xvfb::CompareShown(grab, gw, gh, picture, pw, ph), 0) << "the new frame when the read comes";
    display::RestoreTextScreen();
}

// The window at its default size and at full screen on displays of a few
// sizes: whole factors where they fit at 4:3, otherwise exactly the sharp
// scale; Alt+Enter goes to full screen and back.
struct SizeCase {
    const char* screen;
    platform::VideoKind video;
    int width, height;  // the window's
    bool whole;
};

class WindowSizeTest : public display_test::CardTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSizeTest, ShowsWholeFactorsWhereTheyFitElseTheSharpScale) {
    if (!xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    const SizeCase& c = GetParam();
    xvfb::Server server(c.screen);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    xvfb::WindowManager manager(server.display());  // full screen is the window manager's
    if (!manager.running()) GTEST_SKIP() << "evilwm is not installed";
    xvfb::Xlib x;
    ASSERT_TRUE(x.Connect(server.display()));
    platform::options.video = c.video;
    platform::options.scale = 0;
    platform::SetBackendModuleFolder(AFTERIMAGE_BINARY_DIR);
    platform::MonitorOpen();
    const Window w = x.FindWindow("Afterimage");
    ASSERT_NE(w, 0u);
    platform::PushKey('5');
    testing::internal::CaptureStdout();
    display::ScreenMode = display::SelectScreenMode();
    testing::internal::GetCapturedStdout();
    const std::vector<uint32_t> frame = Checkerboard();
    display::PutScreen32(frame.data(), display::screen_base);
    std::vector<uint32_t> picture;
    int pw = 0, ph = 0;
    ASSERT_TRUE(platform::DecodeScreen(picture, pw, ph));

    auto expect_shown = [&](int width, int height, bool whole, const char* what) {
        int gw = 0, gh = 0, mismatches = -1;
        const bool shown = xvfb::WaitFor(
            [&] {
                const auto grab = x.Grab(w, gw, gh);
                if (grab.empty() || gw != width || gh != height) return false;
                mismatches = xvfb::CompareShown(grab, gw, gh, picture, pw, ph);
                return mismatches == 0;
            },
            [] { platform::MonitorPump(); });
        EXPECT_TRUE(shown) << what << ": " << gw << "x" << gh << ", " << mismatches << " pixels differ";
        bool fits_whole = false;
        xvfb::Shown(picture, pw, ph, gw, gh, &fits_whole);
        EXPECT_EQ(fits_whole, whole) << what;
    };
    expect_shown(c.width, c.height, c.whole, c.screen);
    if (c.video == platform::VideoKind::Window && !c.whole) {
        int sw = 0, sh = 0;
        std::sscanf(c.screen, "%dx%d", &sw, &sh);
        auto alt_enter = [] { PushKeyDown(SDLK_RETURN, KMOD_LALT); };
        alt_enter();
        expect_shown(sw, sh, false, "Alt+Enter");
        alt_enter();
        expect_shown(c.width, c.height, c.whole, "Alt+Enter again");
    }
    display::RestoreTextScreen();
    platform::MonitorClose();
}

INSTANTIATE_TEST_SUITE_P(Displays, WindowSizeTest,
                         testing::Values(SizeCase{"1024x768x24", platform::VideoKind::Window, 960, 720, false},
                                         SizeCase{"1024x768x24", platform::VideoKind::Fullscreen, 1024, 768, false},
                                         SizeCase{"1600x1200x24", platform::VideoKind::Window, 1600, 1200, true}));

TEST_F(WindowTest, NoDisplayIsRefusedNamingVideoNone) {
    // Replaces the address set in SetUp with one where no server answers. MonitorOpen must then
    // print its advice and throw QuitRequest, so the capture starts before the call and is read
    // after the catch. TearDown still calls MonitorClose, here without an open window.
    setenv("DISPLAY", ":999999", 1);
    testing::internal::CaptureStderr();
    try {
        platform::MonitorOpen();
        ADD_FAILURE() << "opened a window without a display";
    } catch (const platform::QuitRequest& quit) {
        EXPECT_EQ(quit.code, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("--video=none"), std::string::npos) << err;
}

}  // namespace
