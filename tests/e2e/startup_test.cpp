// End-to-end: the program's command line, the sound set-up screen and the
// refusal of a missing or broken module, checked by exact output and exit code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/texts.h"

namespace {

// Runs the program in a folder taken from FreshDir and compares what it printed and how it ended.
// A test steers the run through the arguments, the bytes given as input, the environment and what
// it puts in the folder as ilmero.s3m. Exit code 1 marks a start-up that was left or failed, 2 a
// refused command line, and 0 the help. The string here is the text already on standard output
// when the module fails to load, so those tests append just the error line.
const std::string BANNERS = e2e::BANNERS + e2e::LOADING_MUSIC;

TEST(Startup, LeavingTheSoundSetupPrintsOnlyUserExit) {
    // No input at all, an Escape, and an Escape after moving around.
    for (const std::string input : {"", "\x1b", "2\x1b[A\x1b"}) {
        auto dir = e2e::FreshDir("setup-leave");
        e2e::Result r = e2e::Run(dir, {"--video=none"}, input);
        // The exact match also shows that no banner is printed before the set-up is accepted. The
        // message gives the input's length because its bytes are control characters.
        EXPECT_EQ(r.out, "User exit!\n") << "input " << input.size() << " bytes";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("Afterimage sound set-up"), std::string::npos) << "the screen is drawn on the terminal";
    }
}

TEST(Startup, AcceptingTheSoundSetupGoesOnToTheMusic) {
    // Choose "No sound" by moving down past the outputs found, then Enter:
    // with no module in the folder the start-up stops at the music.
    auto dir = e2e::FreshDir("setup-accept");
    // The dummy driver keeps the list of outputs independent of the machine's sound hardware.
    e2e::Result r = e2e::Run(dir, {"--video=none"}, "9\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[A\n",
                             60, {"SDL_AUDIODRIVER=dummy"});
    // This error proves the choice was accepted, since leaving the screen would print "User exit!"
    // instead.
    EXPECT_EQ(r.out, BANNERS + "MIDAS error: cannot open ilmero.s3m: No such file or directory\n");
    EXPECT_EQ(r.exit_code, 1);
}

// The name serves as folder suffix and failure label; the message is what must follow the banners,
// newline included.
struct BrokenModule {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
};

