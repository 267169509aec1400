// Where the PC's keys come from: the terminal (standard input) and the
// monitor window, into the key buffer (key_ring.h). The terminal's raw mode
// and the signals are terminal.h's; waiting for a key is the keyboard's
// (keyboard.h), above the pump. The web build has its own sources of keys
// (web/web_keys.cpp) behind the same functions.
//
// Standard input is read one byte at a time without echo: from the terminal
// in raw mode, or as it comes when it is a pipe or a file, so a script can
// answer every prompt. The end of standard input is not a key.
#pragma once

#include "pc/key_ring.h"

namespace platform {

constexpr int KEY_NONE = -1;     // ReadKey: no key can come any more
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_ENTER = 13;
constexpr int KEY_UP = 0x148;    // extended codes, as the BIOS gives them (0x100 + scan code)
constexpr int KEY_DOWN = 0x150;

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

}  // namespace platform
