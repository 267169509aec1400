// The entry point of the SDL module (libafterimage-sdl.so): the SDL window,
// the SDL audio device and the list of SDL audio outputs.
#include "host/host.h"
#include "host/host_module.h"

namespace platform {

const ModuleHost* module_host = nullptr;

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ModuleBackends* afterimage_backend_module(
    const platform::ModuleHost* host) {
    static constexpr platform::ModuleBackends BACKENDS{.make_window = platform::MakeSdlWindow,
                                                       .make_audio_device = platform::MakeSdlAudioDevice,
                                                       .audio_device_names = platform::SdlAudioDeviceNames};
    if (!host || host->version != platform::BACKEND_MODULE_VERSION) return nullptr;
    platform::module_host = host;
    return &BACKENDS;
}
