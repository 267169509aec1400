// End-to-end: the whole start-up, show and shutdown with the shipped data and
// a short module, headless, on the virtual clock; exact output and exit code.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/texts.h"
#include "lib/s3m_writer.h"

namespace {

const std::string START = e2e::BANNERS + e2e::LOADING_MUSIC +
    "\nReading object 1\n"
    "\nReading object 2\n"
    "\nReading object 3\n"
    "\nReading object 4\n"
    "Generating: \"Starfield\"\n"
    "\nLoading images...1/2        1% \n";

// Four progress marks for each of the eight 320x200 backgrounds (one per 64
// of their 260 MCUs).
std::string Marks() {
    std::string marks;
    for (int i = 0; i < 32; ++i) marks += "\xE2\x96\xA0";
    return marks;
}

const std::string MENU =
    "\n\nSelect screen mode:\n1) 320x200/8bit (grayscale VGA)\n2) 320x200/15bit \n3) 320x200/16bit \n"
    "4) 320x200/24bit\n5) 320x200/32bit\n6) 640x400/32bit (conversion to 320x200)\n"
    "7) 640x480/32bit(conversion to 320x240)\n0) Exit\n";

const std::string CREDITS =
    "\n"
    "Afterimage\n"
    "(c) 2026 Vexel\n"
    "\nCredits:\n"
    "Code, gfx   - Vexel \n"
    "Music       - Lumo  \n"
    "JPEG reader - Vexel \n"
    "+ MidasSoundSystem\t\t\t\t\t\t\t\t\t\t\t\n"
    "\nReleased at Lumivaara Winter Gathering, 27-29 March 2026, Kuusilahti\n"
    "For more information:\n"
    "https://afterimage.example.org/\n"
    "vexel@example.org\n";

class Show : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        e2e::CopyShow(dir_, {"ilmero.s3m"});
        // 30 orders of one row, each row 1/7 s: position 29 is heard at tick 291.
        ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(30, 1, 4, 70), (dir_ / "ilmero.s3m").string()));
    }
    e2e::Result RunShow(const std::string& keys, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--sound=none", "--video=none", "--clock=virtual"};
        args.insert(args.end(), extra.begin(), extra.end());
        return e2e::Run(dir_, args, keys);
    }
    std::filesystem::path dir_;
};

TEST_F(Show, PlaysToTheEndAndPrintsTheCredits) {
    e2e::Result r = RunShow("5");
    EXPECT_EQ(r.out, START + Marks() + MENU + "Setting mode 320x200 32bpp" + CREDITS);
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Show, AKeyEndsTheShowWithTheCredits) {
    e2e::Result r = RunShow("5k");
    EXPECT_EQ(r.out, START + Marks() + MENU + "Setting mode 320x200 32bpp" + CREDITS);
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Show, LeavingAtTheMenuPrintsNoCredits) {
    for (const std::string key : {"0", "", "q"}) {
        e2e::Result r = RunShow(key);
        EXPECT_EQ(r.out, START + Marks() + MENU + "Exiting") << "key '" << key << "'";
        EXPECT_EQ(r.exit_code, 1);
    }
}

TEST_F(Show, AVirtualRunIsRepeatable) {
    const auto first = dir_ / "first.wav";
    const auto second = dir_ / "second.wav";
    e2e::Result a = RunShow("7", {"--sound=wav:" + first.string(), "--screenshot=150:a.png"});
    e2e::Result b = RunShow("7", {"--sound=wav:" + second.string(), "--screenshot=150:b.png"});
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.exit_code, 1);
    const auto wav = e2e::ReadFile(first);
    // The program stops at the read that first hears position 29: read 291.
    EXPECT_EQ(wav.size(), 44u + 291u * 630u * 4u);
    EXPECT_TRUE(wav == e2e::ReadFile(second));
    const auto shot = e2e::ReadFile(dir_ / "a.png");
    EXPECT_GT(shot.size(), 1000u);
    EXPECT_TRUE(shot == e2e::ReadFile(dir_ / "b.png"));
}

}  // namespace
