// End-to-end: the WAV output when it cannot be written -- a device that
// takes nothing, a disk that fills up during the show -- and a WAV path that
// names one of the show's own data files.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/child_run.h"
#include "e2e/texts.h"
#include "e2e/wav_header.h"
#include "lib/s3m_writer.h"

namespace {

namespace fs = std::filesystem;

fs::path ShowDir(const std::string& name) {
    auto dir = e2e::FreshDir(name);
    e2e::CopyShow(dir, {"ilmero.s3m"});
    // 30 orders of one row, each 1/7 s: about 4 s of music.
    EXPECT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(30, 1, 4, 70), (dir / "ilmero.s3m").string()));
    return dir;
}

TEST(WavOutput, ADeviceThatTakesNothingIsAKitErrorAtOnce) {
    auto dir = ShowDir("wav-dev-full");
    e2e::Result r = e2e::Run(dir, {"--sound=wav:/dev/full", "--video=none", "--clock=virtual"}, "5");
    EXPECT_EQ(r.out, e2e::BANNERS + "MIDAS error: cannot write /dev/full: No space left on device\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(WavOutput, AFullDiskEndsTheShowWithTheReasonAndAMatchingHeader) {
    // A file size limit stands in for the disk: the file can grow to 100002
    // bytes of samples, half a frame past 25000 frames.
    constexpr rlim_t LIMIT = 44 + 100002;
    for (const char* clock : {"--clock=virtual", "--clock=real"}) {
        auto dir = ShowDir("wav-full");
        e2e::Result r = e2e::RunInChild(dir, {"--sound=wav:music.wav", "--video=none", clock}, "5", [] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {LIMIT, LIMIT};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.exit_code, 1) << clock;
        const std::string message = "MIDAS error: cannot write music.wav: File too large\n";
        EXPECT_TRUE(r.out.ends_with("Setting mode 320x200 32bpp" + message)) << clock << "\n" << r.out;
        EXPECT_EQ(r.out.find("Credits:"), std::string::npos) << clock;
        EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "") << clock;
        EXPECT_EQ(e2e::WavDataBytes(dir / "music.wav"), 100000u) << clock;
    }
}

TEST(WavOutput, APathOntoOneOfTheShowsFilesIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string path;  // relative to the show folder unless absolute
    };
    auto dir = ShowDir("wav-onto-input");
    fs::create_directory(dir / "sub");
    fs::create_symlink("8.jpg", dir / "link.wav");
    fs::create_hard_link(dir / "missa.pcx", dir / "hard.wav");
    fs::remove(dir / "torus.asc");  // a missing data file is no place for the WAV either
    const Case cases[] = {
        {"the module", "ilmero.s3m"},
        {"a background through ./", "./1.jpg"},
        {"a title by its full path", (dir / "koodi.pcx").string()},
        {"a mesh through a folder and back", "sub/../poksi2.asc"},
        {"a symbolic link to a background", "link.wav"},
        {"a hard link to a title", "hard.wav"},
        {"a missing mesh", "torus.asc"},
    };
    std::map<std::string, std::vector<uint8_t>> before;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) before[entry.path().filename().string()] = e2e::ReadFile(entry.path());
    }
    for (const Case& c : cases) {
        e2e::Result r = e2e::Run(dir, {"--sound=wav:" + c.path, "--video=none", "--clock=virtual"}, "5");
        EXPECT_EQ(r.exit_code, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err.rfind("afterimage: the WAV file " + c.path + " is one of the show's data files\n", 0), 0u)
            << c.what << "\n" << r.err;
    }
    for (const auto& [name, bytes] : before) EXPECT_TRUE(e2e::ReadFile(dir / name) == bytes) << name << " was changed";
    EXPECT_FALSE(fs::exists(dir / "torus.asc"));
}

}  // namespace
