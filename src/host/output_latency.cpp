// The latency arithmetic of the device outputs (see output_latency.h).
#include "host/output_latency.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "host/host.h"

namespace platform {

namespace {

// Works out which sample frame is being heard from the frames handed over, their latency and the
// time since. SdlPositionAfterCallback or PulsePosition turns a device's figures into an
// OutputPosition, PositionBoard carries it between threads, and HeardFrame moves it on to the
// present. Times have to be on the clock of SteadyNs, or the differences mean nothing.
// DelayedOutput wraps a finished device and shifts the frame it reports.
constexpr int64_t NS_PER_S = 1'000'000'000;

// Whole frames in `ns`, to the nearest.
uint64_t FramesIn(int64_t ns, int rate) {
    // Adding half the divisor rounds to the nearest: 1,000,000 ns at 44100 is 44.1 frames, so 44.
    // Zero and negative times give 0.
    return ns > 0 ? (static_cast<uint64_t>(ns) * static_cast<uint64_t>(rate) + NS_PER_S / 2) / NS_PER_S : 0;
}

}  // namespace

// Example at 44100 with 44100 frames written and a latency of 100 ms (4410 frames): 40 ms later
// 1764 of those have played, 2646 are still to come, and frame 41454 is heard.
uint64_t HeardFrame(const OutputPosition& position, int64_t now_ns, int rate, int64_t extra_ns) {
    const uint64_t latency = FramesIn(position.latency_ns, rate);
    // The cap at latency also keeps the unsigned subtraction below from wrapping.
    const uint64_t played = position.playing ? std::min(FramesIn(now_ns - position.at_ns, rate), latency) : 0;
    const uint64_t behind = latency - played + FramesIn(extra_ns, rate);
    return position.written > behind ? position.written - behind : 0;
}

OutputPosition SdlPositionAfterCallback(uint64_t written, int buffer_frames, int rate, int64_t now_ns) {
    OutputPosition position;
    position.written = written;
    // Widened to 64 bits before multiplying. 1024 frames at 44100 give 2048 frames of latency,
    // about 46.4 ms.
    position.latency_ns = 2 * static_cast<int64_t>(buffer_frames) * NS_PER_S / rate;
    position.at_ns = now_ns;
    return position;
}

OutputPosition PulsePosition(uint64_t written, uint64_t read_frames, int64_t sink_us, int64_t transport_us,
                             bool playing, int64_t reported_ns, int rate) {
    // While playing, the sink went on sounding as the report travelled, so that time comes off.
    // With 50 ms in the sink and 10 ms of transport, 40 ms or 1764 frames at 44100 remain; 10000
    // frames read then mean 8236 heard.
    const int64_t behind_us = sink_us - (playing ? transport_us : 0);
    const uint64_t behind = behind_us > 0 ? FramesIn(behind_us * 1000, rate) : 0;
    // Held between 0 and written, so that written - heard cannot wrap.
    const uint64_t heard = std::min(read_frames > behind ? read_frames - behind : 0, written);
    OutputPosition position;
    position.written = written;
    position.latency_ns = static_cast<int64_t>((written - heard) * static_cast<uint64_t>(NS_PER_S) /
                                               static_cast<uint64_t>(rate));
    position.at_ns = reported_ns;
    position.playing = playing;
    return position;
}

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The sequence is loaded and stored, not incremented atomically, so only one thread may publish.
void PositionBoard::Publish(const OutputPosition& position) {
    const uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    // Keeps the field stores from being seen before the odd sequence; the release store at the end
    // makes them visible before the even one.
    std::atomic_thread_fence(std::memory_order_release);
    written_.store(position.written, std::memory_order_relaxed);
    latency_ns_.store(position.latency_ns, std::memory_order_relaxed);
    at_ns_.store(position.at_ns, std::memory_order_relaxed);
    playing_.store(position.playing, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

OutputPosition PositionBoard::Read() const {
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        OutputPosition position;
        position.written = written_.load(std::memory_order_relaxed);
        position.latency_ns = latency_ns_.load(std::memory_order_relaxed);
        position.at_ns = at_ns_.load(std::memory_order_relaxed);
        position.playing = playing_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // 6 before and after means a whole copy; 7 before, or 6 and then 8, means a write was
        // under way or came between, so the copy is dropped. The fence keeps this second load
        // behind the field loads.
        if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before) return position;
        std::this_thread::yield();  // the writer is between its stores
    }
}

}  // namespace platform

// --- the delay after the device and the monitor's lead -----------------------

namespace platform {
namespace {

// Owns the device and forwards everything to it but AudibleFrame. The lead function may be null,
// which counts as no lead.
class DelayedOutput final : public AudioOutput {
public:
    DelayedOutput(std::unique_ptr<AudioOutput> device, int64_t delay_ns, int64_t (*lead)())
        : device_(std::move(device)), delay_ns_(delay_ns), lead_(lead) {}

    int Rate() const override { return device_->Rate(); }
    void Start(RenderFunction render) override { device_->Start(render); }
    void Stop() override { device_->Stop(); }
    std::string Failure() const override { return device_->Failure(); }
    void StatusRead() override { device_->StatusRead(); }
    bool Discards() const override { return device_->Discards(); }
    void Pause(bool paused) override { device_->Pause(paused); }

    uint64_t AudibleFrame() override {
        const int64_t shift_ns = (lead_ ? lead_() : 0) - delay_ns_;
        const uint64_t heard = device_->AudibleFrame();
        if (heard == 0) return 0;  // nothing heard yet
        // A delay of 100 ms without lead gives -4410 frames at 44100, so a device frame of 10000
        // is reported as 5590.
        const int64_t shift = shift_ns * device_->Rate() / 1'000'000'000;
        if (shift < 0 && static_cast<uint64_t>(-shift) >= heard) return 0;
        // A negative shift wraps when cast, and the unsigned sum then subtracts it; the test above
        // rules out a result below 1.
        return heard + static_cast<uint64_t>(shift);
    }

private:
    std::unique_ptr<AudioOutput> device_;
    int64_t delay_ns_;
    int64_t (*lead_)();
};

}  // namespace

std::unique_ptr<AudioOutput> MakeDelayedOutput(std::unique_ptr<AudioOutput> device, int64_t delay_ns,
                                               int64_t (*lead)()) {
    return std::make_unique<DelayedOutput>(std::move(device), delay_ns, lead);
}

}  // namespace platform
