// The sound kit: interactive sound set-up, S3M module playback on libopenmpt
// through an audio output (a device, silence, or a WAV file), the play status
// of what is audible now, and the 70 Hz frame clock (see host.h for the
// outputs and the clocks).
//
// Operations return non-zero on success and 0 on failure, after which
// KitLastError gives the code and KitErrorText the message.
//
// The folder: this unit, the set-up screen (kitsetup.h), the --start gate
// (fast_forward.h) and the choice of clock and audio output (backends.h).
#pragma once

#include <cstdint>

namespace platform {

// What the kit reports of the music now audible.
struct PlayStatus {
    uint32_t position = 0;   // index in the order list
    uint32_t pattern = 0;    // pattern playing
    uint32_t row = 0;        // row in that pattern
    int32_t syncInfo = -1;   // value of the last Zxx sync command, -1 before the first
    uint32_t loopCount = 0;  // times the song has wrapped
};

struct KitModule;  // a loaded module

using KitCallback = void (*)();
using KitSyncCallback = void (*)(int32_t sync, uint32_t position, uint32_t row);

enum KitError : int {
    KIT_OK = 0,
    KIT_ERR_NOT_STARTED,
    KIT_ERR_AUDIO,        // the output could not be opened
    KIT_ERR_FILE,         // the module file could not be read
    KIT_ERR_MODULE,       // the file is not a module the player takes
    KIT_ERR_HANDLE,       // a bad play or module handle
    KIT_ERR_STATE,        // a call out of order
    KIT_ERR_WAV,          // the WAV file could not be written
};

void KitStartup();
int KitConfig();
int KitLastError();
const char* KitErrorText(int code);
uint32_t KitRefreshRate();
int KitInit();
KitModule* KitLoadModule(const char* file_name);
int KitSetTimerCallbacks(uint32_t rate_millihertz, int display_sync, KitCallback pre_vr,
                         KitCallback imm_vr, KitCallback in_vr);
uint32_t KitPlayModule(KitModule* module, int loop);
int KitSetSyncCallback(uint32_t play_handle, KitSyncCallback callback);
int KitGetPlayStatus(uint32_t play_handle, PlayStatus* status);
int KitStopModule(uint32_t play_handle);
int KitFreeModule(KitModule* module);
int KitRemoveTimerCallbacks();
int KitClose();

// Timer ticks delivered since KitSetTimerCallbacks.
uint32_t KitClockTicks();

// Seconds from the start of the song to the start of `order`, worked out on
// a copy so playback is not disturbed; negative when not known.
double KitOrderTime(KitModule* module, uint32_t order);

// The order and row the last play-status read reported.
void KitReportedPosition(uint32_t& order, uint32_t& row);

// The clock tick the latest play-status read saw (0 before the first): the
// frame composed after that read belongs to this tick.
uint32_t KitStatusTick();

}  // namespace platform
