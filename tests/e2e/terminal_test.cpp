// End-to-end: on a terminal, keys are read raw and without echo, and the
// terminal is put back however the program ends -- a key, Ctrl+C, Ctrl+\,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, the signals of limits and timers
// (SIGXFSZ, SIGXCPU, SIGALRM...) and SIGUSR1, two signals at once, standard output
// into a pipe that closes -- with the WAV file's header matching its data.
// Ctrl+Z gives the terminal back while the program is stopped.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/wav_header.h"
#include "lib/s3m_writer.h"

namespace {

struct TerminalRun {
    int exit_code = -1;
    std::string screen;
    bool raw_while_running = false;
    bool restored = false;
};

// The program on a new terminal, writing its music to music.wav in dir.
class OnTerminal {
public:
    // With stdout_to_closed_pipe, standard output goes into a pipe whose
    // reading end is closed at once (like `| head -c 0`).
    OnTerminal(const std::filesystem::path& dir, bool stdout_to_closed_pipe = false) {
        int out_pipe[2] = {-1, -1};
        if (stdout_to_closed_pipe && pipe(out_pipe) != 0) return;
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (stdout_to_closed_pipe) {
                dup2(out_pipe[1], STDOUT_FILENO);
                close(out_pipe[0]);
                close(out_pipe[1]);
            }
            // Without VBE the program goes straight to the grey VGA mode: no menu.
            execl(AFTERIMAGE_EXE, AFTERIMAGE_EXE, "--sound=wav:music.wav", "--video=none", "--vbe=none",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (stdout_to_closed_pipe) {
            close(out_pipe[0]);
            close(out_pipe[1]);
        }
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    }
    ~OnTerminal() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Reads what the terminal shows for up to ms; false at its end.
    bool ReadSome(int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master_, &set);
        struct timeval tv = {0, ms * 1000};
        if (select(master_ + 1, &set, nullptr, nullptr, &tv) > 0) {
            char buf[4096];
            ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) run.screen.append(buf, static_cast<size_t>(got));
            return got > 0;
        }
        return true;
    }

    // Waits until the show is running (the mode is set), and long enough
    // that some of the music has reached the WAV file.
    void WaitForShow() {
        while (run.screen.find("using 320x200/256 grayscale VGA") == std::string::npos && !TimeUp()) {
            if (!ReadSome(50)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        run.raw_while_running = Raw();
    }

    void Type(const std::string& keys) {
        ssize_t ignored = write(master_, keys.data(), keys.size());
        (void)ignored;
    }
    void Send(int sig) { kill(pid_, sig); }

    // Waits until the program has stopped (true) or ended.
    bool WaitForStop() {
        int status = 0;
        while (!TimeUp()) {
            const pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
            if (got == pid_) return WIFSTOPPED(status);
            ReadSome(20);
        }
        return false;
    }

    // Waits for the end, reads what is left on the terminal, and fills in
    // the exit code and whether the terminal was put back.
    TerminalRun Finish() {
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0 && !TimeUp()) ReadSome(20);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        while (ReadSome(10) && run.screen.size() < (1 << 20)) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(master_, &set);
            struct timeval tv = {0, 0};
            if (select(master_ + 1, &set, nullptr, nullptr, &tv) <= 0) break;
        }
        run.restored = Cooked();
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    bool Raw() const {
        struct termios t;
        return tcgetattr(master_, &t) == 0 && !(t.c_lflag & ECHO) && !(t.c_lflag & ICANON);
    }
    bool Cooked() const {
        struct termios t;
        return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
    }

    TerminalRun run;

private:
    bool TimeUp() const { return std::chrono::steady_clock::now() > deadline_; }

    int master_ = -1;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point deadline_;
};

std::filesystem::path LongShow(const std::string& name) {
    auto dir = e2e::FreshDir(name);
    e2e::CopyShow(dir);
    // A long module, so the show is still running when the test acts.
    EXPECT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(40, 64), (dir / "ilmero.s3m").string()));
    return dir;
}

