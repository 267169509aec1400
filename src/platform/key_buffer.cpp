// Key buffer and standard input as a key source.
#include "platform/key_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/quit.h"
#include "platform/terminal.h"

namespace platform {
namespace {

constexpr int KEY_BUFFER_SIZE = 32;  // keys beyond this are dropped
std::array<int, KEY_BUFFER_SIZE> key_buffer{};
int key_head = 0;
int key_count = 0;

bool stdin_ended = false;
bool window_open = false;

}  // namespace

void PollStandardInput(int timeout_ms) {
    if (stdin_ended) return;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    while (key_count < KEY_BUFFER_SIZE) {
        int ready = poll(&pfd, 1, timeout_ms);
        if (ready <= 0) return;
        // A descriptor that is not open, or in error, is an input that has
        // ended: polling it again would only say the same at once.
        if (pfd.revents & (POLLNVAL | POLLERR)) {
            stdin_ended = true;
            return;
        }
        if (!(pfd.revents & (POLLIN | POLLHUP))) return;
        unsigned char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) return;  // a signal: the input goes on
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
    if (PendingSignal() != 0) Quit(1);
}

void PushKey(int key) {
    if (key_count >= KEY_BUFFER_SIZE) return;
    key_buffer[(key_head + key_count) % KEY_BUFFER_SIZE] = key;
    ++key_count;
}

void KeyboardInit() { TerminalInit(); }

void ResetKeyboard() {
    key_head = 0;
    key_count = 0;
    stdin_ended = false;
    ResetSignals();
}

void SetWindowKeySource(bool open) { window_open = open; }

bool WindowKeySource() { return window_open; }

}  // namespace platform
