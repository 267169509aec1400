// The include check (scripts/check_includes.sh) on a copy of src/: it passes
// the tree as it is, and fails on one wrong-way include planted in any
// folder, on a backend's header included from outside its folder, and on a
// folder it does not rank.
#include <gtest/gtest.h>

#include <fstream>

#include "tool_test_util.h"

namespace {

using namespace tooltest;

struct Plant {
    const char* file;      // under src/
    const char* include;   // the line planted at its end
    const char* message;   // what the check must say
};

RunResult CheckCopy(const Plant* plant, const fs::path& dir) {
    const fs::path src = dir / "src";
    fs::remove_all(src);
    fs::create_directories(dir);
    fs::copy(fs::path(AFTERIMAGE_SOURCE_DIR) / "src", src, fs::copy_options::recursive);
    if (plant) {
        fs::create_directories((src / plant->file).parent_path());
        std::ofstream(src / plant->file, std::ios::app) << "\n" << plant->include << "\n";
    }
    return RunCommand(
        Words({"bash", Quote(fs::path(AFTERIMAGE_SOURCE_DIR) / "scripts" / "check_includes.sh"), Quote(src)}));
}

TEST(IncludeCheck, PassesTheTreeAndFailsOnAPlantedIncludeInEveryFolder) {
    const fs::path dir = scratch::ProcessDir() / "include-check";
    const RunResult clean = CheckCopy(nullptr, dir);
    EXPECT_EQ(clean.code, 0) << clean.output;

    const Plant plants[] = {
        {"base/quit.cpp", "#include \"pc/pump.h\"", "base may include only folders below it"},
        {"pc/pump.cpp", "#include \"host/monitor.h\"", "pc may include only folders below it"},
        {"host/monitor.cpp", "#include \"soundkit/fast_forward.h\"", "host may include only folders below it"},
        {"host/web/web_keys.cpp", "#include \"control/demo.h\"", "host may include only folders below it"},
        {"host/sdl/window_sdl.cpp", "#include \"capture/capture.h\"", "host may include only folders below it"},
        {"capture/capture.cpp", "#include \"soundkit/soundkit.h\"", "capture may include only folders below it"},
        {"soundkit/soundkit.cpp", "#include \"images/pcx.h\"", "soundkit may include only folders below it"},
        {"images/pcx.cpp", "#include \"display/frame.h\"", "images may include only folders below it"},
        {"display/frame.cpp", "#include \"effects/overlay.h\"", "display may include only folders below it"},
        {"effects/warp.cpp", "#include \"engine3d/store.h\"", "effects may include only folders below it"},
        {"engine3d/store.cpp", "#include \"control/show.h\"", "engine3d may include only folders below it"},
        {"control/show.h", "#include \"control/demo.h\"", "its units include each other in a loop"},
        {"soundkit/backends.cpp", "#include \"host/web/web_host.h\"", "the headers of host/web are its own"},
        {"newfolder/thing.cpp", "#include \"base/quit.h\"", "a folder the include check does not rank"},
    };
    for (const Plant& plant : plants) {
        const RunResult run = CheckCopy(&plant, dir);
        EXPECT_EQ(run.code, 1) << plant.file << ": " << run.output;
        EXPECT_NE(run.output.find(plant.message), std::string::npos) << plant.file << ": " << run.output;
    }
}

}  // namespace
