// End-to-end: on a terminal, keys are read raw and without echo, and the
// terminal is put back however the program ends -- a key, Ctrl+C, SIGTERM.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "lib/s3m_writer.h"

namespace {

struct TerminalRun {
    int exit_code = -1;
    std::string screen;
    bool raw_while_running = false;
    bool restored = false;
};

// Runs the program on a new terminal, waits until the show is running, then
// does `action` to it and collects how it ended.
TerminalRun RunOnTerminal(const std::filesystem::path& dir, char key, int sig) {
    TerminalRun run;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Without VBE the program goes straight to the grey VGA mode: no menu.
        execl(AFTERIMAGE_EXE, AFTERIMAGE_EXE, "--sound=none", "--video=none", "--vbe=none", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto read_some = [&](int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        struct timeval tv = {0, ms * 1000};
        if (select(master + 1, &set, nullptr, nullptr, &tv) > 0) {
            char buf[4096];
            ssize_t got = read(master, buf, sizeof buf);
            if (got > 0) run.screen.append(buf, static_cast<size_t>(got));
            return got > 0;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run.screen.find("using 320x200/256 grayscale VGA") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (!read_some(50)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct termios t;
    if (tcgetattr(master, &t) == 0) run.raw_while_running = !(t.c_lflag & ECHO) && !(t.c_lflag & ICANON);
    if (sig != 0) kill(pid, sig);
    else {
        ssize_t ignored = write(master, &key, 1);
        (void)ignored;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) read_some(20);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    while (read_some(10) && run.screen.size() < (1 << 20)) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        struct timeval tv = {0, 0};
        if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) break;
    }
    if (tcgetattr(master, &t) == 0) run.restored = (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(master);
    return run;
}

TEST(Terminal, TheTerminalIsPutBackOnEveryWayOut) {
    auto dir = e2e::FreshDir("terminal");
    e2e::CopyShow(dir);
    // A long module, so the show is still running when the test acts.
    ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(40, 64), (dir / "ilmero.s3m").string()));
    struct Case {
        const char* what;
        char key;
        int sig;
        bool credits;
    };
    const Case cases[] = {
        {"a key", 'q', 0, true},
        {"Ctrl+C", '\x03', 0, false},
        {"SIGTERM", 0, SIGTERM, false},
    };
    for (const Case& c : cases) {
        TerminalRun run = RunOnTerminal(dir, c.key, c.sig);
        EXPECT_TRUE(run.raw_while_running) << c.what;
        EXPECT_TRUE(run.restored) << c.what;
        EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.screen;
        EXPECT_EQ(run.screen.find("Credits:") != std::string::npos, c.credits) << c.what;
        EXPECT_EQ(run.screen.find('q'), std::string::npos) << "keys are not echoed";
    }
}

}  // namespace
