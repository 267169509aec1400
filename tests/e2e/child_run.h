// Runs the built program with its standard streams on files, after a
// set-up step in the child process (close a descriptor, set a file size
// limit...), for the cases the pipe-based runner of harness.h cannot set up.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// Runs AFTERIMAGE_EXE with `args` in dir: standard input from a file holding
// `input`, standard output and error into files, then `in_child` (in the
// child, just before exec). Kills it after timeout_s seconds (exit_code -1).
inline Result RunInChild(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::string& input, const std::function<void()>& in_child, int timeout_s = 20) {
    scratch::WriteBytes(dir / "stdin.txt", std::vector<uint8_t>(input.begin(), input.end()));
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const char* files[3] = {"stdin.txt", "stdout.txt", "stderr.txt"};
        for (int fd = 0; fd < 3; ++fd) {
            const int opened = open(files[fd], fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(opened, fd);
            close(opened);
        }
        in_child();
        std::vector<std::string> copy = args;
        std::vector<char*> argv = {const_cast<char*>(AFTERIMAGE_EXE)};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(AFTERIMAGE_EXE, argv.data());
        _exit(127);
    }
    Result run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = ReadFile(dir / "stdout.txt");
    const auto err = ReadFile(dir / "stderr.txt");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

}  // namespace e2e
