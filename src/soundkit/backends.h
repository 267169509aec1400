// The choice of the sound kit's host services (see host.h), the clock and
// the audio output, made once at start-up from the options and the sound
// set-up. (The monitor chooses its own, in MonitorOpen.)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "soundkit/kitsetup.h"

namespace platform {

// The clock the options ask for.
std::unique_ptr<FrameClock> ChooseClock();

// The output the set-up choice and the options ask for. On failure null,
// with the message in `error` and `file_failed` telling whether the WAV file
// (rather than the device) was the cause.
std::unique_ptr<AudioOutput> ChooseAudioOutput(const KitSetupChoice& choice, std::string& error, bool& file_failed);

// The audio outputs the set-up screen can offer by name.
std::vector<std::string> AudioDeviceNames();

// --sound=device:help: lists the audio outputs on standard output and quits
// with 0.
[[noreturn]] void ListAudioDevices();

}  // namespace platform
