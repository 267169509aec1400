// The PC's key buffer itself: a BIOS-style ring of 32 key codes, filled by
// whatever the keys come from (standard input, the window, the page, a test)
// and emptied by the keyboard (keyboard.h). Where the keys come from is
// key_buffer.h's.
#pragma once

namespace platform {

constexpr int KEY_BUFFER_SIZE = 32;

// Puts a key into the buffer. The buffer holds KEY_BUFFER_SIZE keys; further
// keys are dropped, as the BIOS drops them.
void PushKey(int key);

// Keys in the buffer.
int KeysBuffered();

// Takes the oldest key; the buffer must not be empty.
int TakeKey();

// Empties the buffer.
void ClearKeys();

// Tells the keyboard that the window has closed or opened, which decides
// whether ReadKey can still expect a key when standard input has ended.
void SetWindowKeySource(bool open);
bool WindowKeySource();

}  // namespace platform