TEST(Terminal, TheTerminalIsPutBackOnEveryWayOut) {
    auto dir = LongShow("terminal");
    struct Case {
        const char* what;
        std::string keys;
        std::vector<int> signals;  // sent one right after the other
        bool credits;
        std::string said = "";  // a line it prints
    };
    const Case cases[] = {
        {"a key", "q", {}, true},
        {"Ctrl+C", "\x03", {}, false},
        {"Ctrl+\\", "\x1c", {}, false},
        {"SIGTERM", "", {SIGTERM}, false},
        {"SIGHUP", "", {SIGHUP}, false},
        {"SIGQUIT", "", {SIGQUIT}, false},
        {"SIGPIPE", "", {SIGPIPE}, false},
        {"two SIGINTs at once", "", {SIGINT, SIGINT}, false},
        {"SIGQUIT and SIGTERM at once", "", {SIGQUIT, SIGTERM}, false},
        {"SIGUSR1", "", {SIGUSR1}, false, "afterimage: ended by SIGUSR1 (user signal 1)"},
        {"SIGUSR2", "", {SIGUSR2}, false, "afterimage: ended by SIGUSR2 (user signal 2)"},
        {"SIGALRM", "", {SIGALRM}, false, "afterimage: ended by SIGALRM (an alarm)"},
        {"SIGVTALRM", "", {SIGVTALRM}, false, "afterimage: ended by SIGVTALRM (a virtual timer)"},
        {"SIGPROF", "", {SIGPROF}, false, "afterimage: ended by SIGPROF (a profiling timer)"},
        {"SIGXCPU", "", {SIGXCPU}, false, "afterimage: ended by SIGXCPU (the processor time limit was reached)"},
        {"SIGXFSZ", "", {SIGXFSZ}, false, "afterimage: ended by SIGXFSZ (the file size limit was reached)"},
        {"two SIGXFSZ", "", {SIGXFSZ, SIGXFSZ}, false, "afterimage: ended by SIGXFSZ"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "music.wav");
        OnTerminal program(dir);
        program.WaitForShow();
        program.Type(c.keys);
        for (int sig : c.signals) program.Send(sig);
        TerminalRun run = program.Finish();
        EXPECT_TRUE(run.raw_while_running) << c.what;
        EXPECT_TRUE(run.restored) << c.what;
        EXPECT_EQ(run.exit_code, 1) << c.what << "\n" << run.screen;
        EXPECT_EQ(run.screen.find("Credits:") != std::string::npos, c.credits) << c.what;
        EXPECT_NE(run.screen.find(c.said), std::string::npos) << c.what << "\n" << run.screen;
        EXPECT_EQ(run.screen.find('q'), std::string::npos) << "keys are not echoed";
        EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "") << c.what;
        EXPECT_GT(e2e::WavDataBytes(dir / "music.wav"), 0u) << c.what;
    }
}

TEST(Terminal, StandardOutputIntoAClosedPipeEndsTheProgramThroughTheWayOut) {
    auto dir = LongShow("terminal-pipe");
    OnTerminal program(dir, /*stdout_to_closed_pipe=*/true);
    TerminalRun run = program.Finish();
    EXPECT_EQ(run.exit_code, 1) << run.screen;
    EXPECT_TRUE(run.restored);
    EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "");
}

TEST(Terminal, CtrlZGivesTheTerminalBackUntilTheProgramContinues) {
    auto dir = LongShow("terminal-stop");
    for (const std::string how : {"Ctrl+Z", "SIGTSTP"}) {
        std::filesystem::remove(dir / "music.wav");
        OnTerminal program(dir);
        program.WaitForShow();
        if (how == "Ctrl+Z") program.Type("\x1a");
        else program.Send(SIGTSTP);
        ASSERT_TRUE(program.WaitForStop()) << how;
        EXPECT_TRUE(program.Cooked()) << how << ": the terminal is put back while stopped";
        program.Send(SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(program.Raw()) << how << ": raw again once continued";
        program.Type("q");
        TerminalRun run = program.Finish();
        EXPECT_EQ(run.exit_code, 1) << how << "\n" << run.screen;
        EXPECT_NE(run.screen.find("Credits:"), std::string::npos) << how << ": the show went on";
        EXPECT_TRUE(run.restored) << how;
        EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "") << how;
    }
}

}  // namespace
