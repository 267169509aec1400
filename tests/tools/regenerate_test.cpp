// The shipped data is made by the generators alone: running every generator
// again into a fresh folder reproduces data/ byte for byte.
#include <gtest/gtest.h>

#include <set>

#include "tool_test_util.h"

namespace {

using namespace tooltest;

TEST(Regeneration, GeneratorsReproduceTheShippedDataByteForByte) {
    const fs::path data = fs::path(AFTERIMAGE_SOURCE_DIR) / "data";
    const fs::path tools = fs::path(AFTERIMAGE_BINARY_DIR) / "tools";
    TempDir out;
    ASSERT_FALSE(out.path().empty());
    std::string build = "AFTERIMAGE_BUILD=";
    build.append(Quote(AFTERIMAGE_BINARY_DIR));
    const RunResult run = RunCommand(
        Words({build, Quote(fs::path(AFTERIMAGE_SOURCE_DIR) / "tools" / "regenerate.sh"), Quote(out.path())}));
    ASSERT_EQ(run.code, 0) << run.output;

    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(out.path())) {
        const std::string name = entry.path().filename().string();
        made.insert(name);
        ASSERT_TRUE(fs::exists(data / name)) << name << " is generated but not shipped in data/";
        EXPECT_TRUE(ReadBytes(entry.path()) == ReadBytes(data / name))
            << name << " differs from data/" << name << ": run tools/regenerate.sh data";
    }
    // Every shipped file comes from a generator (the module once its
    // generator is built).
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name == "ilmero.s3m" && !fs::exists(tools / "make_music")) {
            continue;
        }
        EXPECT_TRUE(made.count(name) == 1) << "data/" << name << " is not made by any generator";
    }
}

TEST(Regeneration, TwoRunsGiveTheSameBytes) {
    TempDir a, b;
    for (const fs::path& dir : {a.path(), b.path()}) {
        for (const char* generator : {"make_meshes", "make_pictures"}) {
            const RunResult run =
                RunCommand(Words({Quote(fs::path(AFTERIMAGE_BINARY_DIR) / "tools" / generator), Quote(dir)}));
            ASSERT_EQ(run.code, 0) << run.output;
        }
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(a.path())) {
        ++files;
        EXPECT_TRUE(ReadBytes(entry.path()) == ReadBytes(b.path() / entry.path().filename()))
            << entry.path().filename();
    }
    EXPECT_EQ(files, 17u);  // four meshes, eight backgrounds, five titles
}

}  // namespace
