// Runs the built program as a user would: in a folder of its own, with the
// given bytes on standard input (then end of input), and collects what it
// wrote and how it ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch.h"

namespace e2e {

struct Result {
    int exit_code = -1;  // -1 when killed by a signal or the time limit
    std::string out;
    std::string err;
};

// A fresh, empty folder under the test's temporary directory.
inline std::filesystem::path FreshDir(const std::string& name) {
    const std::filesystem::path dir = scratch::ProcessDir() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) { return scratch::ReadBytes(path); }

// Runs a shell command and returns what it printed on standard output.
inline std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) text.append(block, got);
    pclose(pipe);
    return text;
}

// Copies the shipped show (data/) into dir, leaving out the named files.
inline void CopyShow(const std::filesystem::path& dir, const std::vector<std::string>& except = {}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(AFTERIMAGE_SOURCE_DIR) / "data")) {
        const std::string name = entry.path().filename().string();
        bool skip = false;
        for (const auto& e : except) skip = skip || e == name;
        if (!skip && entry.is_regular_file()) {
            std::filesystem::copy_file(entry.path(), dir / name, std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// Runs `AFTERIMAGE_EXE args...` in dir with `input` on standard input.
// With `wait_for` given, standard input stays open after `input` until that
// file exists (a screenshot of a known tick, say); then `late_input` is
// written and standard input ends. Kills the program after timeout_s seconds.
// `exe` is the program run (the built one unless told).
inline Result RunWithLateInput(const std::filesystem::path& dir, const std::vector<std::string>& args,
                               const std::string& input, const std::filesystem::path& wait_for,
                               const std::string& late_input, int timeout_s = 60,
                               const std::vector<std::string>& extra_env = {},
                               const std::string& exe = AFTERIMAGE_EXE) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        unsetenv("AFTERIMAGE_DATA");  // the show is found as each test says
        for (const auto& e : extra_env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    auto send = [&](const std::string& bytes) {
        if (!bytes.empty()) {
            ssize_t ignored = write(in_pipe[1], bytes.data(), bytes.size());
            (void)ignored;
        }
    };
    send(input);
    bool input_open = !wait_for.empty();
    if (!input_open) close(in_pipe[1]);

    Result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    bool killed = false;
    while (open_fds > 0) {
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (input_open && std::filesystem::exists(wait_for)) {
            send(late_input);
            close(in_pipe[1]);
            input_open = false;
        }
        if (poll(fds, 2, input_open ? 1 : 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    if (input_open) close(in_pipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs `AFTERIMAGE_EXE args...` in dir with `input` on standard input, then
// its end.
inline Result Run(const std::filesystem::path& dir, const std::vector<std::string>& args, const std::string& input = "",
                  int timeout_s = 60, const std::vector<std::string>& extra_env = {}) {
    return RunWithLateInput(dir, args, input, {}, "", timeout_s, extra_env);
}

// Runs another program (an installed copy, the data check) the same way.
inline Result RunProgram(const std::string& exe, const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_env = {}, int timeout_s = 60) {
    return RunWithLateInput(dir, args, "", {}, "", timeout_s, extra_env, exe);
}

}  // namespace e2e
