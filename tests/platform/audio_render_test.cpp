// The audio outputs that are not a device, driven directly: what each read
// hands to the sink and the listener, rendering ahead or not, which outputs
// may leave the music unmixed, and a sink's failure reaching the kit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "host/host.h"

namespace {

using namespace platform;

constexpr int RATE = 44100;

// The music as a counter: each sample frame holds its own index, so a frame
// rendered twice, skipped or out of order shows in what is handed on.
uint64_t next_frame = 0;
std::vector<int> render_calls;  // the frame counts asked for, in order
void CountingRender(int16_t* out, int frames) {
    render_calls.push_back(frames);
    for (int i = 0; i < frames; ++i, ++next_frame) {
        out[2 * i] = static_cast<int16_t>(next_frame & 0x7FFF);
        out[2 * i + 1] = static_cast<int16_t>(next_frame >> 15);
    }
}

uint64_t FrameAt(const std::vector<int16_t>& samples, size_t frame) {
    return static_cast<uint64_t>(samples[2 * frame]) | static_cast<uint64_t>(samples[2 * frame + 1]) << 15;
}

struct SinkRecord {
    std::vector<int16_t> samples;
    int syncs = 0;
};

class RecordingSink final : public AudioSink {
public:
    RecordingSink(SinkRecord* record, std::string failure) : record_(record), failure_(std::move(failure)) {}
    void Write(const int16_t* samples, size_t frames) override {
        record_->samples.insert(record_->samples.end(), samples, samples + 2 * frames);
    }
    void Sync() override { ++record_->syncs; }
    std::string Failure() const override { return failure_; }

private:
    SinkRecord* record_;
    std::string failure_;
};

std::vector<size_t> heard_frames;  // the listener's frame count at each read
std::vector<int16_t> heard;
void Listen(const int16_t* samples, size_t frames, int) {
    heard_frames.push_back(frames);
    heard.insert(heard.end(), samples, samples + 2 * frames);
}

TEST(TickRendererTest, RenderingAheadHandsOnTheSameSoundAtEachRead) {
    constexpr int READS = 200;
    std::vector<int> calls_in_step;
    for (int ahead : {0, 8}) {
        SCOPED_TRACE("ahead " + std::to_string(ahead));
        next_frame = 0;
        render_calls.clear();
        heard_frames.clear();
        heard.clear();
        SinkRecord record;
        auto renderer = MakeTickRenderer(RATE, std::make_unique<RecordingSink>(&record, ""), TickListener{.tick = Listen},
                                         ahead);
        renderer->Start(CountingRender);
        for (int n = 1; n <= READS; ++n) {
            renderer->StatusRead();
            ASSERT_EQ(renderer->AudibleFrame(), FramesAtTick(n, RATE));
            ASSERT_EQ(heard_frames.back(), FramesAtTick(n, RATE) - FramesAtTick(n - 1, RATE));
        }
        renderer->Stop();
        EXPECT_EQ(record.syncs, 1);
        // The sink and the listener got every frame once, in order.
        ASSERT_EQ(record.samples.size(), 2 * FramesAtTick(READS, RATE));
        EXPECT_EQ(heard, record.samples);
        for (size_t f = 0; f < FramesAtTick(READS, RATE); ++f) ASSERT_EQ(FrameAt(record.samples, f), f);
        // The music was asked for in the same calls: one a tick, ahead or not.
        ASSERT_GE(render_calls.size(), static_cast<size_t>(READS));
        if (ahead == 0) {
            EXPECT_EQ(render_calls.size(), static_cast<size_t>(READS));
            calls_in_step = render_calls;
        } else {
            EXPECT_LE(render_calls.size(), static_cast<size_t>(READS + ahead));
            EXPECT_EQ(std::vector<int>(render_calls.begin(), render_calls.begin() + READS), calls_in_step);
        }
    }
}

TEST(AudioOutputTest, OnlyAnOutputThatKeepsNothingMayLeaveTheMusicUnmixed) {
    SinkRecord record;
    const auto sink = [&] { return std::make_unique<RecordingSink>(&record, ""); };
    struct Case {
        const char* what;
        std::unique_ptr<AudioOutput> output;
        bool discards;
    };
    Case cases[] = {
        {"no sound in real time", MakeSilentRenderer(RATE, nullptr), true},
        {"a WAV in real time", MakeSilentRenderer(RATE, sink()), false},
        {"no sound, virtual clock", MakeTickRenderer(RATE, nullptr), true},
        {"a WAV, virtual clock", MakeTickRenderer(RATE, sink()), false},
        {"a listener, virtual clock", MakeTickRenderer(RATE, nullptr, TickListener{.tick = Listen}), false},
        {"a capture", MakeCaptureOutput(RATE, nullptr), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.output->Discards(), c.discards) << c.what;
}

TEST(AudioOutputTest, ACapturesSinkIsSyncedAndItsFailureReported) {
    SinkRecord record;
    auto output = MakeCaptureOutput(RATE, std::make_unique<RecordingSink>(&record, "cannot write music.wav: No space"));
    EXPECT_EQ(output->Failure(), "cannot write music.wav: No space");
    output->Start(CountingRender);
    output->Stop();
    EXPECT_EQ(record.syncs, 1);
}

}  // namespace
