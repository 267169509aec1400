// End-to-end: the SDL backends and the PulseAudio output are modules loaded
// on first use. Runs that open no window and no audio device never load SDL
// or libpulse (the dynamic loader's own log says what it loaded); a window or
// a device loads the SDL module from beside the program or from the install
// folder, and without it they are refused as a window or a device that
// cannot be opened. The default output tries the PulseAudio module first and
// without it goes to SDL, as when no server answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/texts.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* MODULE_FILE = "libafterimage-sdl.so";
constexpr const char* PULSE_MODULE_FILE = "libafterimage-pulse.so";
const std::string NO_SERVER = "PULSE_SERVER=unix:/nonexistent/afterimage/native";
const std::string NO_DISPLAY[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"};

// Everything the dynamic loader logged for the runs in `dir` (LD_DEBUG=files).
std::string LoaderLog(const fs::path& dir) {
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
        const std::vector<uint8_t> bytes = e2e::ReadFile(entry.path());
        log.append(bytes.begin(), bytes.end());
    }
    return log;
}

std::vector<std::string> LoggedEnv(const fs::path& dir, std::vector<std::string> env = {}) {
    env.push_back("LD_DEBUG=files");
    env.push_back("LD_DEBUG_OUTPUT=" + (dir / "ld").string());
    return env;
}

// The module `file` (when `module` is not empty: those bytes instead) at
// `module_at` below dir.
void AddModule(const fs::path& dir, const std::string& module_at, const char* file,
               const std::vector<uint8_t>& module = {}) {
    fs::create_directories(dir / module_at);
    if (module.empty()) {
        fs::copy_file(fs::path(AFTERIMAGE_BINARY_DIR) / file, dir / module_at / file);
    } else {
        scratch::WriteBytes(dir / module_at / file, module);
    }
}

// A copy of the program in dir/bin, with the SDL module (when `module` is
// not empty: its bytes) at `module_at` below dir.
std::string InstallCopy(const fs::path& dir, const std::string& module_at, const std::vector<uint8_t>& module = {}) {
    fs::create_directories(dir / "bin");
    fs::copy_file(AFTERIMAGE_EXE, dir / "bin" / "afterimage");
    if (!module_at.empty()) AddModule(dir, module_at, MODULE_FILE, module);
    return (dir / "bin" / "afterimage").string();
}

TEST(BackendModule, RunsWithoutAWindowOrADeviceNeverLoadSdlOrPulse) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* program;
    };
    const std::string check = (fs::path(AFTERIMAGE_BINARY_DIR) / "afterimage-check").string();
    const Case cases[] = {
        {"help", {"--help"}, AFTERIMAGE_EXE},
        {"headless", {"--sound=none", "--video=none"}, AFTERIMAGE_EXE},
        {"capture", {"--capture=show.y4m"}, AFTERIMAGE_EXE},
        {"data check", {"."}, check.c_str()},
    };
    for (const Case& c : cases) {
        const fs::path dir = e2e::FreshDir("no-sdl");
        e2e::CopyShow(dir);
        // "0" leaves at the mode menu, after everything has been loaded.
        const e2e::Result r = e2e::RunWithLateInput(dir, c.args, "0", {}, "", 60, LoggedEnv(dir), c.program);
        if (std::string(c.name) == "headless" || std::string(c.name) == "capture") {
            EXPECT_NE(r.out.find("0) Exit"), std::string::npos) << c.name << ": the menu is reached\n" << r.err;
        }
        const std::string log = LoaderLog(dir);
        EXPECT_NE(log.find("libopenmpt"), std::string::npos) << c.name << ": the loader's log was written";
        EXPECT_EQ(log.find("libSDL2"), std::string::npos) << c.name;
        EXPECT_EQ(log.find(MODULE_FILE), std::string::npos) << c.name;
        EXPECT_EQ(log.find("libpulse"), std::string::npos) << c.name;
        EXPECT_EQ(log.find(PULSE_MODULE_FILE), std::string::npos) << c.name;
    }
}

