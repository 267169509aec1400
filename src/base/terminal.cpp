// Raw terminal mode and signal routing.
#include "base/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/quit.h"

namespace platform {
namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// Signals the system or another program may send whose default would end
// the process on the spot (raw terminal, WAV header unwritten): they take
// the same way out, with a line saying which it was.
struct NamedSignal {
    int sig;
    const char* name;
    const char* meaning;
};
constexpr NamedSignal OTHER_ENDING_SIGNALS[] = {
    {SIGXFSZ, "SIGXFSZ", "the file size limit was reached"},
    {SIGXCPU, "SIGXCPU", "the processor time limit was reached"},
    {SIGUSR1, "SIGUSR1", "user signal 1"},
    {SIGUSR2, "SIGUSR2", "user signal 2"},
    {SIGALRM, "SIGALRM", "an alarm"},
    {SIGVTALRM, "SIGVTALRM", "a virtual timer"},
    {SIGPROF, "SIGPROF", "a profiling timer"},
};

// Signals the program's own calls raise, once a call: any number of them
// may come before the main thread looks, so they never count as the second
// signal that means the main thread is stuck.
bool RaisedByOwnCalls(int sig) { return sig == SIGPIPE || sig == SIGXFSZ; }

// Written on the main thread before the handlers are installed; read by
// the handlers.
struct termios saved_termios;
struct termios raw_termios;
std::atomic<bool> terminal_raw{false};

std::atomic<int> pending_signal{0};

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Async-signal-safe: tcsetattr is.
void RestoreTerminalAtOnce() {
    if (terminal_raw.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void RestoreTerminal() { RestoreTerminalAtOnce(); }

void OnEndingSignal(int sig) {
    if (RaisedByOwnCalls(sig)) {
        int none = 0;
        pending_signal.compare_exchange_strong(none, sig);
        return;
    }
    const int before = pending_signal.exchange(sig);
    if (before != 0 && !RaisedByOwnCalls(before)) QuitAtOnce(1);
}

// Ctrl+Z: the shell gets its terminal back as it lent it, then the process
// stops. SIGSTOP, not the default action of SIGTSTP, which the system drops
// in an orphaned process group.
void OnStop(int) {
    const int saved_errno = errno;
    if (terminal_raw.load() && InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    kill(getpid(), SIGSTOP);
    errno = saved_errno;
}

// Continued: raw mode again, unless the process now runs in the background
// (setting the terminal there would stop it again); it is set when it is
// brought to the foreground, which continues it once more.
void OnContinue(int) {
    const int saved_errno = errno;
    if (terminal_raw.load() && InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios);
    errno = saved_errno;
}

void Handle(int sig, void (*handler)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void TerminalInit() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        raw_termios = saved_termios;
        raw_termios.c_lflag &= ~(ICANON | ECHO);  // keep ISIG: Ctrl+C still signals
        raw_termios.c_iflag &= ~(ICRNL);
        raw_termios.c_cc[VMIN] = 1;
        raw_termios.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios) == 0) terminal_raw.store(true);
    }
    AtQuit(RestoreTerminal);
    AtQuitAtOnce(RestoreTerminalAtOnce);
    // No SA_RESTART for the ending signals: a blocking call returns, so the
    // main thread gets to see the signal.
    for (int sig : ENDING_SIGNALS) Handle(sig, OnEndingSignal, 0);
    for (const NamedSignal& other : OTHER_ENDING_SIGNALS) Handle(other.sig, OnEndingSignal, 0);
    Handle(SIGTSTP, OnStop, SA_RESTART);
    Handle(SIGCONT, OnContinue, SA_RESTART);
}

int PendingSignal() { return pending_signal.load(); }

void ReportSignal(int sig) {
    for (const NamedSignal& other : OTHER_ENDING_SIGNALS) {
        if (other.sig == sig) std::fprintf(stderr, "afterimage: ended by %s (%s)\n", other.name, other.meaning);
    }
}

void ResetSignals() { pending_signal.store(0); }

}  // namespace platform
