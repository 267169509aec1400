// Signal routing: the first ending signal is noted for the main thread, a
// second one ends the process at once through the at-once hooks, and the
// program's own SIGPIPEs never count as that second one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/quit.h"
#include "base/terminal.h"

namespace {

using namespace platform;

struct Outcome {
    bool exited_at_once;  // ended with 1 through the at-once hook
    int survived;         // else: the child's own code
};

// In a child process: installs the handlers, raises `signals` one after the
// other, and reports which signal is pending afterwards (as its exit code
// 10 + signal) unless one of them ended it at once.
Outcome Raise(std::initializer_list<int> signals) {
    const pid_t pid = fork();
    if (pid == 0) {
        TerminalInit();
        AtQuitAtOnce([] { _exit(100); });
        for (int sig : signals) raise(sig);
        _exit(10 + PendingSignal());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code == 100, code};
}

TEST(Signals, TheFirstIsNotedASecondEndsAtOnce) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        const Outcome one = Raise({sig});
        EXPECT_FALSE(one.exited_at_once) << strsignal(sig);
        EXPECT_EQ(one.survived, 10 + sig) << strsignal(sig);
    }
    for (int second : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_TRUE(Raise({SIGINT, second}).exited_at_once) << strsignal(second);
        EXPECT_TRUE(Raise({SIGQUIT, second}).exited_at_once) << strsignal(second);
    }
}

TEST(Signals, OurOwnBrokenPipesNeverEndAtOnce) {
    const Outcome pipes = Raise({SIGPIPE, SIGPIPE, SIGPIPE});
    EXPECT_FALSE(pipes.exited_at_once);
    EXPECT_EQ(pipes.survived, 10 + SIGPIPE);
    // After a broken pipe, a Ctrl+C is still the first signal from outside.
    const Outcome then_int = Raise({SIGPIPE, SIGINT, SIGPIPE});
    EXPECT_FALSE(then_int.exited_at_once);
    EXPECT_EQ(then_int.survived, 10 + SIGINT);
    EXPECT_TRUE(Raise({SIGPIPE, SIGINT, SIGTERM}).exited_at_once);
}

}  // namespace
