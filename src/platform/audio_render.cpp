// The audio outputs that are not a device: the silent renderer, which keeps
// pace with real time, and the tick renderer, which renders 1/70 s at each
// play-status read for the virtual clock. Both render on the main thread,
// inside the read, and hand what they render to a sink, such as a WAV file.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/host.h"
#include "platform/wavfile.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int SUBCHUNK_FRAMES = 64;  // the resolution of the positions
constexpr int CHUNK_FRAMES = 1024;   // the silent renderer's largest step

class WavSink final : public AudioSink {
public:
    bool Open(const std::string& path, int rate) { return wav_.Open(path, rate); }
    void Write(const int16_t* samples, size_t frames) override { wav_.Append(samples, frames); }
    void Sync() override { wav_.Sync(); }
    std::string Failure() const override {
        const int error = wav_.Error();
        return error == 0 ? std::string() : "cannot write " + wav_.Path() + ": " + std::strerror(error);
    }

private:
    WavFile wav_;  // finished when the sink is destroyed
};

// "No sound" and WAV output in real time: at each play-status read, renders
// the music up to the present moment, in whole sub-chunks of 64 frames, the
// resolution of the positions. Nobody hears it, so nothing need be rendered
// ahead or between reads, and no thread has to wake up for it; what is
// rendered counts as heard.
class SilentRenderer final : public AudioOutput {
public:
    SilentRenderer(int rate, std::unique_ptr<AudioSink> sink) : rate_(rate), sink_(std::move(sink)) {}

    int Rate() const override { return rate_; }

    void Start(RenderFunction render) override {
        render_ = render;
        rendered_ = 0;
        start_ = Clock::now();
    }

    void Stop() override {
        render_ = nullptr;
        if (sink_) sink_->Sync();
    }

    std::string Failure() const override { return sink_ ? sink_->Failure() : std::string(); }

    void StatusRead() override {
        if (!render_) return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
        uint64_t due = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(rate_) / 1000000000ull;
        due -= due % SUBCHUNK_FRAMES;
        while (rendered_ < due) {
            const int frames = static_cast<int>(std::min<uint64_t>(due - rendered_, CHUNK_FRAMES));
            render_(buffer_.data(), frames);
            if (sink_) sink_->Write(buffer_.data(), static_cast<size_t>(frames));
            rendered_ += static_cast<uint64_t>(frames);
        }
    }

    uint64_t AudibleFrame() override { return rendered_; }

    bool Discards() const override { return !sink_; }

private:
    int rate_;
    std::unique_ptr<AudioSink> sink_;
    RenderFunction render_ = nullptr;
    Clock::time_point start_;
    uint64_t rendered_ = 0;
    std::array<int16_t, CHUNK_FRAMES * 2> buffer_{};
};

// With the virtual clock: read k renders the music up to the end of tick k,
// sample frame floor(k * rate / 70), on the main thread.
class TickRenderer final : public AudioOutput {
public:
    TickRenderer(int rate, std::unique_ptr<AudioSink> sink, TickListener listener)
        : rate_(rate), sink_(std::move(sink)), listener_(listener) {}
    ~TickRenderer() override {
        if (listener_.close) listener_.close();
    }

    int Rate() const override { return rate_; }

    void Start(RenderFunction render) override {
        render_ = render;
        ticks_ = 0;
        rendered_ = 0;
    }

    void Stop() override {
        render_ = nullptr;
        if (sink_) sink_->Sync();
    }

    std::string Failure() const override { return sink_ ? sink_->Failure() : std::string(); }

    void StatusRead() override {
        if (!render_) return;
        ++ticks_;
        const uint64_t end = FramesAtTick(ticks_, rate_);
        const int frames = static_cast<int>(end - rendered_);
        buffer_.resize(static_cast<size_t>(frames) * 2);
        if (frames > 0) {
            render_(buffer_.data(), frames);
            if (sink_) sink_->Write(buffer_.data(), static_cast<size_t>(frames));
        }
        rendered_ = end;
        if (listener_.tick) listener_.tick(buffer_.data(), static_cast<size_t>(std::max(frames, 0)), rate_);
    }

    uint64_t AudibleFrame() override { return rendered_; }

    bool Discards() const override { return !sink_ && !listener_.tick; }

private:
    int rate_;
    std::unique_ptr<AudioSink> sink_;
    TickListener listener_;
    RenderFunction render_ = nullptr;
    uint64_t ticks_ = 0;
    uint64_t rendered_ = 0;
    std::vector<int16_t> buffer_;
};

}  // namespace

std::unique_ptr<AudioSink> MakeWavSink(const std::string& path, int rate) {
    auto sink = std::make_unique<WavSink>();
    if (!sink->Open(path, rate)) return nullptr;
    return sink;
}

std::unique_ptr<AudioOutput> MakeSilentRenderer(int rate, std::unique_ptr<AudioSink> sink) {
    return std::make_unique<SilentRenderer>(rate, std::move(sink));
}

std::unique_ptr<AudioOutput> MakeTickRenderer(int rate, std::unique_ptr<AudioSink> sink, TickListener listener) {
    return std::make_unique<TickRenderer>(rate, std::move(sink), listener);
}

}  // namespace platform
