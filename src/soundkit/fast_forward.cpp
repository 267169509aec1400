// The --start gate, and the clock and output that wait behind it.
#include "soundkit/fast_forward.h"

#include <vector>

#include "host/host.h"
#include "host/monitor.h"

namespace platform {
namespace {

bool armed = false;
bool by_tick = false;
uint32_t target = 0;

// Virtual ticks until the gate opens; then the real clock, counted on from
// the tick reached. Its tick function is the program's, so the program's own
// counter simply goes on.
class FastForwardClock final : public FrameClock {
public:
    explicit FastForwardClock(std::unique_ptr<FrameClock> then) : then_(std::move(then)) {}

    bool Start(TickFunction tick) override {
        tick_ = tick;
        ticks_ = 0;
        released_ = false;
        return true;
    }

    void Stop() override {
        then_->Stop();
        tick_ = nullptr;
    }

    uint32_t Ticks() const override { return released_ ? base_ + then_->Ticks() : ticks_; }

    void Pause(bool paused) override { then_->Pause(paused); }

    uint32_t StatusRead() override {
        if (!released_) {
#ifdef AFTERIMAGE_WEB
            if (by_tick) target = WebSeekTarget(ticks_, target);
#endif
            NoteClockTick(ticks_);
        }
        if (!released_ && !FastForwarding()) {
            released_ = true;
            base_ = ticks_;
            then_->Start(tick_);
        }
        if (released_) return base_ + then_->StatusRead();
        ++ticks_;
        if (tick_) tick_();
        return ticks_;
    }

private:
    std::unique_ptr<FrameClock> then_;
    TickFunction tick_ = nullptr;
    uint32_t ticks_ = 0;
    uint32_t base_ = 0;
    bool released_ = false;
};

// Renders 1/70 s at each read into nowhere until the gate opens; then the
// chosen output starts pulling the music from where it stands.
class FastForwardOutput final : public AudioOutput {
public:
    explicit FastForwardOutput(std::unique_ptr<AudioOutput> then) : then_(std::move(then)) {}

    int Rate() const override { return then_->Rate(); }

    void Start(RenderFunction render) override {
        render_ = render;
        ticks_ = 0;
        rendered_ = 0;
        released_ = false;
    }

    void Stop() override {
        if (released_) then_->Stop();
        render_ = nullptr;
    }

    void StatusRead() override {
        if (!render_) return;
        if (!released_ && !FastForwarding()) {
            released_ = true;
            then_->Start(render_);
        }
        if (released_) {
            then_->StatusRead();
            return;
        }
        ++ticks_;
        const uint64_t end = FramesAtTick(ticks_, Rate());
        const int frames = static_cast<int>(end - rendered_);
        buffer_.resize(static_cast<size_t>(frames) * 2);
        if (frames > 0) render_(buffer_.data(), frames);
        rendered_ = end;
    }

    uint64_t AudibleFrame() override { return released_ ? rendered_ + then_->AudibleFrame() : rendered_; }

    void Pause(bool paused) override {
        if (released_) then_->Pause(paused);
    }

    // What is rendered before the gate opens is never heard either.
    bool Discards() const override { return then_->Discards(); }

private:
    std::unique_ptr<AudioOutput> then_;
    RenderFunction render_ = nullptr;
    uint64_t ticks_ = 0;
    uint64_t rendered_ = 0;  // frames rendered before the gate opened
    bool released_ = false;
    std::vector<int16_t> buffer_;
};

}  // namespace

void ArmFastForward(uint32_t order) {
    armed = true;
    by_tick = false;
    target = order;
    MonitorSetFastForwarding(true);
}

void ArmFastForwardToTick(uint32_t tick) {
    armed = true;
    by_tick = true;
    target = tick;
    MonitorSetFastForwarding(true);
}

bool FastForwarding() { return armed; }

void NoteMusicOrder(uint32_t order) {
    if (armed && !by_tick && order >= target) {
        armed = false;
        MonitorSetFastForwarding(false);
    }
}

void NoteClockTick(uint32_t ticks) {
    if (armed && by_tick && ticks >= target) {
        armed = false;
        MonitorSetFastForwarding(false);
    }
}

void ResetFastForward() {
    armed = false;
    MonitorSetFastForwarding(false);
}

std::unique_ptr<FrameClock> MakeFastForwardClock(std::unique_ptr<FrameClock> then) {
    return std::make_unique<FastForwardClock>(std::move(then));
}

std::unique_ptr<AudioOutput> MakeFastForwardOutput(std::unique_ptr<AudioOutput> then) {
    return std::make_unique<FastForwardOutput>(std::move(then));
}

}  // namespace platform
