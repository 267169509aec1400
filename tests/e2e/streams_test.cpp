// End-to-end: the program started with standard input, output or error
// closed. Nothing it opens may take their place: the console text never
// lands in the WAV file, and a closed standard input is an input that has
// ended, not one that spins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/texts.h"
#include "e2e/wav_header.h"
#include "lib/s3m_writer.h"

namespace {

namespace fs = std::filesystem;

struct ClosedRun {
    int exit_code = -1;  // -1: killed after the time limit
    std::string out, err;
};

// Runs the program in dir with `input` on standard input (from a file) and
// its output in files, with descriptor `closed` closed instead.
ClosedRun RunWithClosed(const fs::path& dir, const std::vector<std::string>& args, const std::string& input, int closed,
                        int timeout_s = 20) {
    e2e::WriteFile(dir / "stdin.txt", std::vector<uint8_t>(input.begin(), input.end()));
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const char* files[3] = {"stdin.txt", "stdout.txt", "stderr.txt"};
        for (int fd = 0; fd < 3; ++fd) {
            const int opened = open(files[fd], fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(opened, fd);
            close(opened);
        }
        close(closed);
        std::vector<std::string> copy = args;
        std::vector<char*> argv = {const_cast<char*>(AFTERIMAGE_EXE)};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(AFTERIMAGE_EXE, argv.data());
        _exit(127);
    }
    ClosedRun run;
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
    const auto out = e2e::ReadFile(dir / "stdout.txt");
    const auto err = e2e::ReadFile(dir / "stderr.txt");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

// 30 orders of one row, each row 1/7 s: the show ends at read 291.
constexpr uint64_t SHOW_TICKS = 291;

TEST(ClosedStreams, NothingTheProgramOpensTakesTheirPlace) {
    struct Case {
        const char* what;
        int closed;
        bool plays;  // false: the menu sees the end of input and leaves
    };
    const Case cases[] = {
        {"standard input", 0, false},
        {"standard output", 1, true},
        {"standard error", 2, true},
    };
    for (const Case& c : cases) {
        auto dir = e2e::FreshDir("closed-stream");
        e2e::CopyShow(dir, {"ilmero.s3m"});
        ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(30, 1, 4, 70), (dir / "ilmero.s3m").string()));
        ClosedRun r = RunWithClosed(dir, {"--sound=wav:music.wav", "--video=none", "--clock=virtual"}, "5", c.closed);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "") << c.what;
        EXPECT_EQ(e2e::WavDataBytes(dir / "music.wav"), c.plays ? SHOW_TICKS * 630 * 4 : 0) << c.what;
        if (c.closed != 1) {
            EXPECT_EQ(r.out.rfind(e2e::BANNERS, 0), 0u) << c.what << ": the console text is on standard output";
        }
        if (c.closed == 0) {
            EXPECT_TRUE(r.out.ends_with("Exiting")) << c.what;
        }
        if (c.closed != 2) {
            EXPECT_EQ(r.err, "") << c.what;
        }
    }
}

TEST(ClosedStreams, AClosedStandardInputIsItsEndAtEveryPrompt) {
    // The sound set-up screen and the display-mode menu both take it as the
    // end of input, as they take an empty one.
    auto dir = e2e::FreshDir("closed-stdin");
    e2e::CopyShow(dir);
    ClosedRun setup = RunWithClosed(dir, {"--video=none"}, "", 0);
    EXPECT_EQ(setup.exit_code, 1);
    EXPECT_EQ(setup.out, "User exit!\n");
    ClosedRun menu = RunWithClosed(dir, {"--sound=none", "--video=none", "--clock=virtual"}, "", 0);
    EXPECT_EQ(menu.exit_code, 1);
    EXPECT_TRUE(menu.out.ends_with("Exiting")) << menu.out;
}

}  // namespace
