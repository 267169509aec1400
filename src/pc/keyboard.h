// The PC's keyboard as the program reads it: whether a key is waiting, and
// waiting for one. Every look at the keyboard also runs the pump (pump.h),
// so the console and the monitor window are serviced while the program
// polls or waits. The buffer itself is key_buffer.h.
#pragma once

#include "pc/key_buffer.h"
#include "pc/pump.h"

namespace platform {

// True when a key is waiting; the key stays in the buffer. Also services the
// console and the monitor window.
bool KeyWaiting();

// Takes the next key, waiting for one. Returns KEY_NONE when no key can come:
// standard input has ended and there is no window.
int ReadKey();

// Takes the next key if one comes within timeout_ms; KEY_NONE otherwise.
int ReadKeyTimeout(int timeout_ms);

}  // namespace platform
