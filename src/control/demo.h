// Program start-up, loading and shutdown, and the program's use of the sound
// kit. Owns the module and play handles, the play-status copy, the frame
// clock, and the loaded backgrounds and overlays.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "capture/video_tags.h"
#include "control/show.h"
#include "images/picture.h"
#include "soundkit/soundkit.h"

namespace control {

constexpr uint32_t TIMER_RATE = 70000;  // milli-hertz: 70 ticks a second
constexpr int RESERVED_BLOCK_BYTES = 400000;

extern platform::KitModule* module_handle;
extern uint32_t play_handle;

// The program's copy of the play status; only ReadPlayStatus writes it and
// its loopCount is never used.
extern platform::PlayStatus play_status;

// 70 Hz tick counter: written only by TickCallback, read afresh by the show.
extern std::atomic<uint32_t> FrameTicks;
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Backgrounds 1 to 8 at index 0 to 7 and overlays 1 to 5 at index 0 to 4.
extern std::array<images::Picture*, BACKGROUND_COUNT> backgrounds;
extern std::array<images::Picture*, OVERLAY_COUNT> overlays;

// The tags of a captured video: title, artists, year and links from the
// banner and the credits.
platform::VideoTags VideoTagsOfShow();

void StartDemo();
void Precalc();
[[noreturn]] void EndDemo();
[[noreturn]] void KitFatal();
void ReadPlayStatus();
void TickCallback();
void SyncCallback(int32_t sync, uint32_t position, uint32_t row);

// Fresh state for tests: handles, status copy, clock, pictures.
void ResetDemo();

}  // namespace control
