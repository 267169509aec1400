// The one way out of the process. Everything that ends the program -- the
// normal end, a refused file, a failed sound call, Ctrl+C -- calls Quit, which
// runs the registered shutdown hooks once (newest first: window, audio,
// terminal), flushes the console and exits with the given code.
//
// Tests and fuzzers switch Quit to throwing QuitRequest instead of exiting,
// so a refusal can be caught and its exit code checked in-process.
#pragma once

namespace platform {

struct QuitRequest {
    int code;
};

// Ends the process (or throws QuitRequest in throwing mode).
[[noreturn]] void Quit(int code);

// Registers a shutdown hook. Hooks run once, in reverse order of registration.
// A hook registered twice runs once.
void AtQuit(void (*hook)());

// The immediate way out, for a signal handler when the main thread cannot
// be reached (a second Ctrl+C, say): runs the at-once hooks, newest first,
// and ends the process with `code` without flushing or running the ordinary
// hooks. Async-signal-safe.
[[noreturn]] void QuitAtOnce(int code);

// Registers an at-once hook: an async-signal-safe function that leaves
// something in order for QuitAtOnce (the terminal, a file's header). A hook
// registered twice runs once. Register from the main thread only.
void AtQuitAtOnce(void (*hook)());

// From now on the show's own ways out (exit code 1) end with `code`
// instead: a capture whose file is finished sets 0. Hooks may call it.
void SetShowEndCode(int code);

// Throwing mode: Quit throws QuitRequest{code} after running the hooks and
// flushing, instead of ending the process. For tests and fuzzers.
void SetQuitThrows(bool throws);

}  // namespace platform
