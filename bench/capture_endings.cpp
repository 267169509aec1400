// How long each way of ending a capture takes, from the moment it is asked
// for to the program's exit: SIGINT, SIGTERM and a key during a healthy .mkv
// capture of the shipped show (the file is finished on the way out), and an
// ffmpeg that stops reading (the capture fails after the stall limit).
// Reference, in the same run: a key ending the show with no capture. Targets:
// under a second for a signal or a key, under ten seconds for a stalled
// ffmpeg.
//
//   build/bench/bench_capture_endings
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Scratch(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    return fs::path(base && *base ? base : "/tmp") / ("afterimage-bench-" + std::to_string(getpid()) + "-" + name);
}

enum class Ending { Key, Sigint, Sigterm, Stall };

struct Outcome {
    double seconds = -1;  // from the ending asked for to the exit
    int exit_code = -1;
};

// Runs the program in data/ with `args` and standard input on a pipe;
// once `ready` exists (or has grown past 200 kB), ends it as `how` says.
Outcome EndRun(const std::vector<std::string>& args, const fs::path& ready, Ending how,
               const std::vector<std::string>& env_extra = {}) {
    std::vector<std::string> all = {AFTERIMAGE_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& extra : env_extra) {
            replaced = replaced || std::string(*e).rfind(extra.substr(0, extra.find('=') + 1), 0) == 0;
        }
        if (!replaced) env_text.emplace_back(*e);
    }
    env_text.insert(env_text.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2];
    if (pipe(in) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(AFTERIMAGE_SOURCE_DIR) / "data");
    pid_t pid = -1;
    const int err = posix_spawn(&pid, AFTERIMAGE_EXE, &actions, nullptr, argv.data(), envp.data());
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    Outcome outcome;
    if (err != 0) {
        close(in[1]);
        return outcome;
    }
    // The mode menu's answer, for a run that asks for it (a capture takes
    // --mode: any byte would be a key).
    ssize_t ignored = 0;
    if (std::find(args.begin(), args.end(), "--mode=5") == args.end()) ignored = write(in[1], "5", 1);
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    int status = 0;
    auto ready_now = [&] {
        std::error_code ec;
        const auto size = fs::file_size(ready, ec);
        return !ec && (how == Ending::Stall || size > 200000);
    };
    while (!ready_now() && Clock::now() < give_up && waitpid(pid, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto asked = Clock::now();
    if (how == Ending::Key) ignored = write(in[1], "q", 1);
    if (how == Ending::Sigint) kill(pid, SIGINT);
    if (how == Ending::Sigterm) kill(pid, SIGTERM);
    (void)ignored;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(in[1]);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    close(in[1]);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

void Measure(benchmark::State& state, const std::vector<std::string>& args, const fs::path& ready, Ending how,
             int expected_exit, const std::vector<fs::path>& written, const std::vector<std::string>& env = {}) {
    signal(SIGPIPE, SIG_IGN);
    for (auto _ : state) {
        const Outcome o = EndRun(args, ready, how, env);
        for (const fs::path& file : written) fs::remove(file);
        if (o.seconds < 0 || o.exit_code != expected_exit) {
            state.SkipWithError(("ended with exit code " + std::to_string(o.exit_code)).c_str());
            break;
        }
        state.SetIterationTime(o.seconds);
    }
}

// Reference: a key ends the show, with nothing captured.
void BM_KeyEndsTheShow(benchmark::State& state) {
    const fs::path wav = Scratch("reference.wav");
    Measure(state, {"--sound=wav:" + wav.string(), "--video=none", "--clock=virtual", "--speed=70"}, wav, Ending::Key,
            1, {wav});
}
BENCHMARK(BM_KeyEndsTheShow)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_CaptureEndedBy(benchmark::State& state) {
    const Ending how = static_cast<Ending>(state.range(0));
    const fs::path video = Scratch("ending.mkv"), part = Scratch("ending.mkv.part");
    Measure(state, {"--capture=" + video.string(), "--capture-scale=1", "--mode=5"}, part, how, 0, {video, part});
}
BENCHMARK(BM_CaptureEndedBy)
    ->ArgName("how")  // 0 a key, 1 SIGINT, 2 SIGTERM
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// An ffmpeg that takes 2 MB and then stops reading: from then until the
// capture has failed and its ffmpeg is ended.
void BM_CaptureWithAStalledFfmpeg(benchmark::State& state) {
    const fs::path bin = Scratch("bin"), stopped = Scratch("stopped");
    fs::create_directories(bin);
    {
        std::ofstream fake(bin / "ffmpeg");
        fake << "#!/bin/sh\nfor last; do :; done\n: >\"$last\"\n/usr/bin/head -c 2000000 <&3 >/dev/null\n: >'"
             << stopped.string() << "'\nexec /usr/bin/sleep 600\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const fs::path video = Scratch("stalled.mkv");
    Measure(state, {"--capture=" + video.string(), "--capture-scale=1", "--mode=5"}, stopped, Ending::Stall, 3,
            {video, fs::path(video.string() + ".part"), stopped}, {"PATH=" + bin.string()});
    fs::remove_all(bin);
}
BENCHMARK(BM_CaptureWithAStalledFfmpeg)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace
