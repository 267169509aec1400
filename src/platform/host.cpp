// The choice of each host service's backend, made once at start-up from the
// options and the sound set-up.
#include "platform/host.h"

#include <cerrno>
#include <cstring>

#include "platform/kitsetup.h"
#include "platform/options.h"
#include "platform/soundkit.h"

namespace platform {

// In a build without SDL the video option has no effect: even a request for a window gets the
// headless monitor.
std::unique_ptr<MonitorOutput> ChooseMonitor() {
#ifndef AFTERIMAGE_NO_SDL
    if (options.video != VideoKind::None) {
        // Speed 35 on the real clock refreshes after every read; speed 0 or the virtual clock
        // falls back to 70 refreshes a second.
        const bool paced = options.clock == ClockKind::Real && options.speed != 0;
        return MakeSdlWindow(options.video == VideoKind::Fullscreen, options.scale, paced);
    }
#endif
    return MakeHeadlessMonitor();
}

std::unique_ptr<FrameClock> ChooseClock() {
    if (options.clock == ClockKind::Virtual) return MakeVirtualClock();
    return MakeRealTimeClock(options.speed);
}

// Null means failure; `code` is written only on those paths.
std::unique_ptr<AudioOutput> ChooseAudioOutput(const KitSetupChoice& choice, int& code, std::string& error) {
    std::unique_ptr<AudioSink> sink;
    // Made before the clock is looked at, so a WAV file is written in virtual time too. For other
    // outputs the sink stays null, which the renderers accept as no sound.
    if (choice.output == KitOutput::Wav) {
        sink = MakeWavSink(choice.target, choice.rate);
        if (!sink) {
            code = KIT_ERR_WAV;
            error = "cannot write " + choice.target + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    // With the virtual clock nothing is played live: no device is opened.
    if (options.clock == ClockKind::Virtual) return MakeTickRenderer(choice.rate, std::move(sink));
    if (choice.output == KitOutput::None || choice.output == KitOutput::Wav) {
        return MakeSilentRenderer(choice.rate, std::move(sink));
    }
#ifndef AFTERIMAGE_NO_SDL
    // An empty name selects the default output, so `target` counts only for KitOutput::Device.
    auto device = MakeSdlAudioDevice(choice.output == KitOutput::Device ? choice.target : "", choice.rate, error);
    if (!device) code = KIT_ERR_AUDIO;
    return device;
#else
    code = KIT_ERR_AUDIO;
    error = "this build has no audio device";
    return nullptr;
#endif
}

std::vector<std::string> AudioDeviceNames() {
#ifndef AFTERIMAGE_NO_SDL
    return SdlAudioDeviceNames();
#else
    return {};
#endif
}

}  // namespace platform
