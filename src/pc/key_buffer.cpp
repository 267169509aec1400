// Standard input as a key source.
#include "pc/key_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/quit.h"
#include "base/terminal.h"

namespace platform {
namespace {

bool stdin_ended = false;

}  // namespace

void PollStandardInput(int timeout_ms) {
    if (stdin_ended) return;
    struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    // Bytes are read while the buffer has room; the rest wait in the pipe or
    // the terminal.
    while (KeysBuffered() < KEY_BUFFER_SIZE) {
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

bool StandardInputEnded() { return stdin_ended; }

void QuitOnSignal() {
    if (const int sig = PendingSignal(); sig != 0) {
        ReportSignal(sig);
        Quit(1);
    }
}

void KeyboardInit() { TerminalInit(); }

void ResetKeyboard() {
    ClearKeys();
    stdin_ended = false;
    ResetSignals();
}

}  // namespace platform
