// Shutdown hooks and the single exit path.
#include "base/quit.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr int MAX_HOOKS = 16;  // more registrations than this are ignored
std::array<void (*)(), MAX_HOOKS> hooks{};
int hook_count = 0;
bool quit_throws = false;
int show_end_code = 1;
std::atomic<bool> quitting{false};

void RunHooks() {
    // Take each hook out of the table before running it, so that a hook that
    // itself ends up in Quit does not run twice.
    while (hook_count > 0) {
        void (*hook)() = hooks[--hook_count];
        if (hook) hook();
    }
}

// At-once hooks: read from signal handlers, so each slot is atomic and the
// count is raised only after the slot is filled.
std::array<std::atomic<void (*)()>, MAX_HOOKS> at_once_hooks{};
std::atomic<int> at_once_count{0};

}  // namespace

void AtQuitAtOnce(void (*hook)()) {
    const int count = at_once_count.load();
    for (int i = 0; i < count; ++i) {
        if (at_once_hooks[i].load() == hook) return;
    }
    if (count >= MAX_HOOKS) return;
    at_once_hooks[count].store(hook);
    at_once_count.store(count + 1);
}

void QuitAtOnce(int code) {
    for (int i = at_once_count.load() - 1; i >= 0; --i) {
        if (void (*hook)() = at_once_hooks[i].load()) hook();
    }
    _exit(code);
}

void AtQuit(void (*hook)()) {
    for (int i = 0; i < hook_count; ++i) {
        if (hooks[i] == hook) return;
    }
    if (hook_count < MAX_HOOKS) hooks[hook_count++] = hook;
}

void SetQuitThrows(bool throws) { quit_throws = throws; }

void SetShowEndCode(int code) { show_end_code = code; }

void Quit(int code) {
    RunHooks();
    if (code == 1) code = show_end_code;
    std::fflush(stdout);
    std::fflush(stderr);
    if (quit_throws) throw QuitRequest{code};
    if (quitting.exchange(true)) std::_Exit(code);
    // _Exit, not exit: the audio and clock threads are already stopped by the
    // hooks, and no static destructor needs to run after them.
    std::_Exit(code);
}

}  // namespace platform
