// The default sound output on a desktop: through a PulseAudio (or PipeWire)
// server when one answers, here a private one with a null sink, and through
// SDL when none does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "platform/pulse_server.h"

namespace {

const std::string CREDITS_END = "For more information:\nhttps://afterimage.example.org/\nvexel@example.org\n";

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(DesktopSound, TheDefaultOutputIsTheSoundServerWhenOneAnswers) {
    if (!pulse_test::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    pulse_test::Server server;
    ASSERT_FALSE(server.server().empty()) << "the server did not start\n" << server.Log();
    auto dir = e2e::FreshDir("pulse-default");
    e2e::CopyShow(dir);
    // While the show plays, its stream is on the server's sink.
    std::atomic<bool> seen{false}, done{false};
    std::thread look([&] {
        while (!done.load() && !seen.load()) {
            if (pulse_test::Run(server.server(), "pactl list sink-inputs").find("Afterimage") != std::string::npos) {
                seen.store(true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const e2e::Result r = e2e::Run(dir, {"--sound=default", "--video=none", "--duration=4", "--audio-latency=30"}, "5",
                                   60, {"PULSE_SERVER=" + server.server()});
    done.store(true);
    look.join();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(EndsWith(r.out, CREDITS_END)) << r.out;
    EXPECT_TRUE(seen.load()) << "no stream of the show's on the server";
}

TEST(DesktopSound, WithoutAServerTheDefaultOutputIsSdls) {
    auto dir = e2e::FreshDir("sdl-default");
    e2e::CopyShow(dir);
    const e2e::Result r = e2e::Run(dir, {"--sound=default", "--video=none", "--duration=1"}, "5", 60,
                                   {"PULSE_SERVER=unix:/nonexistent/afterimage/native", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(EndsWith(r.out, CREDITS_END)) << r.out;
}

}  // namespace