TEST(BackendModule, AWindowOrADeviceLoadsTheModuleAndSdl) {
    {
        const fs::path dir = e2e::FreshDir("sdl-device");
        // No server answers, so the default output goes on to SDL's.
        const e2e::Result r = e2e::Run(dir, {"--sound=default", "--video=none"}, "", 60,
                                       LoggedEnv(dir, {"SDL_AUDIODRIVER=dummy", NO_SERVER}));
        EXPECT_EQ(r.out, e2e::BANNERS + e2e::LOADING_MUSIC +
                             "MIDAS error: cannot open ilmero.s3m: No such file or directory\n");
        EXPECT_EQ(r.exit_code, 1);
        const std::string log = LoaderLog(dir);
        EXPECT_NE(log.find(MODULE_FILE), std::string::npos);
        EXPECT_NE(log.find("libSDL2"), std::string::npos);
#ifndef AFTERIMAGE_NO_PULSE
        EXPECT_NE(log.find(PULSE_MODULE_FILE), std::string::npos);
        EXPECT_NE(log.find("libpulse.so"), std::string::npos);
#endif
    }
    {
        const fs::path dir = e2e::FreshDir("sdl-window");
        std::vector<std::string> env(std::begin(NO_DISPLAY), std::end(NO_DISPLAY));
        const e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=window"}, "", 60, LoggedEnv(dir, env));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("afterimage: cannot open a window (", 0), 0u) << r.err;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(LoaderLog(dir).find(MODULE_FILE), std::string::npos);
    }
}

TEST(BackendModule, TheInstalledModulesAreFoundRelativeToTheProgram) {
    const fs::path dir = e2e::FreshDir("installed");
    const std::string program = InstallCopy(dir, "bin/" AFTERIMAGE_MODULE_DIR);
#ifndef AFTERIMAGE_NO_PULSE
    AddModule(dir, "bin/" AFTERIMAGE_MODULE_DIR, PULSE_MODULE_FILE);
#endif
    fs::create_directory(dir / "show");
    const e2e::Result r = e2e::RunProgram(program, dir / "show", {"--sound=default", "--video=none"},
                                          LoggedEnv(dir, {"SDL_AUDIODRIVER=dummy", NO_SERVER}));
    EXPECT_EQ(r.out, e2e::BANNERS + e2e::LOADING_MUSIC +
                         "MIDAS error: cannot open ilmero.s3m: No such file or directory\n");
    EXPECT_EQ(r.exit_code, 1);
#ifndef AFTERIMAGE_NO_PULSE
    const fs::path installed = (dir / "bin" / AFTERIMAGE_MODULE_DIR).lexically_normal() / PULSE_MODULE_FILE;
    EXPECT_NE(LoaderLog(dir).find(installed.string()), std::string::npos) << installed;
#endif
}

#ifndef AFTERIMAGE_NO_PULSE
// The default output goes to SDL's when the PulseAudio module is missing or
// does not load, as when no server answers: the run is the same as with it.
TEST(BackendModule, WithoutThePulseModuleTheDefaultOutputIsSdls) {
    const fs::path missing_dir = e2e::FreshDir("pulse-missing");
    const std::string missing = InstallCopy(missing_dir, "bin");
    const fs::path broken_dir = e2e::FreshDir("pulse-broken");
    const std::string broken = InstallCopy(broken_dir, "bin");
    AddModule(broken_dir, "bin", PULSE_MODULE_FILE, std::vector<uint8_t>(64, 'x'));
    const fs::path show = e2e::FreshDir("pulse-show");
    for (const std::string& program : {missing, broken}) {
        const e2e::Result r =
            e2e::RunProgram(program, show, {"--sound=default", "--video=none"}, {"SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.out, e2e::BANNERS + e2e::LOADING_MUSIC +
                             "MIDAS error: cannot open ilmero.s3m: No such file or directory\n")
            << program;
        EXPECT_EQ(r.exit_code, 1) << program;
    }
}
#endif

TEST(BackendModule, WithoutAModuleAWindowOrADeviceCannotBeOpened) {
    const fs::path missing_dir = e2e::FreshDir("module-missing");
    const std::string missing = InstallCopy(missing_dir, "");
    const fs::path bin = missing_dir / "bin";
    const std::string not_found = std::string("cannot find ") + MODULE_FILE + " in " + bin.string() + " or " +
                                  (bin / AFTERIMAGE_MODULE_DIR).lexically_normal().string();
    const fs::path broken_dir = e2e::FreshDir("module-broken");
    const std::string broken = InstallCopy(broken_dir, "bin", std::vector<uint8_t>(64, 'x'));
    const std::string not_loaded = "cannot load " + (broken_dir / "bin" / MODULE_FILE).string() + ": ";

    std::vector<std::string> env(std::begin(NO_DISPLAY), std::end(NO_DISPLAY));
    const fs::path show = e2e::FreshDir("module-show");
    e2e::Result r = e2e::RunProgram(missing, show, {"--sound=none", "--video=window"}, env);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "afterimage: cannot open a window (" + not_found + "); use --video=none to run without one\n");
    EXPECT_EQ(r.exit_code, 1);

    r = e2e::RunProgram(missing, show, {"--sound=default", "--video=none"});
    EXPECT_EQ(r.out, e2e::BANNERS + "MIDAS error: " + not_found + "\n");
    EXPECT_EQ(r.exit_code, 1);

    r = e2e::RunProgram(broken, show, {"--sound=none", "--video=window"}, env);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("afterimage: cannot open a window (" + not_loaded, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("); use --video=none to run without one\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1);

    r = e2e::RunProgram(broken, show, {"--sound=device:Any", "--video=none"});
    EXPECT_EQ(r.out.rfind(e2e::BANNERS + "MIDAS error: " + not_loaded, 0), 0u) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
