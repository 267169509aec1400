// The 70 Hz clock. In real time a thread sleeps to absolute deadlines
// (start + k/70 s, computed from k, so nothing drifts) and delivers each
// tick; in virtual time there is no thread and each play-status read is one
// tick.
//
// The machine's speed lives here too. The show's loop reads the play status
// once a frame and never waits, so pacing the reads paces the machine: at
// speed N a read waits (asleep) until the N Hz pace has moved on since the
// previous read. At 70 the pace is the clock's own ticks, so each frame sees
// its own tick, as on the virtual clock; the first read waits for tick 1,
// just as the virtual clock's first read brings it to tick 1. A machine that
// falls behind is simply late: a read that already sees a later tick does
// not wait.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/host.h"
#include "host/pause.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t TICK_RATE = 70;

class RealTimeClock final : public FrameClock {
public:
    explicit RealTimeClock(int speed) : speed_(speed) {}
    ~RealTimeClock() override { Stop(); }

    bool Start(TickFunction tick) override {
        if (thread_.joinable()) return false;
        tick_ = tick;
        ticks_.store(0);
        start_ = Clock::now();
        {
            std::lock_guard<std::mutex> guard(lock_);
            paused_ = false;
            paused_for_ = std::chrono::nanoseconds(0);
        }
        last_pace_ = 0;
        run_.store(true);
        thread_ = std::thread([this] { Main(); });
        return true;
    }

    void Stop() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            run_.store(false, std::memory_order_release);
        }
        ticked_.notify_all();
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Pause(bool paused) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (paused == paused_) return;
            paused_ = paused;
            if (paused) {
                paused_at_ = Clock::now();
            } else {
                paused_for_ += Clock::now() - paused_at_;
            }
        }
        wake_.notify_all();
    }

    uint32_t Ticks() const override { return ticks_.load(std::memory_order_acquire); }

    bool MovedByReads() const override { return false; }

    uint32_t StatusRead() override {
        WaitWhilePaused();
        if (!thread_.joinable() || speed_ == 0) return Ticks();
        if (speed_ == static_cast<int>(TICK_RATE)) {
            std::unique_lock<std::mutex> guard(lock_);
            ticked_.wait(guard, [this] { return Ticks() > last_pace_ || !run_.load(std::memory_order_acquire); });
            last_pace_ = Ticks();
            return last_pace_;
        }
        // Step k of an N Hz pace starts at start + k/N s.
        Clock::time_point start;
        {
            std::lock_guard<std::mutex> guard(lock_);
            start = start_ + std::chrono::duration_cast<Clock::duration>(paused_for_);
        }
        const auto step_start = [this, start](uint64_t k) {
            return start + std::chrono::nanoseconds(k * 1000000000ull / static_cast<uint64_t>(speed_));
        };
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const uint64_t now_step = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(speed_) / 1000000000ull;
        if (now_step <= last_pace_) {
            std::this_thread::sleep_until(step_start(last_pace_ + 1));
            ++last_pace_;
        } else {
            last_pace_ = now_step;
        }
        return Ticks();
    }

private:
    void Main() {
        for (uint64_t k = 1; run_.load(std::memory_order_acquire); ++k) {
            {
                // Absolute deadline of tick k, the paused time left out: no
                // sleep error accumulates.
                std::unique_lock<std::mutex> guard(lock_);
                for (;;) {
                    if (!run_.load(std::memory_order_acquire)) return;
                    if (paused_) {
                        wake_.wait(guard, [this] { return !paused_ || !run_.load(std::memory_order_acquire); });
                        continue;
                    }
                    const auto deadline = start_ + std::chrono::duration_cast<Clock::duration>(paused_for_) +
                                          std::chrono::nanoseconds(k * 1000000000ull / TICK_RATE);
                    if (Clock::now() >= deadline) break;
                    wake_.wait_until(guard, deadline, [this] { return paused_ || !run_.load(std::memory_order_acquire); });
                }
            }
            // The callback first: a read that sees tick k finds the program's
            // own tick count at k too, as on the virtual clock.
            if (tick_) tick_();
            {
                std::lock_guard<std::mutex> guard(lock_);
                ticks_.fetch_add(1, std::memory_order_release);
            }
            ticked_.notify_all();
        }
    }

    const int speed_;  // 0: unpaced
    uint64_t last_pace_ = 0;  // main thread: the pace step (or tick) of the last read
    Clock::time_point start_;
    std::mutex lock_;
    std::condition_variable ticked_;
    std::condition_variable wake_;                   // the clock's thread: a pause, a resume or Stop
    bool paused_ = false;                            // under lock_
    Clock::time_point paused_at_;                    // under lock_
    std::chrono::nanoseconds paused_for_{0};         // under lock_: the paused time so far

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

    bool MovedByReads() const override { return true; }

    uint32_t StatusRead() override {
        WaitWhilePaused();
        ++ticks_;
        if (tick_) tick_();
        return ticks_;
    }

private:
    TickFunction tick_ = nullptr;
    uint32_t ticks_ = 0;
};

}  // namespace

std::unique_ptr<FrameClock> MakeRealTimeClock(int speed) { return std::make_unique<RealTimeClock>(speed); }
std::unique_ptr<FrameClock> MakeVirtualClock() { return std::make_unique<VirtualClock>(); }

}  // namespace platform
