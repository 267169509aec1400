// Capturing the shipped show: the real-time factor (seconds of show per
// second of wall clock) of a whole capture to .y4m and to .mkv, next to the
// same show on the virtual clock with nothing written, measured in the same
// run. Each runs the built program in data/ as a user would, writing to
// TMPDIR; the files are removed afterwards. Targets: 50x for .y4m and 10x
// for .mkv.
//
// A .y4m of the whole show at the default scale is 6 GB, so its figure is
// the disk's as much as the program's: BM_CaptureY4mToNull writes the same
// capture to /dev/null (through links named .y4m and .wav), which is the
// program's own speed. cpu_s is the processor time of the program and
// ffmpeg together, which tells how much a busy machine held them back.
//
// Each runs three times: on this virtual machine the same capture takes
// from 3 to 5 seconds depending on which processors its threads land on
// (frames cross from the show's thread to the writer's), so the median is
// the figure and the spread is part of it.
//
//   build/bench/bench_capture
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path Scratch(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    return fs::path(base && *base ? base : "/tmp") / ("afterimage-bench-" + std::to_string(getpid()) + "-" + name);
}

double last_cpu_seconds = 0;  // of the last RunShow: the program and its children

// Runs the program in data/ with `args`; the wall-clock seconds it took, or
// a negative number when it did not end as the show does (exit code 1, or
// 0 with its capture finished).
double RunShow(const std::vector<std::string>& args) {
    std::vector<std::string> all = {AFTERIMAGE_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(AFTERIMAGE_SOURCE_DIR) / "data");
    struct rusage before;
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int err = posix_spawn(&pid, AFTERIMAGE_EXE, &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (err == 0) waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    auto cpu = [](const struct rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    last_cpu_seconds = cpu(after) - cpu(before);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0 || !WIFEXITED(status) || (WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 0)) return -1.0;
    return seconds;
}

// The show's length in seconds, from a WAV of it at 44100 Hz.
double ShowSeconds() {
    static double seconds = 0;
    if (seconds > 0) return seconds;
    const fs::path wav = Scratch("length.wav");
    if (RunShow({"--sound=wav:" + wav.string(), "--video=none", "--clock=virtual", "--mode=5"}) > 0) {
        std::error_code ec;
        seconds = static_cast<double>(fs::file_size(wav, ec) - 44) / (44100.0 * 4);
        if (ec) seconds = 0;
    }
    fs::remove(wav);
    return seconds;
}

void Report(benchmark::State& state, const std::vector<std::string>& args, const std::vector<fs::path>& written) {
    const double show = ShowSeconds();
    for (auto _ : state) {
        const double wall = RunShow(args);
        if (wall <= 0 || show <= 0) {
            state.SkipWithError("the program did not end as the show does");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["realtime_factor"] = show / wall;
        std::error_code ec;
        uintmax_t bytes = 0;
        for (const fs::path& file : written) bytes += fs::file_size(file, ec);
        state.counters["MB_written"] = static_cast<double>(bytes) / 1e6;
        state.counters["cpu_s"] = last_cpu_seconds;
        for (const fs::path& file : written) fs::remove(file);
    }
    state.counters["show_s"] = show;
}

// Reference: composing the whole show with nothing shown or written.
void BM_ShowOnVirtualClock(benchmark::State& state) {
    Report(state, {"--sound=none", "--video=none", "--clock=virtual", "--mode=5"}, {});
}
BENCHMARK(BM_ShowOnVirtualClock)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

void BM_CaptureY4m(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const fs::path video = Scratch("show.y4m"), sound = Scratch("show.wav");
    Report(state, {"--capture=" + video.string(), "--capture-scale=" + std::to_string(scale), "--mode=5"},
           {video, sound});
}
BENCHMARK(BM_CaptureY4m)->Arg(2)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

void BM_CaptureY4mToNull(benchmark::State& state) {
    const fs::path video = Scratch("null.y4m"), sound = Scratch("null.wav");
    std::error_code ec;
    fs::create_symlink("/dev/null", video, ec);
    fs::create_symlink("/dev/null", sound, ec);
    Report(state, {"--capture=" + video.string(), "--mode=5"}, {});
    fs::remove(video);
    fs::remove(sound);
}
BENCHMARK(BM_CaptureY4mToNull)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

void BM_CaptureMkv(benchmark::State& state) {
    const fs::path video = Scratch("show.mkv");
    Report(state, {"--capture=" + video.string(), "--mode=5"}, {video});
}
BENCHMARK(BM_CaptureMkv)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace
