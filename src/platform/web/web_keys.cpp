// The PC's key buffer in the web build: key codes come from the host's
// queue (node's standard input, byte by byte; in a browser, the page's key
// events, which the canvas monitor hands over). Ctrl+C, SIGTERM and SIGHUP
// under node quit with 1 at the next pump, as natively.
#include <emscripten.h>

#include <unistd.h>

#include <array>
#include <cstdio>

#include "platform/key_buffer.h"
#include "platform/quit.h"
#include "platform/web/js_imports.h"
#include "platform/web/web_host.h"

namespace platform {
namespace {

constexpr int KEY_BUFFER_SIZE = 32;  // keys beyond this are dropped
std::array<int, KEY_BUFFER_SIZE> key_buffer{};
int key_head = 0;
int key_count = 0;
bool window_open = false;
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
    while (key_count < KEY_BUFFER_SIZE) {
        const int byte = ai_key_take();
        if (byte < 0) return;
        PushKey(byte == '\n' ? KEY_ENTER : byte);
    }
}

int TakeKey() {
    int key = key_buffer[key_head];
    key_head = (key_head + 1) % KEY_BUFFER_SIZE;
    --key_count;
    return key;
}

int KeysBuffered() { return key_count; }

// A page never runs out of key presses.
bool StandardInputEnded() { return !WebInBrowser() && ai_input_ended() != 0; }

void QuitOnSignal() {
    if (ai_signalled()) Quit(1);
}

void PushKey(int key) {
    if (key_count >= KEY_BUFFER_SIZE) return;
    key_buffer[(key_head + key_count) % KEY_BUFFER_SIZE] = key;
    ++key_count;
}

void KeyboardInit() {
    // The page's console panel is a terminal: it gets each line as it is
    // written, as a terminal does.
    if (WebInBrowser() || isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!started) ai_input_start();
    started = true;
    AtQuit(StopInput);
}

void ResetKeyboard() {
    key_head = 0;
    key_count = 0;
}

void SetWindowKeySource(bool open) { window_open = open; }

bool WindowKeySource() { return window_open; }

}  // namespace platform
