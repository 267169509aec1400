// The command line as a user meets it: where the show's files are found,
// where the program's own files go, both spellings of an option and "--",
// --version, the options that could do nothing, and the exit code of each
// way a run can end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/texts.h"

namespace {

namespace fs = std::filesystem;

// Compared against the tail of standard output, so a run may print anything before these lines but
// nothing after them.
const std::string CREDITS_END = "For more information:\nhttps://afterimage.example.org/\nvexel@example.org\n";
// Expected on standard output, after the banners and the loading line. The hint about where the
// files were looked for goes to standard error and is checked apart.
const std::string MISSING_MODULE = "MIDAS error: cannot open ilmero.s3m: No such file or directory\n";

// A short run of the whole show on the virtual clock, with no window or sound.
std::vector<std::string> ShortRun(std::vector<std::string> more = {}) {
    // The extra arguments go last, so a test can give an option again.
    // WhatTheProgramWritesIsRelativeToWhereItStarted counts on that: its --sound=wav:music.wav
    // follows --sound=none here and must still produce the file.
    std::vector<std::string> args = {"--clock=virtual", "--sound=none", "--video=none", "--mode=5", "--duration=0.2"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A show that reaches its credits ends with exit code 1, not 0, so success here means 1 together
// with the closing text.
bool PlayedToTheCredits(const e2e::Result& r) {
    // The size test must come before compare: with output shorter than the ending, the unsigned
    // subtraction would wrap to a huge position.
    return r.exit_code == 1 && r.out.size() >= CREDITS_END.size() &&
           r.out.compare(r.out.size() - CREDITS_END.size(), CREDITS_END.size(), CREDITS_END) == 0;
}

// Each caller passes its own folder name, so files written or spoiled by one test do not show up
// in another's copy.
fs::path ShowCopy(const std::string& name) {
    const fs::path dir = e2e::FreshDir(name);
    e2e::CopyShow(dir);
    return dir;
}

TEST(DataSearch, EachPlaceInItsOrder) {
    const fs::path show = ShowCopy("data-show");
    const fs::path empty = e2e::FreshDir("data-empty");
    // Never created. In the row that sets both places, AFTERIMAGE_DATA points here, so falling
    // back on it instead of --data would be refused with code 2 and the row would fail.
    const fs::path nowhere = empty / "no-such-folder";
    struct Case {
        const char* what;
        fs::path cwd;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    // Apart from the first row, the program starts in a folder without the show, so reaching the
    // credits proves that the option or the variable supplied the files.
    const std::vector<Case> cases = {
        {"the current directory", show, {}, {}},
        {"--data", empty, {"--data=" + show.string()}, {}},
        {"--data, spelt apart", empty, {"--data", show.string()}, {}},
        {"AFTERIMAGE_DATA", empty, {}, {"AFTERIMAGE_DATA=" + show.string()}},
        {"--data before AFTERIMAGE_DATA", empty, {"--data=" + show.string()}, {"AFTERIMAGE_DATA=" + nowhere.string()}},
        {"AFTERIMAGE_DATA before the current directory", e2e::FreshDir("data-other"), {},
         {"AFTERIMAGE_DATA=" + show.string()}},
    };
    for (const Case& c : cases) {
        const e2e::Result r = e2e::Run(c.cwd, ShortRun(c.args), "", 60, c.env);
        EXPECT_TRUE(PlayedToTheCredits(r)) << c.what << "\n" << r.out << r.err;
        // Data that was found must give no hint or warning, whichever place it came from.
        EXPECT_EQ(r.err, "") << c.what;
    }
}

TEST(DataSearch, AFolderThatHoldsAnyShowFileIsUsedAsItStands) {
    // One file of the show here: the current directory is the data folder,
    // and its missing module gets the usual message with no hint.
    const fs::path dir = e2e::FreshDir("data-partial");
    // The list names what is left out of the copy: the module has to be absent for the message
    // expected below, while the other show files mark the folder as the data folder.
    e2e::CopyShow(dir, {"ilmero.s3m"});
    e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none"});
    EXPECT_EQ(r.out, e2e::BANNERS + e2e::LOADING_MUSIC + MISSING_MODULE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1);

    // The same through --data.
    r = e2e::Run(e2e::FreshDir("data-partial-cwd"), {"--sound=none", "--video=none", "--data", dir.string()});
    EXPECT_EQ(r.out, e2e::BANNERS + e2e::LOADING_MUSIC + MISSING_MODULE);
    EXPECT_EQ(r.err, "");
}

TEST(DataSearch, NothingFoundIsTheUsualRefusalAndOneHint) {
    const fs::path dir = e2e::FreshDir("data-none");
    const e2e::Result r = e2e::Run(dir, {"--sound=none", "--video=none"});
    EXPECT_EQ(r.out, e2e::BANNERS + e2e::LOADING_MUSIC + MISSING_MODULE);
    // The hint is compared letter by letter, so the path must be folded the same way: a program in
    // /opt/x/bin gives /opt/x/share/afterimage, with no ".." left in it.
    const fs::path installed = (fs::path(AFTERIMAGE_EXE).parent_path() / "../share/afterimage").lexically_normal();
    EXPECT_EQ(r.err, "afterimage: the show's files were looked for in the current directory and " +
                         installed.string() + "; give their folder with --data=DIR or AFTERIMAGE_DATA=DIR\n");
    EXPECT_EQ(r.exit_code, 1);

    // Leaving at the sound set-up reads no file: no hint.
    const e2e::Result left = e2e::Run(dir, {"--video=none"}, "\x1b");
    // "User exit!" and its newline are 11 characters, so this looks at the end of the output only.
    EXPECT_EQ(left.out.substr(left.out.size() - 11), "User exit!\n");
    // Only the hint's wording is ruled out; other text on standard error would not fail this.
    EXPECT_EQ(left.err.find("looked for"), std::string::npos) << left.err;
}

TEST(DataSearch, AFolderThatCannotBeOpenedIsABadCommandLine) {
    const fs::path dir = e2e::FreshDir("data-bad");
    const std::string missing = (dir / "missing").string();
    // A named folder that cannot be opened stops the program with code 2 before the banners,
    // unlike an empty search, which goes on to the module error and code 1.
    e2e::Result r = e2e::Run(dir, {"--data=" + missing});
    EXPECT_EQ(r.err, "afterimage: cannot open the data folder " + missing +
                         " (--data): No such file or directory\n" + e2e::TRY_HELP);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 2);
    // The same refusal through the environment; the text in parentheses must name the variable, so
    // the user knows which setting to correct.
    r = e2e::Run(dir, {}, "", 60, {"AFTERIMAGE_DATA=" + missing});
    EXPECT_EQ(r.err, "afterimage: cannot open the data folder " + missing +
                         " (AFTERIMAGE_DATA): No such file or directory\n" + e2e::TRY_HELP);
    EXPECT_EQ(r.exit_code, 2);
}

TEST(DataSearch, WhatTheProgramWritesIsRelativeToWhereItStarted) {
    const fs::path show = ShowCopy("out-show");
    const fs::path here = e2e::FreshDir("out-here");
    const e2e::Result r = e2e::Run(here, ShortRun({"--data=" + show.string(), "--screenshot=5:shot.png",
                                                    "--positions=frames.csv", "--status-log=reads.log",
                                                    "--sound=wav:music.wav"}));
    EXPECT_TRUE(PlayedToTheCredits(r)) << r.out << r.err;
    // Both halves matter: the file must be in the starting folder, and must not have landed in the
    // data folder as well or instead.
    for (const char* name : {"shot.png", "frames.csv", "reads.log", "music.wav"}) {
        EXPECT_TRUE(fs::is_regular_file(here / name)) << name;
        EXPECT_FALSE(fs::exists(show / name)) << name;
    }
}

TEST(DataSearch, TheWavFileMayNotBeAShowFileInTheDataFolder) {
    const fs::path show = ShowCopy("wav-show");
    const fs::path here = e2e::FreshDir("wav-here");
    const std::string target = (show / "1.jpg").string();
    // The target is a full path and the starting folder is elsewhere, so the refusal has to come
    // from comparing it with the data folder in use, not with the current directory.
    const e2e::Result r = e2e::Run(here, ShortRun({"--data=" + show.string(), "--sound=wav:" + target}));
    EXPECT_EQ(r.err, "afterimage: the WAV file " + target + " is one of the show's data files\n" + e2e::TRY_HELP);
    EXPECT_EQ(r.exit_code, 2);
}

TEST(CommandLine, VersionNamesTheProgramAndItsLibraries) {
    const e2e::Result r = e2e::Run(e2e::FreshDir("version"), {"--version"});
    // rfind with position 0 can match only at the very start, so this is a "begins with" test. The
    // libopenmpt version that follows is left open, as it depends on the build.
    EXPECT_EQ(r.out.rfind(std::string("afterimage ") + AFTERIMAGE_VERSION + "\nbuilt with libopenmpt ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" and SDL 2."), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST(CommandLine, BothSpellingsAndTheEndOfOptions) {
    const fs::path show = ShowCopy("spell-show");
    // Every value given apart from its option.
    const fs::path apart = e2e::FreshDir("spell-apart");
    // The closing "--" has nothing after it, which must be accepted.
    e2e::Result r = e2e::Run(apart, {"--clock", "virtual", "--sound", "none", "--video", "none", "--mode", "5",
                                     "--duration", "0.2", "--data", show.string(), "--screenshot", "5:shot.png", "--"});
    EXPECT_TRUE(PlayedToTheCredits(r)) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(apart / "shot.png"));
    // A value that looks like an option is still the value.
    const fs::path dashed = e2e::FreshDir("spell-dashed");
    // "--x" is taken by --status-log as its file name; read as an option it would be refused as
    // unknown.
    r = e2e::Run(dashed, ShortRun({"--data", show.string(), "--status-log", "--x"}));
    EXPECT_TRUE(PlayedToTheCredits(r)) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(dashed / "--x"));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // After "--" even "--help" is a plain argument and is refused, though alone it exits with 0.
    // For "--bogus 5" the complaint is about the option, not the 5 behind it.
    const std::vector<Case> refused = {
        {{"--", "--help"}, "unexpected argument '--help'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--mode"}, "option '--mode' needs a value"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"--bogus", "5"}, "unknown option '--bogus'"},
        {{"--sound", "loud"}, "unknown sound output 'loud'"},
    };
    for (const Case& c : refused) {
        // This folder holds no show files, yet the expected error is about the arguments: they are
        // judged before any data is needed.
        r = e2e::Run(apart, c.args);
        EXPECT_EQ(r.err, "afterimage: " + c.message + "\n" + e2e::TRY_HELP) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 2);
    }
}

