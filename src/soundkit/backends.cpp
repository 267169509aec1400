// The choice of the sound kit's clock and audio output.
#include "soundkit/backends.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/options.h"
#include "base/quit.h"
#include "capture/capture.h"
#include "host/monitor.h"
#if !defined(AFTERIMAGE_NO_SDL) || !defined(AFTERIMAGE_NO_PULSE)
#include "host/host_module.h"
#endif
#include "soundkit/fast_forward.h"

namespace platform {
namespace {

#ifndef AFTERIMAGE_NO_SDL
// "the audio outputs are 'A', 'B'", for a device name that was not found.
std::string OutputsThereAre() {
    const std::vector<std::string> names = AudioDeviceNames();
    if (names.empty()) return "there are no audio outputs";
    std::string text = names.size() == 1 ? "the audio output is " : "the audio outputs are ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", '" : "'") + names[i] + "'";
    return text;
}
#endif

std::unique_ptr<FrameClock> ChooseClockBehindStart() {
    if (options.clock == ClockKind::Virtual) return MakeVirtualClock();
#ifdef AFTERIMAGE_WEB
    return MakeWebClock(options.speed);
#else
    return MakeRealTimeClock(options.speed);
#endif
}

// A device the music is played on live.
std::unique_ptr<AudioOutput> ChooseAudioDevice(const KitSetupChoice& choice, std::string& error) {
#ifdef AFTERIMAGE_WEB
    return MakeWebAudioOutput(choice.rate, error);
#endif
#ifndef AFTERIMAGE_NO_PULSE
    // A PulseAudio or PipeWire server reports its latency exactly; SDL is
    // for the rest (and for a device asked for by name). Without the module
    // it is as if no server answered.
    if (choice.output == KitOutput::Default) {
        std::string no_server;
        const ModuleBackends* pulse = LoadBackendModule(BackendModule::Pulse, no_server);
        if (pulse && pulse->make_audio_device) {
            if (auto device = pulse->make_audio_device("", choice.rate, no_server)) return device;
        }
    }
#endif
#ifndef AFTERIMAGE_NO_SDL
    const ModuleBackends* sdl = LoadBackendModule(BackendModule::Sdl, error);
    if (!sdl || !sdl->make_audio_device) return nullptr;
    auto device = sdl->make_audio_device(choice.output == KitOutput::Device ? choice.target : "", choice.rate, error);
    if (!device && choice.output == KitOutput::Device) error += "; " + OutputsThereAre();
    return device;
#else
    error = "this build has no audio device";
    return nullptr;
#endif
}

std::unique_ptr<AudioOutput> ChooseAudioOutputBehindStart(const KitSetupChoice& choice, std::string& error,
                                                          bool& file_failed) {
    file_failed = false;
    std::unique_ptr<AudioSink> sink;
    if (choice.output == KitOutput::Wav) {
        sink = MakeWavSink(choice.target, choice.rate);
        if (!sink) {
            file_failed = true;
            error = "cannot write " + choice.target + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    // A capture takes the sound into its file.
    if (!options.capture_path.empty()) return MakeCaptureOutput(choice.rate, std::move(sink));
    // With the virtual clock nothing is played live: no device is opened.
    if (options.clock == ClockKind::Virtual) return MakeTickRenderer(choice.rate, std::move(sink));
    if (choice.output == KitOutput::None || choice.output == KitOutput::Wav) {
        return MakeSilentRenderer(choice.rate, std::move(sink));
    }
    std::unique_ptr<AudioOutput> device = ChooseAudioDevice(choice, error);
    if (!device) return nullptr;
    // What the show sees is what is heard as its frame appears.
    return MakeDelayedOutput(std::move(device), static_cast<int64_t>(options.audio_latency_ms) * 1'000'000,
                             MonitorLeadNs);
}

}  // namespace

// With --start or --seek the chosen clock and output wait behind the fast-forward.
std::unique_ptr<FrameClock> ChooseClock() {
    auto clock = ChooseClockBehindStart();
    if (!options.start_given && !options.seek_given) return clock;
    if (options.seek_given) {
        ArmFastForwardToTick(options.seek_tick);
    } else {
        ArmFastForward(options.start_order);
    }
    return MakeFastForwardClock(std::move(clock));
}

std::unique_ptr<AudioOutput> ChooseAudioOutput(const KitSetupChoice& choice, std::string& error, bool& file_failed) {
    auto output = ChooseAudioOutputBehindStart(choice, error, file_failed);
    if (!output || (!options.start_given && !options.seek_given)) return output;
    return MakeFastForwardOutput(std::move(output));
}

// Without the SDL module there are none to name; choosing the default
// output then says why it cannot be opened.
std::vector<std::string> AudioDeviceNames() {
#ifndef AFTERIMAGE_NO_SDL
    std::string error;
    const ModuleBackends* sdl = LoadBackendModule(BackendModule::Sdl, error);
    if (sdl && sdl->audio_device_names) return sdl->audio_device_names();
    return {};
#else
    return {};
#endif
}

void ListAudioDevices() {
    const std::vector<std::string> names = AudioDeviceNames();
    if (names.empty()) {
        std::printf("No audio outputs were found.\n");
    } else {
        std::printf("Audio outputs (--sound=device:NAME):\n");
        for (const std::string& name : names) std::printf("  %s\n", name.c_str());
    }
    Quit(0);
}

}  // namespace platform
