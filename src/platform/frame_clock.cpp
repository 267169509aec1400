// The 70 Hz clock. In real time a thread sleeps to absolute deadlines
// (start + k/70 s, computed from k, so nothing drifts) and delivers each
// tick; in virtual time there is no thread and each play-status read is one
// tick.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t TICK_RATE = 70;

class RealTimeClock final : public FrameClock {
public:
    ~RealTimeClock() override { Stop(); }

    bool Start(TickFunction tick) override {
        if (thread_.joinable()) return false;
        tick_ = tick;
        ticks_.store(0);
        run_.store(true);
        thread_ = std::thread([this] { Main(); });
        return true;
    }

    void Stop() override {
        run_.store(false, std::memory_order_release);
        if (thread_.joinable()) thread_.join();
    }

    uint32_t Ticks() const override { return ticks_.load(std::memory_order_relaxed); }

    void StatusRead() override {}

private:
    void Main() {
        const auto start = Clock::now();
        for (uint64_t k = 1; run_.load(std::memory_order_acquire); ++k) {
            // Absolute deadline of tick k: no sleep error accumulates.
            const auto deadline = start + std::chrono::nanoseconds(k * 1000000000ull / TICK_RATE);
            std::this_thread::sleep_until(deadline);
            if (!run_.load(std::memory_order_acquire)) break;
            ticks_.fetch_add(1, std::memory_order_relaxed);
            if (tick_) tick_();
        }
    }

    TickFunction tick_ = nullptr;
    std::atomic<uint32_t> ticks_{0};
    std::atomic<bool> run_{false};
    std::thread thread_;
};

class VirtualClock final : public FrameClock {
public:
    bool Start(TickFunction tick) override {
        tick_ = tick;
        ticks_ = 0;
        return true;
    }

    void Stop() override { tick_ = nullptr; }

    uint32_t Ticks() const override { return ticks_; }

    void StatusRead() override {
        ++ticks_;
        if (tick_) tick_();
    }

private:
    TickFunction tick_ = nullptr;
    uint32_t ticks_ = 0;
};

}  // namespace

std::unique_ptr<FrameClock> MakeRealTimeClock() { return std::make_unique<RealTimeClock>(); }
std::unique_ptr<FrameClock> MakeVirtualClock() { return std::make_unique<VirtualClock>(); }

}  // namespace platform
