// The PC's keyboard: a BIOS-style buffer of key codes, fed by the terminal
// (standard input) and by the monitor window.
//
// Standard input is read one byte at a time without echo: from the terminal
// in raw mode, or as it comes when it is a pipe or a file, so a script can
// answer every prompt. The end of standard input is not a key.
#pragma once

#include <cstdint>

namespace platform {

constexpr int KEY_NONE = -1;     // ReadKey: no key can come any more
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_ENTER = 13;
constexpr int KEY_UP = 0x148;    // extended codes, as the BIOS gives them (0x100 + scan code)
constexpr int KEY_DOWN = 0x150;

// Puts a key into the buffer (from the window or a test). The buffer holds
// 32 keys; further keys are dropped, as the BIOS drops them.
void PushKey(int key);

// True when a key is waiting; the key stays in the buffer. Also services the
// console and the monitor window.
bool KeyWaiting();

// Takes the next key, waiting for one. Returns KEY_NONE when no key can come:
// standard input has ended and there is no window.
int ReadKey();

// Takes the next key if one comes within timeout_ms; KEY_NONE otherwise.
int ReadKeyTimeout(int timeout_ms);

// Starts reading standard input: puts a terminal into raw mode (no echo, no
// line editing) until Quit, and routes Ctrl+C and SIGTERM through Quit.
void KeyboardInit();

// Handles what is pending on the console and the window without waiting:
// bytes on standard input, window events, the monitor refresh, and a Ctrl+C
// or SIGTERM received since the last call (which quits with 1).
void ServicePlatform();

// Empties the buffer and forgets the state of standard input (for tests).
void ResetKeyboard();

// Tells the keyboard that the window has closed or opened, which decides
// whether ReadKey can still expect a key when standard input has ended.
void SetWindowKeySource(bool open);

}  // namespace platform
