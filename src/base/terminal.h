// The console's terminal and the signals that end or pause the program.
//
// When standard input is a terminal it is put into raw mode (no echo, no
// line editing; Ctrl+C, Ctrl+\ and Ctrl+Z still signal) until Quit.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE are noted, and the main
// thread quits with 1 through the ordinary way out at its next look at the
// console (see PendingSignal). A second one before that means the main
// thread is stuck: the process ends at once with 1 through QuitAtOnce, which
// puts the terminal back and finishes the WAV file. SIGPIPE never counts as
// the second: the program's own writes to a closed pipe raise it, however
// many there are before the main thread looks.
//
// SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM and SIGPROF end it
// the same way, with a line on standard error naming the signal (see
// ReportSignal); SIGXFSZ, like SIGPIPE, never counts as the second. The
// program's own faults (SIGSEGV, SIGABRT and the like) keep their default.
//
// SIGTSTP (Ctrl+Z) puts the terminal back before the process stops; SIGCONT
// sets raw mode again if the process is continued in the foreground.
#pragma once

namespace platform {

// Sets up the terminal and the signal handlers; registers the terminal's
// restore with Quit and QuitAtOnce. Call once, before any thread starts.
void TerminalInit();

// The ending signal received and not yet acted on, or 0.
int PendingSignal();

// The line for an ending signal nobody at the terminal sends (SIGUSR1...),
// on standard error; nothing for the others (Ctrl+C needs no words).
void ReportSignal(int sig);

// Forgets a noted signal (for tests).
void ResetSignals();

}  // namespace platform
