// Where the PC's keys come from in the web build: the host's queue (node's
// standard input, byte by byte; in a browser, the page's key events, which
// the canvas monitor hands over). Ctrl+C, SIGTERM and SIGHUP
// under node quit with 1 at the next pump, as natively.
#include <emscripten.h>

#include <unistd.h>

#include <cstdio>

#include "base/quit.h"
#include "host/web/js_imports.h"
#include "host/web/web_host.h"
#include "pc/key_buffer.h"

namespace platform {
namespace {

bool started = false;

void StopInput() { ai_input_stop(); }

}  // namespace

void PollStandardInput(int timeout_ms) {
    WebClockCatchUp();
    if (timeout_ms > 0) {
        WebYield(timeout_ms);
    } else {
        WebYieldIfDue();
    }
    // In a browser the page's keys arrive through the monitor; node's
    // standard input is the host's queue.
    if (WebInBrowser()) return;
    // Keys are taken from the queue while the buffer has room.
    while (KeysBuffered() < KEY_BUFFER_SIZE) {
        const int byte = ai_key_take();
        if (byte < 0) return;
        PushKey(byte == '\n' ? KEY_ENTER : byte);
    }
}

// A page never runs out of key presses.
bool StandardInputEnded() { return !WebInBrowser() && ai_input_ended() != 0; }

void QuitOnSignal() {
    if (ai_signalled()) Quit(1);
}

void KeyboardInit() {
    // The page's console panel is a terminal: it gets each line as it is
    // written, as a terminal does.
    if (WebInBrowser() || isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!started) ai_input_start();
    started = true;
    AtQuit(StopInput);
}

void ResetKeyboard() { ClearKeys(); }

}  // namespace platform