TEST(CommandLine, AStartAtOrPastTheEndIsRefusedBeforeAnythingRuns) {
    const fs::path show = ShowCopy("start-show");
    // 29 is the first value past the allowed 0 to 28. The other two add a capture, one for each
    // file type, to see that the refusal comes before the output is begun.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--start=29"}, {"--start", "40", "--capture=x.mp4"}, {"--start=255", "--capture=x.y4m"}}) {
        const e2e::Result r = e2e::Run(show, args);
        EXPECT_TRUE(e2e::IsOneLineRefusal(r.err)) << r.err;
        EXPECT_NE(r.err.find("the start must be from 0 to 28"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 2);
    }
    // A refused capture must not leave even its unfinished file behind.
    EXPECT_FALSE(fs::exists(show / "x.mp4.part"));
    EXPECT_FALSE(fs::exists(show / "x.y4m.part"));
    // The last order that shows something: the final picture.
    const e2e::Result last = e2e::Run(show, ShortRun({"--start=28", "--duration=1000"}));
    // 28 is the highest start allowed, so this is the accepting side of the limit whose refusing
    // side is 29 above.
    EXPECT_TRUE(PlayedToTheCredits(last)) << last.out << last.err;
}

TEST(CommandLine, AScreenshotTheRunNeverReachedIsSaidAtTheEnd) {
    const fs::path show = ShowCopy("unreached");
    // ShortRun is not used, because its --duration would cut the show short: tick 20000 has to be
    // missed because the show itself ended.
    const e2e::Result r = e2e::Run(show, {"--clock=virtual", "--sound=none", "--video=none", "--mode=5",
                                          "--screenshot=100:early.png", "--screenshot=20000:x.png"});
    EXPECT_TRUE(PlayedToTheCredits(r)) << r.out << r.err;
    // The virtual clock makes the last tick the same on each run, so it can be written out. Tick
    // 100 lies before 15591 and gets its picture; 20000 lies after it and gets this line, with the
    // exit code still 1.
    EXPECT_EQ(r.err, "afterimage: no picture at tick 20000: the show ended at tick 15591\n");
    EXPECT_TRUE(fs::is_regular_file(show / "early.png"));
    EXPECT_FALSE(fs::exists(show / "x.png"));
}

