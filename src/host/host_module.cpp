// Finding and loading the backend modules (see host_module.h).
#include "host/host_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>

#include "pc/key_ring.h"
#include "base/quit.h"

// The install folder of the modules, relative to the executable's.
#ifndef AFTERIMAGE_MODULE_DIR
#define AFTERIMAGE_MODULE_DIR "../lib/afterimage"
#endif

namespace platform {

// Handed to modules by address, so it has static storage and is not const: a call filled in after
// a module was loaded still reaches it. Members not named here keep their defaults, the version
// among them.
ModuleHost backend_module_host{.push_key = PushKey, .set_window_key_source = SetWindowKeySource, .quit = Quit};

namespace {

// The file of each BackendModule, in its order.
constexpr std::array<const char*, 2> MODULE_FILES = {"libafterimage-sdl.so", "libafterimage-pulse.so"};

struct ModuleState {
    const char* file = nullptr;
    bool done = false;             // loaded or refused: the answer is final
    void* handle = nullptr;        // from dlopen
    std::string path;              // the file dlopen was given
    std::string error;
    const ModuleBackends* backends = nullptr;
};

// Indexed by the BackendModule value, without a lock, so loading belongs to one thread.
std::array<ModuleState, MODULE_FILES.size()> modules;
std::string first_folder;  // SetBackendModuleFolder

// The enum value is the index into both arrays, so a value added without its file name would read
// past their ends.
ModuleState& StateOf(BackendModule module) {
    ModuleState& state = modules[static_cast<size_t>(module)];
    state.file = MODULE_FILES[static_cast<size_t>(module)];
    return state;
}

// With the program at /opt/a/bin/prog and the default module folder, this gives /opt/a/bin, then
// /opt/a/lib/afterimage. If the link cannot be read, only the folder set by the caller remains.
std::vector<std::string> Folders() {
    std::vector<std::string> folders;
    if (!first_folder.empty()) folders.push_back(first_folder);
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
        const std::filesystem::path program(std::string(exe, static_cast<size_t>(length)));
        const std::filesystem::path folder = program.parent_path();
        folders.push_back(folder.string());
        folders.push_back((folder / AFTERIMAGE_MODULE_DIR).lexically_normal().string());
    }
    return folders;
}

// The first folder that holds the file decides: if loading fails there, the later folders are not
// tried, and the error names that path.
void Open(ModuleState& module, const std::vector<std::string>& folders) {
    std::string looked;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + module.file;
        if (access(path.c_str(), F_OK) != 0) {
            looked += (looked.empty() ? "" : " or ") + folder;
            continue;
        }
        module.path = path;
        module.handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module.handle) {
            // dlerror clears its message when read, so it is called once and the result kept.
            const char* why = dlerror();
            module.error = "cannot load " + path + ": " + (why ? why : "unknown error");
        }
        return;
    }
    module.error = std::string("cannot find ") + module.file + " in " + (looked.empty() ? "any folder" : looked);
}

}  // namespace

// Has no effect on a module already asked for, since its answer is kept.
void SetBackendModuleFolder(const std::string& folder) { first_folder = folder; }

const ModuleBackends* LoadBackendModule(BackendModule which, std::string& error) {
    ModuleState& module = StateOf(which);
    if (!module.done) {
        // Set before the attempt, so a failure is remembered too and not retried.
        module.done = true;
        Open(module, Folders());
        if (module.handle) {
            const auto entry = reinterpret_cast<BackendModuleEntry>(dlsym(module.handle, BACKEND_MODULE_ENTRY));
            module.backends = entry ? entry(&backend_module_host) : nullptr;
            if (!entry) {
                module.error = "cannot load " + module.path + ": it has no " BACKEND_MODULE_ENTRY;
            } else if (!module.backends || module.backends->version != BACKEND_MODULE_VERSION) {
                // Clearing the pointer makes later calls refuse the module as well; its handle
                // stays open.
                module.backends = nullptr;
                module.error = "cannot load " + module.path + ": it was built for another version of the program";
            }
        }
    }
    // On success the caller's `error` is left as it was.
    if (!module.backends) error = module.error;
    return module.backends;
}

}  // namespace platform
