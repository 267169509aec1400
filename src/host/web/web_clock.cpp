// The host's time, the turns given to it, and the 70 Hz clock on that time.
//
// The clock has no thread: tick k falls due at start + k/70 s (computed from
// k, so nothing drifts) and is delivered, with the timer callback, at the
// first play-status read or pump after that moment. The show reads the tick
// counter afresh wherever it uses it, so it sees the same counter as with a
// timer interrupt, at most one pump late.
//
// The machine's speed is kept as natively (see frame_clock.cpp): at speed N
// a play-status read waits until the N Hz pace has moved on since the
// previous read, at 70 until the next tick. Here the wait is the host's
// turn: the page paints the frame just presented and plays on meanwhile.
#include <emscripten.h>

#include <algorithm>

#include "host/monitor.h"
#include "host/web/js_imports.h"
#include "host/web/web_host.h"
#include "pc/key_buffer.h"

namespace platform {
namespace {

constexpr int64_t TICK_RATE = 70;
constexpr int64_t YIELD_PERIOD_NS = 1'000'000'000 / TICK_RATE;

int64_t last_yield_ns = 0;

class WebClock;
WebClock* running = nullptr;

// Gives the host turns until the show's time reaches `deadline_ns`; the
// monitor is pumped meanwhile, so the frame just presented is drawn while
// the machine waits (and stays drawn while the page holds the show paused).
void WaitUntil(int64_t deadline_ns) {
    for (int64_t left; (left = deadline_ns - WebShowNs()) > 0;) {
        QuitOnSignal();  // the page may drop a machine that waits (a seek)
        MonitorPump();
        WebYield(static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, 20)));
    }
}

class WebClock final : public FrameClock {
public:
    explicit WebClock(int speed) : speed_(speed) {}
    ~WebClock() override { Stop(); }

    bool Start(TickFunction tick) override {
        if (running == this) return false;
        tick_ = tick;
        ticks_ = 0;
        last_pace_ = 0;
        start_ns_ = WebShowNs();
        running = this;
        return true;
    }

    void Stop() override {
        if (running == this) running = nullptr;
        tick_ = nullptr;
    }

    uint32_t Ticks() const override { return ticks_; }

    uint32_t StatusRead() override {
        CatchUp();
        if (running != this || speed_ == 0) return ticks_;
        if (speed_ == TICK_RATE) {
            if (ticks_ <= last_pace_) {
                WaitUntil(StepStart(last_pace_ + 1, TICK_RATE));
                CatchUp();
            }
            last_pace_ = ticks_;
            return ticks_;
        }
        const uint64_t now_step = static_cast<uint64_t>(WebShowNs() - start_ns_) * static_cast<uint64_t>(speed_) /
                                  1'000'000'000ull;
        if (now_step <= last_pace_) {
            WaitUntil(StepStart(last_pace_ + 1, speed_));
            ++last_pace_;
        } else {
            last_pace_ = now_step;
        }
        CatchUp();
        return ticks_;
    }

    void CatchUp() {
        const int64_t due = (WebShowNs() - start_ns_) * TICK_RATE / 1'000'000'000;
        while (static_cast<int64_t>(ticks_) < due && running == this) {
            ++ticks_;
            if (tick_) tick_();
        }
    }

private:
    // Step k of an N Hz pace starts at start + k/N s.
    int64_t StepStart(uint64_t k, int64_t rate) const {
        return start_ns_ + static_cast<int64_t>(k * 1'000'000'000ull / static_cast<uint64_t>(rate));
    }

    const int64_t speed_;     // 0: unpaced
    uint64_t last_pace_ = 0;  // the pace step (or tick) of the last read
    TickFunction tick_ = nullptr;
    uint32_t ticks_ = 0;
    int64_t start_ns_ = 0;
};

}  // namespace

bool WebInBrowser() {
    static const bool browser = ai_is_browser() != 0;
    return browser;
}

int64_t WebNowNs() { return static_cast<int64_t>(emscripten_get_now() * 1e6); }

int64_t WebShowNs() { return static_cast<int64_t>(ai_show_time() * 1e6); }

void WebYield(int ms) {
    if (ms <= 0) {
        ai_turn();
    } else {
        emscripten_sleep(static_cast<unsigned>(ms));
    }
    last_yield_ns = WebNowNs();
}

void WebYieldIfDue() {
    if (WebNowNs() - last_yield_ns >= YIELD_PERIOD_NS) WebYield(0);
}

uint32_t WebSeekTarget(uint32_t ticks, uint32_t target) {
    for (;;) {
        // The page's answer: a tick to go on to, -1 to wait parked, -2 for
        // a turn first (a machine composing ahead leaves the page room).
        const double say = ai_seek_target(ticks, target);
        if (say >= 0) return static_cast<uint32_t>(say);
        QuitOnSignal();
        WebYield(say == -1 ? 10 : 0);
    }
}

std::unique_ptr<FrameClock> MakeWebClock(int speed) { return std::make_unique<WebClock>(speed); }

void WebClockCatchUp() {
    if (running) running->CatchUp();
}

}  // namespace platform
