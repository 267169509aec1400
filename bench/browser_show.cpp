// The whole show in the browser edition under node against the native
// program of the same checkout, in the same run: both on the virtual clock
// with no sound and no window, the mode menu answered with 5 (320x200, 32
// bits), run in turn. Counters: each one's processor time for the show (the
// child's user plus system time, which a busy machine does not stretch as
// it does the wall clock), medians over the runs, and node's over native's.
// Needs the node program of scripts/web.sh (build-web/node/afterimage.js);
// the benchmark is skipped without it, or without node.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string NODE_PROGRAM = std::string(AFTERIMAGE_SOURCE_DIR) + "/build-web/node/afterimage.js";

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs argv in the data folder with "5" on standard input and the output
// thrown away; the child's processor time in seconds, or -1 when it could
// not run or did not end as the show ends (exit code 1).
double RunShow(const std::vector<std::string>& args) {
    int in[2];
    if (pipe(in) != 0) return -1.0;
    const pid_t pid = fork();
    if (pid < 0) return -1.0;
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(AFTERIMAGE_SOURCE_DIR "/data") != 0) _exit(126);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    const bool written = write(in[1], "5", 1) == 1;
    close(in[1]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !written) return -1.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) return -1.0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ShowNodeAgainstNative(benchmark::State& state) {
    if (access(NODE_PROGRAM.c_str(), R_OK) != 0) {
        state.SkipWithError("no node program: run scripts/web.sh first");
        return;
    }
    const std::vector<std::string> show = {"--clock=virtual", "--video=none", "--sound=none"};
    std::vector<std::string> native = {AFTERIMAGE_EXE};
    std::vector<std::string> node = {"node", NODE_PROGRAM};
    native.insert(native.end(), show.begin(), show.end());
    node.insert(node.end(), show.begin(), show.end());
    std::vector<double> native_s, node_s;
    for (auto _ : state) {
        const double a = RunShow(native);
        const double b = RunShow(node);
        if (a < 0.0 || b < 0.0) {
            state.SkipWithError("a show did not run to its end");
            return;
        }
        native_s.push_back(a);
        node_s.push_back(b);
    }
    state.counters["native_s"] = Median(native_s);
    state.counters["node_s"] = Median(node_s);
    state.counters["node_over_native"] = Median(node_s) / Median(native_s);
}
BENCHMARK(BM_ShowNodeAgainstNative)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
