// The built program in real time on the shipped show, headless and without
// sound:
//  - the CPU time of the whole process as a share of wall time, at the
//    default --speed=70 and, as the reference, unpaced at --speed=max, over
//    28 seconds of the opening scenes and a minute of the mesh scenes;
//  - screenshots taken in real time at --speed=70 at ten ticks over the mesh
//    scenes, next to the virtual clock's at the same ticks: how many match
//    exactly, and how far the others are. Run it on an idle machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../tests/png_read.h"
#include "process_time.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path ShowCopy(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    const fs::path dir = fs::path(base ? base : "/tmp") / ("afterimage-bench-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(fs::path(AFTERIMAGE_SOURCE_DIR) / "data")) {
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
    }
    return dir;
}

// The program running in `dir`, its standard input a pipe that has been
// given the mode menu's key.
class Show {
public:
    Show(const fs::path& dir, const std::vector<std::string>& args) {
        int in[2];
        if (pipe(in) != 0) return;
        signal(SIGPIPE, SIG_IGN);  // a show that has ended closes its input
        pid_ = fork();
        if (pid_ == 0) {
            signal(SIGPIPE, SIG_DFL);
            dup2(in[0], STDIN_FILENO);
            close(in[0]);
            close(in[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (chdir(dir.c_str()) != 0) _exit(127);
            std::vector<char*> argv = {const_cast<char*>(AFTERIMAGE_EXE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(AFTERIMAGE_EXE, argv.data());
            _exit(127);
        }
        close(in[0]);
        keys_ = in[1];
        Key('5');
    }
    ~Show() { End(); }

    void Key(char key) {
        if (keys_ >= 0 && write(keys_, &key, 1) != 1) {
            close(keys_);
            keys_ = -1;
        }
    }

    // Any key ends the show; then the end of input, and the wait.
    void End() {
        if (pid_ <= 0) return;
        Key('x');
        if (keys_ >= 0) close(keys_);
        keys_ = -1;
        int status = 0;
        for (int i = 0; i < 600 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    // User plus system time of every thread so far, in seconds.
    double CpuSeconds() const { return bench::ProcessCpuSeconds(pid_); }

    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    int keys_ = -1;
};

// Waits until `path` exists and is not empty (the show's first read).
bool WaitForFile(const fs::path& path, const Show& show, int timeout_s) {
    const auto until = Clock::now() + std::chrono::seconds(timeout_s);
    std::error_code ec;
    while (Clock::now() < until && show.Running()) {
        if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Arg: the speed (0 = max). Two windows from the show's first read: [1 s,
// 29 s), the opening scenes, and [32 s, 92 s), the mesh scenes (their first
// position starts 30.7 s in). A paced run wakes 70 times a second for a
// fraction of a millisecond, so its share moves by tenths of a percent from
// one short window to the next; these are long enough to settle.
void BM_RealTimeCpuShare(benchmark::State& state) {
    const std::string speed = state.range(0) == 0 ? "max" : std::to_string(state.range(0));
    for (auto _ : state) {
        const fs::path dir = ShowCopy("cpu-" + speed);
        Show show(dir, {"--sound=none", "--video=none", "--speed=" + speed, "--status-log=reads.txt"});
        if (!WaitForFile(dir / "reads.txt", show, 120)) {
            state.SkipWithError("the show did not start");
            return;
        }
        const auto first_read = Clock::now();
        const auto measure = [&](double from_s, double to_s) {
            std::this_thread::sleep_until(first_read + std::chrono::duration<double>(from_s));
            const double cpu0 = show.CpuSeconds();
            const auto t0 = Clock::now();
            std::this_thread::sleep_until(first_read + std::chrono::duration<double>(to_s));
            return (show.CpuSeconds() - cpu0) / Since(t0);
        };
        state.counters["opening_cpu_percent"] = 100 * measure(1, 29);
        state.counters["mesh_cpu_percent"] = 100 * measure(32, 92);
        show.End();
        std::ifstream reads(dir / "reads.txt");
        state.counters["frames"] =
            static_cast<double>(std::count(std::istreambuf_iterator<char>(reads), std::istreambuf_iterator<char>(), '\n'));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}
BENCHMARK(BM_RealTimeCpuShare)->Arg(70)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ten ticks over the three mesh scenes (positions 4 to 15 of the shipped
// music, ticks 2151 to 8601).
constexpr uint32_t SHOT_TICKS[10] = {2200, 2850, 3500, 4150, 4800, 5450, 6100, 6750, 7400, 8050};
// The virtual run also shoots this many ticks before each, to find which
// virtual frame a real-time shot that differs shows.
constexpr uint32_t LOOK_BACK = 40;

fs::path ShotFile(const fs::path& dir, const std::string& prefix, uint32_t tick) {
    return dir / (prefix + std::to_string(tick) + ".png");
}

// Runs the show with screenshots at `ticks`, until the last is written.
bool Shoot(const fs::path& dir, std::vector<std::string> args, const std::string& prefix,
           const std::vector<uint32_t>& ticks) {
    for (uint32_t t : ticks) {
        args.push_back("--screenshot=" + std::to_string(t) + ":" + ShotFile(dir, prefix, t).string());
    }
    Show show(dir, args);
    if (!WaitForFile(ShotFile(dir, prefix, ticks.back()), show, 300)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
}

struct Difference {
    int pixels = 0;   // pixels that differ
    int channel = 0;  // the largest difference of one channel
};

Difference Compare(const testpng::Picture& a, const testpng::Picture& b) {
    Difference d;
    if (a.Empty() || b.Empty() || a.pixels.size() != b.pixels.size()) return {1 << 30, 255};
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == b.pixels[i]) continue;
        ++d.pixels;
        for (int s = 0; s < 24; s += 8) {
            d.channel = std::max(d.channel, std::abs(static_cast<int>((a.pixels[i] >> s) & 255) -
                                                     static_cast<int>((b.pixels[i] >> s) & 255)));
        }
    }
    return d;
}

// Counters: exact matches at the same tick; for each tick the pixels that
// differ there, and the virtual tick (T - back) whose shot the real-time
// one is closest to, with the pixels that still differ; the late frames
// before each tick (a frame that saw a tick more than one after the
// previous frame's came late, and every frame after it is one tick further
// behind the virtual clock's sequence).
void BM_RealTimeScreenshotsAgainstVirtual(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path dir = ShowCopy("shots");
        std::vector<uint32_t> virtual_ticks;
        for (uint32_t t : SHOT_TICKS) {
            for (uint32_t back = LOOK_BACK; back > 0; --back) virtual_ticks.push_back(t - back);
            virtual_ticks.push_back(t);
        }
        if (!Shoot(dir, {"--sound=none", "--video=none", "--clock=virtual"}, "virtual_", virtual_ticks)) {
            state.SkipWithError("the virtual run took no screenshot");
            return;
        }
        const std::vector<uint32_t> real_ticks(std::begin(SHOT_TICKS), std::end(SHOT_TICKS));
        if (!Shoot(dir, {"--sound=none", "--video=none", "--speed=70", "--status-log=reads.txt"}, "real_", real_ticks)) {
            state.SkipWithError("the real-time run took no screenshot");
            return;
        }
        std::vector<uint32_t> log_ticks;
        {
            std::ifstream log(dir / "reads.txt");
            uint32_t tick = 0, position = 0, row = 0;
            while (log >> tick >> position >> row) log_ticks.push_back(tick);
        }
        int exact = 0, worst_pixels = 0, worst_channel = 0;
        for (uint32_t t : SHOT_TICKS) {
            const testpng::Picture real = testpng::Read(ShotFile(dir, "real_", t));
            const Difference same = Compare(real, testpng::Read(ShotFile(dir, "virtual_", t)));
            if (same.pixels == 0) ++exact;
            worst_pixels = std::max(worst_pixels, same.pixels);
            worst_channel = std::max(worst_channel, same.channel);
            uint32_t best_back = 0;
            Difference best = same;
            for (uint32_t back = 1; back <= LOOK_BACK && best.pixels > 0; ++back) {
                const Difference d = Compare(real, testpng::Read(ShotFile(dir, "virtual_", t - back)));
                if (d.pixels < best.pixels) best = d, best_back = back;
            }
            int late = 0;
            for (size_t i = 1; i < log_ticks.size() && log_ticks[i] <= t; ++i) {
                if (log_ticks[i] > log_ticks[i - 1] + 1) ++late;
            }
            const auto name = [t](const char* what) {
                std::string n(what);
                n += '_';
                n += std::to_string(t);
                return n;
            };
            state.counters[name("px_differ")] = same.pixels;
            state.counters[name("closest_back")] = best_back;
            state.counters[name("closest_px")] = best.pixels;
            state.counters[name("late_before")] = late;
        }
        state.counters["exact_matches"] = exact;
        state.counters["worst_px_differ"] = worst_pixels;
        state.counters["worst_channel_diff"] = worst_channel;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}
BENCHMARK(BM_RealTimeScreenshotsAgainstVirtual)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
