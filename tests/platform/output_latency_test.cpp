// The device outputs' latency arithmetic, each fed a known latency: SDL's
// two buffers, PulseAudio's reported figure, the delay after the device and
// the monitor's lead; the board that carries the position between threads;
// and the PulseAudio output on a private server (a null sink), whose figure
// must be what the server itself reports for the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/host_module.h"
#include "host/output_latency.h"
#include "platform/pulse_server.h"

namespace {

using platform::OutputPosition;

constexpr int RATE = 44100;
constexpr int64_t MS = 1'000'000;

TEST(OutputLatency, TheFrameHeardIsTheLastWrittenLessWhatIsStillQueued) {
    struct Case {
        const char* what;
        OutputPosition position;
        int64_t now_ns;
        int64_t extra_ns;
        uint64_t heard;
    };
    const int64_t t = 5'000 * MS;
    const Case cases[] = {
        {"at the report", {44100, 100 * MS, t}, t, 0, 44100 - 4410},
        {"10 ms on", {44100, 100 * MS, t}, t + 10 * MS, 0, 44100 - 4410 + 441},
        {"drained: no further than the last frame", {44100, 100 * MS, t}, t + 500 * MS, 0, 44100},
        {"a clock that reads earlier than the report", {44100, 100 * MS, t}, t - 10 * MS, 0, 44100 - 4410},
        {"speakers 20 ms after the device", {44100, 100 * MS, t}, t, 20 * MS, 44100 - 4410 - 882},
        {"nothing heard yet", {2205, 100 * MS, t}, t, 0, 0},
        {"nothing written", {}, t, 20 * MS, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::HeardFrame(c.position, c.now_ns, RATE, c.extra_ns), c.heard) << c.what;
}

TEST(OutputLatency, SdlCountsTheChunkHandedOverAndOneDeviceBufferBeforeIt) {
    const int64_t t = 1'000 * MS;
    const OutputPosition after = platform::SdlPositionAfterCallback(8192, 1024, RATE, t);
    EXPECT_EQ(platform::HeardFrame(after, t, RATE, 0), 8192u - 2048u);
    // One buffer's time on, the chunk just handed over starts to be heard.
    EXPECT_EQ(platform::HeardFrame(after, t + 1024 * 1'000'000'000LL / RATE + 1, RATE, 0), 8192u - 1024u);
}

TEST(OutputLatency, PulseTakesTheServersReport) {
    const int64_t t = 1'000 * MS;
    // Read 100000 frames of 102205 written, 20 ms (882 frames) in the sink,
    // the report 0.5 ms on its way (22 frames): frame 99140 heard then.
    const OutputPosition playing = platform::PulsePosition(102205, 100000, 20000, 500, true, t, RATE);
    EXPECT_EQ(platform::HeardFrame(playing, t, RATE, 0), 99140u);
    EXPECT_EQ(platform::HeardFrame(playing, t + 10 * MS, RATE, 0), 99140u + 441u);
    EXPECT_EQ(platform::HeardFrame(playing, t + 500 * MS, RATE, 0), 102205u) << "no further than written";
    // Not started yet, the sink still playing what it held before: nothing
    // of the stream is heard, however long since the report.
    const OutputPosition waiting = platform::PulsePosition(2646, 2646, 900000, 200, false, t, RATE);
    EXPECT_EQ(platform::HeardFrame(waiting, t + 500 * MS, RATE, 0), 0u);
    // Run dry: it stands at what was read, less the sink's latency.
    const OutputPosition dry = platform::PulsePosition(50000, 50000, 10000, 0, false, t, RATE);
    EXPECT_EQ(platform::HeardFrame(dry, t + 500 * MS, RATE, 0), 50000u - 441u);
}

// A device that reports a known frame heard.
class StandIn final : public platform::AudioOutput {
public:
    explicit StandIn(uint64_t heard) : heard_(heard) {}
    int Rate() const override { return RATE; }
    void Start(platform::RenderFunction) override {}
    void Stop() override {}
    void StatusRead() override {}
    uint64_t AudibleFrame() override { return heard_; }

private:
    uint64_t heard_;
};

int64_t lead_ns = 0;
int64_t Lead() { return lead_ns; }

TEST(OutputLatency, TheShowSeesTheDelayAfterTheDeviceAndTheMonitorsLead) {
    struct Case {
        uint64_t heard;
        int64_t delay_ns, lead;
        uint64_t seen;
    };
    const Case cases[] = {
        {44100, 0, 0, 44100},
        {44100, 20 * MS, 0, 44100 - 882},
        {44100, 0, 10 * MS, 44100 + 441},
        {44100, 20 * MS, 10 * MS, 44100 - 441},
        {441, 20 * MS, 0, 0},  // not yet heard through the speakers
        {0, 0, 10 * MS, 0},    // nothing heard: nothing led to
    };
    for (const Case& c : cases) {
        lead_ns = c.lead;
        auto output = platform::MakeDelayedOutput(std::make_unique<StandIn>(c.heard), c.delay_ns, Lead);
        EXPECT_EQ(output->AudibleFrame(), c.seen) << c.heard << " " << c.delay_ns << " " << c.lead;
    }
    auto no_lead = platform::MakeDelayedOutput(std::make_unique<StandIn>(44100), 0, nullptr);
    EXPECT_EQ(no_lead->AudibleFrame(), 44100u);
}

TEST(OutputLatency, TheBoardNeverHandsOverAHalfWrittenPosition) {
    platform::PositionBoard board;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t i = 1; i <= 200000; ++i) {
            board.Publish({i, static_cast<int64_t>(2 * i), static_cast<int64_t>(3 * i)});
        }
        done.store(true);
    });
    int torn = 0;
    uint64_t last = 0;
    bool backwards = false;
    while (!done.load()) {
        const OutputPosition p = board.Read();
        torn += p.latency_ns != static_cast<int64_t>(2 * p.written) || p.at_ns != static_cast<int64_t>(3 * p.written);
        backwards |= p.written < last;
        last = p.written;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(board.Read().written, 200000u);
}

#ifndef AFTERIMAGE_NO_PULSE

// The PulseAudio output, from its module in the build folder.
std::unique_ptr<platform::AudioOutput> MakePulseOutput(std::string& error) {
    platform::SetBackendModuleFolder(AFTERIMAGE_BINARY_DIR);  // the tests' own folder has no module
    const platform::ModuleBackends* pulse = platform::LoadBackendModule(platform::BackendModule::Pulse, error);
    if (!pulse || !pulse->make_audio_device) return nullptr;
    return pulse->make_audio_device("", RATE, error);
}

std::atomic<uint64_t> rendered{0};
void CountFrames(int16_t* out, int frames) {
    std::fill(out, out + 2 * frames, int16_t{0});
    rendered.fetch_add(static_cast<uint64_t>(frames));
}

// "Buffer Latency: N usec" plus "Sink Latency: M usec" of the one stream.
double ServerLatencyMs(const std::string& server) {
    const std::string list = pulse_test::Run(server, "pactl list sink-inputs");
    auto field = [&](const char* name) {
        const size_t at = list.find(name);
        return at == std::string::npos ? -1.0 : std::atof(list.c_str() + at + std::strlen(name)) / 1000.0;
    };
    const double buffer = field("Buffer Latency: "), sink = field("Sink Latency: ");
    return buffer < 0 || sink < 0 ? -1.0 : buffer + sink;
}

TEST(PulseOutput, ItsLatencyIsWhatTheServerReportsForTheStream) {
    if (!pulse_test::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    pulse_test::Server server;
    ASSERT_FALSE(server.server().empty()) << "the server did not start\n" << server.Log();
    setenv("PULSE_SERVER", server.server().c_str(), 1);
    std::string error;
    auto output = MakePulseOutput(error);
    ASSERT_TRUE(output) << error;
    rendered.store(0);
    output->Start(CountFrames);
    // A null sink that has been idle holds up to two seconds of its own
    // silence before a new stream's sound: until that has played the stream
    // stands still at frame 0, and only then is there a latency to compare.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    auto ours_ms = [&] {
        const uint64_t heard = output->AudibleFrame();
        return static_cast<double>(rendered.load() - heard) * 1000.0 / RATE;
    };
    // The null sink plays in blocks and the queue refills every 20 ms, so
    // any one look at either figure may be off by that much: the means of
    // forty looks, ours just before and after each of the server's.
    std::vector<double> ours, theirs;
    for (int i = 0; i < 40; ++i) {
        const double before = ours_ms();
        const double server_ms = ServerLatencyMs(server.server());
        const double after = ours_ms();
        ASSERT_GT(server_ms, 0) << "no stream on the server";
        ours.push_back((before + after) / 2);
        theirs.push_back(server_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    EXPECT_GT(mean(ours), 50.0) << "the stream keeps about 400 ms queued";
    EXPECT_NEAR(mean(ours), mean(theirs), 8.0);
    output->Stop();
    const uint64_t stopped = rendered.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rendered.load(), stopped) << "nothing is rendered after Stop";
    unsetenv("PULSE_SERVER");
}

TEST(PulseOutput, NoServerIsAMessageNotAnOutput) {
    if (!pulse_test::Installed()) GTEST_SKIP() << "pulseaudio is not installed";
    setenv("PULSE_SERVER", "unix:/nonexistent/afterimage/native", 1);
    std::string error;
    EXPECT_FALSE(MakePulseOutput(error));
    EXPECT_NE(error.find("no sound server"), std::string::npos) << error;
    unsetenv("PULSE_SERVER");
}

#endif

}  // namespace
