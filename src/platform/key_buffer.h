// The PC's key buffer: a BIOS-style buffer of key codes, fed by the terminal
// (standard input) and by the monitor window. The terminal's raw mode and
// the signals are terminal.h's; waiting for a key is the keyboard's
// (keyboard.h), above the pump.
//
// Standard input is read one byte at a time without echo: from the terminal
// in raw mode, or as it comes when it is a pipe or a file, so a script can
// answer every prompt. The end of standard input is not a key.
#pragma once

namespace platform {

constexpr int KEY_NONE = -1;     // ReadKey: no key can come any more
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_ENTER = 13;
constexpr int KEY_UP = 0x148;    // extended codes, as the BIOS gives them (0x100 + scan code)
constexpr int KEY_DOWN = 0x150;

// Puts a key into the buffer (from the window or a test). The buffer holds
// 32 keys; further keys are dropped, as the BIOS drops them.
void PushKey(int key);

// Keys in the buffer.
int KeysBuffered();

// Takes the oldest key; the buffer must not be empty.
int TakeKey();

// Reads what standard input has into the buffer, waiting up to timeout_ms
// for the first byte (0: not at all).
void PollStandardInput(int timeout_ms);

// True once standard input has ended.
bool StandardInputEnded();

// Quits with 1 if an ending signal (Ctrl+C, SIGTERM... see terminal.h) has
// been received.
void QuitOnSignal();

// Starts reading standard input: puts a terminal into raw mode (no echo, no
// line editing) until Quit, and routes the ending signals through Quit
// (terminal.h).
void KeyboardInit();

// Empties the buffer and forgets the state of standard input (for tests).
void ResetKeyboard();

// Tells the keyboard that the window has closed or opened, which decides
// whether ReadKey can still expect a key when standard input has ended.
void SetWindowKeySource(bool open);
bool WindowKeySource();

}  // namespace platform
