// Key buffer, raw terminal and signal routing.
#include "platform/key_buffer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

#include "platform/quit.h"

namespace platform {
namespace {

constexpr int KEY_BUFFER_SIZE = 32;  // keys beyond this are dropped
std::array<int, KEY_BUFFER_SIZE> key_buffer{};
int key_head = 0;
int key_count = 0;

bool stdin_ended = false;
bool window_open = false;

bool terminal_raw = false;
struct termios saved_termios;

volatile std::sig_atomic_t pending_signal = 0;

void RestoreTerminal() {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        terminal_raw = false;
    }
}

void OnSignal(int sig) {
    if (pending_signal != 0) {
        // A second signal while the first is still waiting to be seen: the
        // main thread is stuck, so put the terminal back and leave at once.
        if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        _exit(1);
    }
    pending_signal = sig;
}

}  // namespace

void PollStandardInput(int timeout_ms) {
    if (stdin_ended) return;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    while (key_count < KEY_BUFFER_SIZE) {
        int ready = poll(&pfd, 1, timeout_ms);
        if (ready <= 0) return;
        if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return;
        unsigned char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got <= 0) {
            stdin_ended = true;
            return;
        }
        PushKey(byte == '\n' ? KEY_ENTER : byte);
        timeout_ms = 0;
    }
}

int TakeKey() {
    int key = key_buffer[key_head];
    key_head = (key_head + 1) % KEY_BUFFER_SIZE;
    --key_count;
    return key;
}

int KeysBuffered() { return key_count; }

bool StandardInputEnded() { return stdin_ended; }

void QuitOnSignal() {
    if (pending_signal != 0) Quit(1);
}

void PushKey(int key) {
    if (key_count >= KEY_BUFFER_SIZE) return;
    key_buffer[(key_head + key_count) % KEY_BUFFER_SIZE] = key;
    ++key_count;
}

void KeyboardInit() {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        struct termios raw = saved_termios;
        raw.c_lflag &= ~(ICANON | ECHO);  // keep ISIG: Ctrl+C still signals
        raw.c_iflag &= ~(ICRNL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal_raw = true;
    }
    AtQuit(RestoreTerminal);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void ResetKeyboard() {
    key_head = 0;
    key_count = 0;
    stdin_ended = false;
    pending_signal = 0;
}

void SetWindowKeySource(bool open) { window_open = open; }

bool WindowKeySource() { return window_open; }

}  // namespace platform
