// The host's time, the turns given to it, and the 70 Hz clock on that time.
//
// The clock has no thread: tick k falls due at start + k/70 s (computed from
// k, so nothing drifts) and is delivered, with the timer callback, at the
// first play-status read or pump after that moment. The show reads the tick
// counter afresh wherever it uses it, so it sees the same counter as with a
// timer interrupt, at most one pump late.
#include <emscripten.h>

#include "platform/web/js_imports.h"
#include "platform/web/web_host.h"

namespace platform {
namespace {

constexpr int64_t TICK_RATE = 70;
constexpr int64_t YIELD_PERIOD_NS = 1'000'000'000 / TICK_RATE;

int64_t last_yield_ns = 0;

class WebClock;
WebClock* running = nullptr;

class WebClock final : public FrameClock {
public:
    ~WebClock() override { Stop(); }

    bool Start(TickFunction tick) override {
        if (running == this) return false;
        tick_ = tick;
        ticks_ = 0;
        start_ns_ = WebNowNs();
        running = this;
        return true;
    }

    void Stop() override {
        if (running == this) running = nullptr;
        tick_ = nullptr;
    }

    uint32_t Ticks() const override { return ticks_; }

    void StatusRead() override { CatchUp(); }

    void CatchUp() {
        const int64_t due = (WebNowNs() - start_ns_) * TICK_RATE / 1'000'000'000;
        while (static_cast<int64_t>(ticks_) < due && running == this) {
            ++ticks_;
            if (tick_) tick_();
        }
    }

private:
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

void WebYield(int ms) {
    emscripten_sleep(static_cast<unsigned>(ms < 0 ? 0 : ms));
    last_yield_ns = WebNowNs();
}

void WebYieldIfDue() {
    if (WebNowNs() - last_yield_ns >= YIELD_PERIOD_NS) WebYield(0);
}

std::unique_ptr<FrameClock> MakeWebClock() { return std::make_unique<WebClock>(); }

void WebClockCatchUp() {
    if (running) running->CatchUp();
}

}  // namespace platform
