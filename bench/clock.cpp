// The kit's 70 Hz frame clock in real time: how many ticks arrive in a
// second and how late each one is against its ideal time k/70 s, next to the
// naive clock that sleeps 1/70 s after every tick (whose error accumulates).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "base/options.h"
#include "soundkit/soundkit.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<Clock::time_point> stamps;
std::atomic<int> stamp_count{0};

void Stamp() {
    int i = stamp_count.load(std::memory_order_relaxed);
    if (i < static_cast<int>(stamps.size())) stamps[static_cast<size_t>(i)] = Clock::now();
    stamp_count.store(i + 1, std::memory_order_release);
}

void Report(benchmark::State& state, Clock::time_point start, int ticks) {
    double worst_late = 0, sum_late = 0;
    for (int k = 0; k < ticks; ++k) {
        const double ideal = (k + 1) * 1e6 / 70.0;
        const double at = std::chrono::duration<double, std::micro>(stamps[static_cast<size_t>(k)] - start).count();
        worst_late = std::max(worst_late, at - ideal);
        sum_late += at - ideal;
    }
    const double span = std::chrono::duration<double>(stamps[static_cast<size_t>(ticks - 1)] - start).count();
    state.counters["ticks_per_s"] = ticks / span;
    state.counters["mean_late_us"] = sum_late / ticks;
    state.counters["worst_late_us"] = worst_late;
}

// The kit's clock: 140 ticks (two seconds).
void BM_KitClock70Hz(benchmark::State& state) {
    constexpr int TICKS = 140;
    platform::options.clock = platform::ClockKind::Real;
    for (auto _ : state) {
        stamps.assign(TICKS + 8, {});
        stamp_count = 0;
        platform::KitStartup();
        const auto start = Clock::now();
        platform::KitSetTimerCallbacks(70000, 1, Stamp, nullptr, nullptr);
        while (stamp_count.load(std::memory_order_acquire) < TICKS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        platform::KitRemoveTimerCallbacks();
        Report(state, start, TICKS);
    }
}
BENCHMARK(BM_KitClock70Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: sleeping 1/70 s after each tick.
void BM_NaiveSleepClock70Hz(benchmark::State& state) {
    constexpr int TICKS = 140;
    for (auto _ : state) {
        stamps.assign(TICKS + 8, {});
        stamp_count = 0;
        const auto start = Clock::now();
        for (int k = 0; k < TICKS; ++k) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000 / 70));
            Stamp();
        }
        Report(state, start, TICKS);
    }
}
BENCHMARK(BM_NaiveSleepClock70Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