TEST(CommandLine, DeviceHelpListsTheAudioOutputs) {
    // SDL's dummy driver replaces the machine's real audio devices, so the list does not depend on
    // where the test runs.
    const e2e::Result r = e2e::Run(e2e::FreshDir("devices"), {"--sound=device:help"}, "", 60, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.out, "Audio outputs (--sound=device:NAME):\n  System audio output device\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// The exit-code table of --help, the README and the man page, row by row.
// (A signal's 1 is in the terminal tests; the capture's rows, 0 for a
// finished file and 3 for a failed one, in the capture tests.)
TEST(ExitCodes, EachRowOfTheTable) {
    const fs::path show = ShowCopy("exit-show");
    const fs::path broken = ShowCopy("exit-broken");
    // Spoils one picture in a copy of its own, so the other rows still run against an intact show.
    scratch::WriteBytes(broken / "3.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    const fs::path empty = e2e::FreshDir("exit-empty");
    const std::vector<std::string> headless = {"--clock=virtual", "--sound=none", "--video=none"};
    // Works on a copy of headless, so one row's options do not leak into the next.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = headless;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        const char* how;
        fs::path dir;
        std::vector<std::string> args;
        std::string input;
        int code;
    };
    // A run that got under way ends with 1, whether by the credits, a key or a bad file; a request
    // for information gives 0; a command line refused beforehand gives 2. The menu row omits
    // --mode, so that the menu appears and can read the "0".
    const std::vector<Case> cases = {
        {"the end of the show", show, with({"--mode=5"}), "", 1},
        {"a key", show, with({"--mode=5"}), "x", 1},
        {"the menu's exit", show, headless, "0", 1},
        {"Escape at the set-up", show, {"--video=none"}, "\x1b", 1},
        {"a refused data file", broken, with({"--mode=5"}), "", 1},
        {"a sound-kit error", empty, with({"--mode=5"}), "", 1},
        {"--help", empty, {"--help"}, "", 0},
        {"--version", empty, {"--version"}, "", 0},
        {"--sound=device:help", empty, {"--sound=device:help"}, "", 0},
        {"a bad command line", show, {"--mode=9"}, "", 2},
        {"--start past the end", show, with({"--start=30"}), "", 2},
        {"an output onto an input", show, with({"--sound=wav:ilmero.s3m"}), "", 2},
    };
    for (const Case& c : cases) {
        // The dummy driver is needed by the --sound=device:help row and is simply given to all of
        // them.
        const e2e::Result r = e2e::Run(c.dir, c.args, c.input, 60, {"SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.exit_code, c.code) << c.how << "\n" << r.out << r.err;
    }
}

}  // namespace