TEST(Startup, MissingOrBrokenModuleIsAKitError) {
    // Parentheses matter: this is 200 bytes of 'x', while braces would make a vector of two bytes.
    std::vector<uint8_t> not_s3m(200, 'x');
    const BrokenModule cases[] = {
        {"empty", {}, "MIDAS error: ilmero.s3m is empty\n"},
        {"text", not_s3m, "MIDAS error: ilmero.s3m is not an S3M module\n"},
    };
    for (const auto& c : cases) {
        auto dir = e2e::FreshDir(std::string("broken-") + c.name);
        // The empty case still needs a file on disk, or the program would report that it cannot
        // open it.
        scratch::WriteBytes(dir / "ilmero.s3m", c.bytes);
        e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none", "--clock=virtual"});
        EXPECT_EQ(r.out, BANNERS + c.message) << c.name;
        EXPECT_EQ(r.exit_code, 1) << c.name;
    }
    auto dir = e2e::FreshDir("missing");
    e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none"});
    EXPECT_EQ(r.out, BANNERS + "MIDAS error: cannot open ilmero.s3m: No such file or directory\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(Startup, UnreadableModuleNamesTheSystemReason) {
    if (geteuid() == 0) {
        // root reads any file; a folder in the module's place gives a read error instead
        auto dir = e2e::FreshDir("unreadable");
        // Opening a folder for reading succeeds on Linux and the read then fails, hence "cannot
        // read" here and "cannot open" below.
        std::filesystem::create_directory(dir / "ilmero.s3m");
        e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none"});
        EXPECT_EQ(r.out, BANNERS + "MIDAS error: cannot read ilmero.s3m: Is a directory\n");
        EXPECT_EQ(r.exit_code, 1);
        return;
    }
    auto dir = e2e::FreshDir("unreadable");
    scratch::WriteBytes(dir / "ilmero.s3m", {1, 2, 3});
    // Permissions go last, after the bytes are written. The three bytes are never judged, because
    // the open already fails.
    std::filesystem::permissions(dir / "ilmero.s3m", std::filesystem::perms::none);
    e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none"});
    EXPECT_EQ(r.out, BANNERS + "MIDAS error: cannot open ilmero.s3m: Permission denied\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(Startup, AnOutputThatCannotBeOpenedIsAKitErrorWithSdlsReason) {
    auto dir = e2e::FreshDir("no-device");
    // An empty module would give its own error, so the message expected below shows that the
    // output is opened before the module is read.
    scratch::WriteBytes(dir / "ilmero.s3m", {});
    e2e::Result r = e2e::Run(dir, {"--sound=device:No Such Output", "--video=none"}, "", 60, {"SDL_AUDIODRIVER=dummy"});
    // Uses the shorter e2e::BANNERS, as the run stops before the music-loading text is printed.
    EXPECT_EQ(r.out, e2e::BANNERS +
                         "MIDAS error: cannot open audio output 'No Such Output': No such device; the audio output "
                         "is 'System audio output device'\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(CommandLine, HelpListsTheOptions) {
    auto dir = e2e::FreshDir("help");
    e2e::Result r = e2e::Run(dir, {"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--sound=", "--clock=", "--vbe=", "--vbe-oem=", "--vbe-modes=", "--video=", "--scale=",
                               "--screenshot=", "--duration=", "--capture-scale=N|WxH", "--capture-height=",
                               "--capture-fps=", "--chapters=", "--audio-latency=",
                               "--present-log="}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    // Help that was asked for goes to standard output alone, unlike a refusal, which goes to
    // standard error.
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, BadOptionsPrintTheUsageAndExitWith2) {
    const std::vector<std::string> bad = {
        "--bogus", "--sound=loud", "--sound=wav:", "--clock=fast", "--video=tv", "--scale=0", "--scale=x",
        "--vbe=4.0", "--vbe-modes=320x200", "--vbe-modes=320x200x8", "--vbe-modes=320x200x32,",
        "--screenshot=abc:x.png", "--screenshot=10", "--screenshot=10:", "--rate=12",
        "--duration=", "--duration=x", "--duration=-1", "--duration=.5", "--duration=1.", "--duration=1.2345",
        "--duration=1000000.001", "--seek=", "--seek=-1", "--seek=12x", "--seek=100000001",
        "--capture-scale=9", "--capture-scale=0x6", "--capture-scale=5x17", "--capture-scale=5x", "--capture-scale=x6",
        "--capture-scale=5x6x1", "--capture-height=1000", "--capture-height=234", "--capture-height=4326",
        "--capture-height=", "--capture-fps=0", "--capture-fps=71", "--capture-fps=", "--chapters=",
        "--chapters=list.txt", "--capture-scale=5x6", "--capture-height=1200", "--capture-fps=60",
        "--audio-latency=", "--audio-latency=-5", "--audio-latency=1001",
        "--audio-latency=2.5", "--present-log=",
        // The smooth scale is ffmpeg's.
        "--capture=show.y4m --capture-height=1080",
    };
    for (const std::string& arg : bad) {
        auto dir = e2e::FreshDir("bad-option");
        std::vector<std::string> args;
        // Splits an entry at spaces, so the last one becomes two arguments, --capture=show.y4m and
        // --capture-height=1080. An option value containing a space can't be listed here.
        std::istringstream words(arg);
        for (std::string word; words >> word;) args.push_back(word);
        e2e::Result r = e2e::Run(dir, args);
        EXPECT_EQ(r.exit_code, 2) << arg;
        EXPECT_EQ(r.out, "") << arg;
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test.
        EXPECT_EQ(r.err.rfind("afterimage: ", 0), 0u) << arg;
        EXPECT_TRUE(e2e::IsOneLineRefusal(r.err)) << arg << ": " << r.err;
    }
}

}  // namespace
