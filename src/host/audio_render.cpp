// The audio outputs that are not a device: the silent renderer, which keeps
// pace with real time, and the tick renderer, which renders 1/70 s at each
// play-status read for the virtual clock. Both render inside the read, on
// the main thread (the tick renderer may render ahead on a thread of its
// own), and hand what they render to a sink, such as a WAV file.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/wavfile.h"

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

    void Pause(bool paused) override {
        if (paused) {
            paused_at_ = Clock::now();
        } else {
            start_ += Clock::now() - paused_at_;
        }
    }

private:
    int rate_;
    std::unique_ptr<AudioSink> sink_;
    RenderFunction render_ = nullptr;
    Clock::time_point start_;
    Clock::time_point paused_at_;
    uint64_t rendered_ = 0;
    std::array<int16_t, CHUNK_FRAMES * 2> buffer_{};
};

// With the virtual clock: read k renders the music up to the end of tick k,
// sample frame floor(k * rate / 70). With `ahead` > 0 a thread of its own
// renders the ticks, up to `ahead` of them before the reads, in exactly the
// calls the reads would make, so the music and its positions are the same
// sample for sample; a read then takes its tick when it is ready. The sink
// and the listener are always given the sound on the main thread, in order.
class TickRenderer final : public AudioOutput {
public:
    TickRenderer(int rate, std::unique_ptr<AudioSink> sink, TickListener listener, int ahead)
        : rate_(rate), sink_(std::move(sink)), listener_(listener), ahead_(static_cast<size_t>(ahead)) {}
    ~TickRenderer() override {
        if (listener_.close) listener_.close();
        StopThread();
    }

    int Rate() const override { return rate_; }

    void Start(RenderFunction render) override {
        StopThread();
        render_ = render;
        ticks_ = 0;
        rendered_ = 0;
        if (ahead_ > 0) {
            stopping_ = false;
            ready_.clear();
            thread_ = std::thread([this] { RenderAhead(); });
        }
    }

    void Stop() override {
        StopThread();
        render_ = nullptr;
        if (sink_) sink_->Sync();
    }

    std::string Failure() const override { return sink_ ? sink_->Failure() : std::string(); }

    void StatusRead() override {
        if (!render_) return;
        ++ticks_;
        const uint64_t end = FramesAtTick(ticks_, rate_);
        const int frames = static_cast<int>(end - rendered_);
        if (thread_.joinable()) {
            TakeReadyTick();
        } else {
            buffer_.resize(static_cast<size_t>(frames) * 2);
            if (frames > 0) render_(buffer_.data(), frames);
        }
        if (sink_ && frames > 0) sink_->Write(buffer_.data(), static_cast<size_t>(frames));
        rendered_ = end;
        if (listener_.tick) listener_.tick(buffer_.data(), static_cast<size_t>(std::max(frames, 0)), rate_);
    }

    uint64_t AudibleFrame() override { return rendered_; }

    bool Discards() const override { return !sink_ && !listener_.tick; }

private:
    // The rendering thread: tick after tick, while fewer than `ahead_` wait.
    void RenderAhead() {
        uint64_t tick = 0, done = 0;
        for (;;) {
            std::vector<int16_t> samples;
            {
                std::unique_lock<std::mutex> guard(lock_);
                changed_.wait(guard, [this] { return stopping_ || ready_.size() < ahead_; });
                if (stopping_) return;
                if (!spare_.empty()) {
                    samples = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            ++tick;
            const uint64_t end = FramesAtTick(tick, rate_);
            const int frames = static_cast<int>(end - done);
            samples.resize(static_cast<size_t>(frames) * 2);
            if (frames > 0) render_(samples.data(), frames);
            done = end;
            {
                std::lock_guard<std::mutex> guard(lock_);
                ready_.push_back(std::move(samples));
            }
            changed_.notify_all();
        }
    }

    // The oldest rendered tick into buffer_ (waiting for it if need be).
    void TakeReadyTick() {
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [this] { return !ready_.empty(); });
            spare_.push_back(std::move(buffer_));
            buffer_ = std::move(ready_.front());
            ready_.pop_front();
        }
        changed_.notify_all();
    }

    void StopThread() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    int rate_;
    std::unique_ptr<AudioSink> sink_;
    TickListener listener_;
    const size_t ahead_;
    RenderFunction render_ = nullptr;
    uint64_t ticks_ = 0;
    uint64_t rendered_ = 0;
    std::vector<int16_t> buffer_;

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<int16_t>> ready_;  // rendered ticks, oldest first
    std::vector<std::vector<int16_t>> spare_;
    bool stopping_ = false;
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

std::unique_ptr<AudioOutput> MakeTickRenderer(int rate, std::unique_ptr<AudioSink> sink, TickListener listener,
                                              int ahead) {
    return std::make_unique<TickRenderer>(rate, std::move(sink), listener, ahead);
}

}  // namespace platform
