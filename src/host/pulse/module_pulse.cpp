// The entry point of the PulseAudio module (libafterimage-pulse.so): the
// stream on a PulseAudio or PipeWire server.
#include "host/host.h"
#include "host/host_module.h"

namespace platform {

const ModuleHost* module_host = nullptr;

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ModuleBackends* afterimage_backend_module(
    const platform::ModuleHost* host) {
    static constexpr platform::ModuleBackends BACKENDS{.make_audio_device = platform::MakePulseAudioDevice};
    if (!host || host->version != platform::BACKEND_MODULE_VERSION) return nullptr;
    platform::module_host = host;
    return &BACKENDS;
}
