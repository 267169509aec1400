// Start-up from exec to the mode menu, as a user sees it: the program runs
// headless (--sound=none --video=none) in the data folder on a
// pseudo-terminal, so each line it prints arrives as it is printed, and the
// time each milestone line appears splits the start-up into its parts. Each
// is measured against a reference run alternately with it:
//   start-up to the menu against a small program that loads the same module
//   with libopenmpt and exits (bench/reference/module_load.cpp), the one
//   piece of start-up work that cannot go: target at most 1.5 times;
//   --help against a C++ program that only starts and exits, with the
//   standard library alone (bench/reference/empty.cpp): at most 2 times.
// Counters are medians over the runs, in milliseconds; cpu_ms is the
// processor time the program used (all its threads), which a busy machine
// does not stretch as it does the wall-clock parts.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The lines that end each part, in the order they are printed.
constexpr std::array<const char*, 6> MILESTONES = {
    "Initializing MIDAS",  // exec, dynamic loading, set-up, banners
    "Loading music",       // the sound kit started
    "Reading object 1",    // the module loaded, the tables built
    "Loading images",      // the meshes, the starfield, the frames
    "Select screen mode",  // the eight backgrounds and five titles decoded
    "0) Exit",             // the mode menu printed: start-up done
};
constexpr std::array<const char*, 6> PARTS = {"exec_to_banners", "kit_init",   "module_and_tables",
                                              "meshes",          "pictures",   "menu"};

// One start-up: the time from fork to each milestone, then the processor
// time used; empty on failure.
std::vector<double> StartOnce(const std::vector<const char*>& args) {
    int master = -1;
    const auto start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    if (pid == 0) {
        if (chdir(AFTERIMAGE_SOURCE_DIR "/data") != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(AFTERIMAGE_EXE));
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(AFTERIMAGE_EXE, argv.data());
        _exit(127);
    }
    std::vector<double> times;
    std::string text;
    size_t next = 0;
    char buffer[4096];
    while (next < MILESTONES.size()) {
        struct pollfd pfd = {master, POLLIN, 0};
        if (poll(&pfd, 1, 5000) <= 0) break;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        const auto now = Clock::now();
        while (next < MILESTONES.size() && text.find(MILESTONES[next]) != std::string::npos) {
            times.push_back(Ms(now - start));
            ++next;
        }
    }
    kill(pid, SIGKILL);
    struct rusage usage {};
    wait4(pid, nullptr, 0, &usage);
    close(master);
    if (times.size() != MILESTONES.size()) return {};
    const auto cpu = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    times.push_back(cpu(usage.ru_utime) + cpu(usage.ru_stime));
    return times;
}

void BM_StartupToModeMenu(benchmark::State& state) {
    std::vector<std::vector<double>> parts(PARTS.size());
    std::vector<double> totals, cpu;
    for (auto _ : state) {
        const std::vector<double> times = StartOnce({"--sound=none", "--video=none"});
        if (times.empty()) {
            state.SkipWithError("the program did not reach the mode menu");
            break;
        }
        for (size_t i = 0; i < PARTS.size(); ++i) parts[i].push_back(times[i] - (i ? times[i - 1] : 0.0));
        totals.push_back(times[PARTS.size() - 1]);
        cpu.push_back(times.back());
        state.SetIterationTime(totals.back() / 1000.0);
    }
    state.counters["total_median_ms"] = Median(totals);
    state.counters["cpu_ms"] = Median(cpu);
    for (size_t i = 0; i < PARTS.size(); ++i) state.counters[PARTS[i]] = Median(parts[i]);
}
BENCHMARK(BM_StartupToModeMenu)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// Exec to exit of `program args...` in `folder`, standard output on
// /dev/null: the wall-clock and the processor time, in milliseconds.
struct ExitTimes {
    double wall = 0.0;
    double cpu = 0.0;
};

ExitTimes RunToExit(const char* program, std::vector<const char*> args, const char* folder) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder) != 0) _exit(126);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        args.insert(args.begin(), program);
        args.push_back(nullptr);
        execv(program, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    struct rusage usage {};
    wait4(pid, nullptr, 0, &usage);
    const auto cpu = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return {Ms(Clock::now() - start), cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

// The reference of the start-up, run after each start-up.
void BM_StartupAgainstModuleLoad(benchmark::State& state) {
    std::vector<double> totals, references, cpu, reference_cpu;
    for (auto _ : state) {
        const std::vector<double> times = StartOnce({"--sound=none", "--video=none"});
        if (times.empty()) {
            state.SkipWithError("the program did not reach the mode menu");
            break;
        }
        const ExitTimes reference = RunToExit(REFERENCE_MODULE_EXE, {}, AFTERIMAGE_SOURCE_DIR "/data");
        totals.push_back(times[PARTS.size() - 1]);
        cpu.push_back(times.back());
        references.push_back(reference.wall);
        reference_cpu.push_back(reference.cpu);
        state.SetIterationTime(totals.back() / 1000.0);
    }
    state.counters["total_median_ms"] = Median(totals);
    state.counters["reference_ms"] = Median(references);
    state.counters["ratio"] = Median(totals) / Median(references);
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["reference_cpu_ms"] = Median(reference_cpu);
}
BENCHMARK(BM_StartupAgainstModuleLoad)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// --help, exec to exit, against the program that only starts and exits.
void BM_HelpAgainstEmptyProgram(benchmark::State& state) {
    std::vector<double> totals, references;
    for (auto _ : state) {
        const ExitTimes help = RunToExit(AFTERIMAGE_EXE, {"--help"}, "/");
        const ExitTimes reference = RunToExit(REFERENCE_EMPTY_EXE, {}, "/");
        totals.push_back(help.wall);
        references.push_back(reference.wall);
        state.SetIterationTime(help.wall / 1000.0);
    }
    state.counters["total_median_ms"] = Median(totals);
    state.counters["reference_ms"] = Median(references);
    state.counters["ratio"] = Median(totals) / Median(references);
}
BENCHMARK(BM_HelpAgainstEmptyProgram)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
