// The key buffer's ring.
#include "pc/key_ring.h"

#include <array>

namespace platform {
namespace {

// Queues key codes first in, first out: the oldest sits at key_head and the next free slot is
// (key_head + key_count) % KEY_BUFFER_SIZE, so head 30 with 5 keys waiting writes slot 3.
std::array<int, KEY_BUFFER_SIZE> key_buffer{};
int key_head = 0;
int key_count = 0;

bool window_open = false;

}  // namespace

void PushKey(int key) {
    if (key_count >= KEY_BUFFER_SIZE) return;
    key_buffer[(key_head + key_count) % KEY_BUFFER_SIZE] = key;
    ++key_count;
}

int KeysBuffered() { return key_count; }

int TakeKey() {
    int key = key_buffer[key_head];
    key_head = (key_head + 1) % KEY_BUFFER_SIZE;
    --key_count;
    return key;
}

void ClearKeys() {
    key_head = 0;
    key_count = 0;
}

void SetWindowKeySource(bool open) { window_open = open; }

bool WindowKeySource() { return window_open; }

}  // namespace platform
