// End-to-end: a data file that is not a regular file, or is far larger than
// any real one, is refused at once with a clear message and exit code 1:
// nothing blocks in open(), nothing reads for ever, nothing runs out of
// memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "e2e/harness.h"
#include "lib/s3m_writer.h"

namespace {

namespace fs = std::filesystem;

// A sparse file of the given size: no disk space, any length.
void Sparse(const fs::path& p, off_t size) {
    scratch::WriteBytes(p, {});
    ASSERT_EQ(truncate(p.c_str(), size), 0);
}

struct Damage {
    const char* what;
    std::function<void(const fs::path&)> make;  // puts the damaged file at the path
    const char* reason;                          // how the message ends
};

const Damage DAMAGES[] = {
    {"directory", [](const fs::path& p) { fs::create_directory(p); }, "it is a directory\n"},
    {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "it is a FIFO\n"},
    {"endless", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "it is a device\n"},
    {"huge", [](const fs::path& p) { Sparse(p, off_t{6} << 30); },
     "it is larger than 67108864 bytes\n"},
};

class BadFile : public ::testing::TestWithParam<const char*> {};

TEST_P(BadFile, IsRefusedAtOnceWithExitCode1) {
    const std::string name = GetParam();
    for (const Damage& d : DAMAGES) {
        const fs::path dir = e2e::FreshDir(name + "-" + d.what);
        e2e::CopyShow(dir, {"ilmero.s3m", name});
        ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(30, 1, 4, 70), (dir / "ilmero.s3m").string()));
        d.make(dir / name);
        const e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none", "--clock=virtual"}, "5", 30);
        const std::string message = "Cannot read " + name + ": " + d.reason;
        ASSERT_GE(r.out.size(), message.size()) << d.what << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message) << d.what << ": " << r.out;
        EXPECT_EQ(r.exit_code, 1) << d.what << " (-1: killed after 30 s)";
    }
}

INSTANTIATE_TEST_SUITE_P(ShowFiles, BadFile, ::testing::Values("poksi.asc", "sphere.asc", "koodi.pcx", "missa.pcx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n) c = c == '.' ? '_' : c;
                             return n;
                         });

// The module goes through the sound kit, which words its refusal its own way.
TEST(BadModule, IsAKitErrorAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); },
         "MIDAS error: cannot read ilmero.s3m: Is a directory\n"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "MIDAS error: cannot read ilmero.s3m: is a FIFO\n"},
        {"endless", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "MIDAS error: cannot read ilmero.s3m: is a device\n"},
        {"huge", [](const fs::path& p) { Sparse(p, off_t{6} << 30); },
         "MIDAS error: ilmero.s3m is larger than 64 MiB, too large for a module\n"},
    };
    for (const Case& c : cases) {
        const fs::path dir = e2e::FreshDir(std::string("module-") + c.what);
        e2e::CopyShow(dir, {"ilmero.s3m"});
        c.make(dir / "ilmero.s3m");
        const e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none", "--clock=virtual"}, "5", 30);
        ASSERT_GE(r.out.size(), std::string(c.message).size()) << c.what << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.message).size()), c.message) << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what << " (-1: killed after 30 s)";
    }
}

}  // namespace
