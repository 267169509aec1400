// Backend modules: host backends that need a library only some runs use (SDL
// for a window or an audio device, libpulse for the PulseAudio output) live
// in a shared module of their own, loaded with dlopen the first time such a
// backend is chosen. The program
// itself does not link the library, so a run that never opens a window or a
// device (--help, --video=none, the capture, the data check) never loads it.
//
// A module exports one C entry point, BACKEND_MODULE_ENTRY, which takes the
// few calls its backends make back into the program (ModuleHost) and returns
// its Make functions (ModuleBackends), each null where the module has no
// backend of that kind. The modules are built from this source tree with the
// same compiler and flags as the program; the version number refuses one
// left over from another build.
//
// Adding a module: its backends and a unit with the entry point in a folder
// of host/ (as sdl/module_sdl.cpp, pulse/module_pulse.cpp), the line
// afterimage_backend_module(NAME LIBRARIES) in CMakeLists.txt, a
// BackendModule value with its file name in host_module.cpp, and the
// chooser (soundkit/backends.cpp, monitor.cpp) asking LoadBackendModule for
// it. What its backends need of the program goes into ModuleHost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace platform {

// Raised whenever ModuleHost or ModuleBackends change.
constexpr int BACKEND_MODULE_VERSION = 3;

// What a module's backends may call in the program (host/monitor.h,
// host/pause.h, pc/key_ring.h, base/quit.h): nothing of the program is linked into a
// module, and the link refuses a module that calls it directly.
struct ModuleHost {
    int version = BACKEND_MODULE_VERSION;
    bool (*decode_screen)(std::vector<uint32_t>& pixels, int& width, int& height) = nullptr;
    void (*save_screenshot)() = nullptr;
    uint64_t (*frames_read)() = nullptr;
    int64_t (*frame_read_ns)() = nullptr;
    void (*note_present)(int64_t at_ns) = nullptr;
    void (*toggle_pause)() = nullptr;
    void (*push_key)(int code) = nullptr;
    void (*set_window_key_source)(bool shown) = nullptr;
    void (*quit)(int code) = nullptr;  // does not return
};

// A module's Make functions (host.h), null where it has none.
struct ModuleBackends {
    int version = BACKEND_MODULE_VERSION;
    std::unique_ptr<MonitorOutput> (*make_window)(bool fullscreen, int scale, int pace) = nullptr;
    std::unique_ptr<AudioOutput> (*make_audio_device)(const std::string& name, int rate,
                                                      std::string& error) = nullptr;
    std::vector<std::string> (*audio_device_names)() = nullptr;
};

// The calls handed to every module: the key and quit calls are filled in
// here, the monitor's by MonitorOpen before it makes a window. A module keeps
// the address and reads each call when it makes it.
extern ModuleHost backend_module_host;

// Inside a module: the calls its entry point was given.
extern const ModuleHost* module_host;

// The entry point: null when `host` is of another version.
using BackendModuleEntry = const ModuleBackends* (*)(const ModuleHost* host);
#define BACKEND_MODULE_ENTRY "afterimage_backend_module"

enum class BackendModule {
    Sdl,    // libafterimage-sdl.so: the SDL window, audio device and device list
    Pulse,  // libafterimage-pulse.so: the PulseAudio output (make_audio_device only)
};

// The module, loaded on first use. Null when it cannot be loaded, with the
// reason in `error` ("cannot find libafterimage-sdl.so in ...", "cannot load
// PATH: ..."); later calls give the same answer. Main thread.
//
// It is loaded where it is first needed, not ahead on a thread: the first
// use (the window in MonitorOpen, the device list or the device in the
// sound kit's set-up and initialisation) comes within a millisecond of the
// options being known, before any loading whose messages could stay in
// place around it, and a thread started for it measured slower.
const ModuleBackends* LoadBackendModule(BackendModule module, std::string& error);

// Where modules are looked for, in order: the folder of the executable (a
// build tree), then the install folder relative to it. Tests whose
// executable lives elsewhere name the build folder here first.
void SetBackendModuleFolder(const std::string& folder);

}  // namespace platform
