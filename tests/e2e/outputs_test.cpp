// End-to-end: the files the program writes never take the place of the
// show's data files or of each other, however they are spelt; a stale .part
// is replaced, not written through; a FIFO nobody reads never blocks the
// program; every write error of every output is said; the sound written
// beside a capture is exactly the capture's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/child_run.h"
#include "e2e/timeline_show.h"
#include "e2e/wav_header.h"

namespace {

using namespace timeline_show;

// A refusal of the command line: the message first, exit code 2.
void ExpectRefused(const e2e::Result& r, const std::string& message, const std::string& what) {
    // EXPECTs let the callers' loops go on to the next case. Only the first line of standard error
    // is fixed; more may follow. The empty standard output shows that the refusal came before the
    // show printed anything.
    EXPECT_EQ(r.exit_code, 2) << what << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("afterimage: " + message + "\n", 0), 0u) << what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
}

TEST(Outputs, NoOptionWritesOverADataFileInAnySpelling) {
    fs::path dir = e2e::FreshDir("outputs-data");
    e2e::CopyShow(dir);
    fs::create_directories(dir / "sub");
    fs::create_symlink("ilmero.s3m", dir / "link.s3m");
    // A hard link has no target to follow: only the file's identity, its device and inode, tells
    // that this is the module.
    fs::create_hard_link(dir / "ilmero.s3m", dir / "hard.s3m");
    fs::create_symlink(dir, dir / "sub" / "here");
    // Names a capture takes, leading to a data file.
    fs::create_symlink("ilmero.s3m", dir / "link.y4m");
    fs::create_hard_link(dir / "1.jpg", dir / "hard.mkv");
    fs::create_symlink("poksi.asc", dir / "sound.wav");  // the sound of sound.y4m
    const std::vector<uint8_t> module = e2e::ReadFile(dir / "ilmero.s3m");

    const std::vector<std::string> spellings = {"ilmero.s3m",
                                                "./ilmero.s3m",
                                                (dir / "ilmero.s3m").string(),
                                                "sub/../ilmero.s3m",
                                                "sub/here/ilmero.s3m",
                                                "link.s3m",
                                                "hard.s3m"};
    struct Option {
        std::string prefix, what;
    };
    // prefix stands before the file name on the command line; what is the name the refusal gives
    // that output. Each option meets all seven spellings, 35 runs in all.
    const std::vector<Option> options = {{"--positions=", "the positions file"},
                                         {"--status-log=", "the status log"},
                                         {"--present-log=", "the present log"},
                                         {"--screenshot=5:", "the screenshot"},
                                         {"--sound=wav:", "the WAV file"}};
    for (const Option& option : options) {
        for (const std::string& name : spellings) {
            // With the key, a run that was not refused would go on to play and write, which the
            // comparison of the module at the end would show.
            const e2e::Result r = e2e::Run(dir, {"--video=none", "--clock=virtual", option.prefix + name}, "5");
            ExpectRefused(r, option.what + " " + name + " is one of the show's data files", option.prefix + name);
        }
    }
    for (const std::string capture : {"link.y4m", "hard.mkv"}) {
        ExpectRefused(e2e::Run(dir, {"--capture=" + capture}), "the capture " + capture + " is one of the show's data files",
                      capture);
    }
    // The sound takes the capture's name with .wav in place of .y4m. sound.y4m itself is a new
    // name, so the refusal comes from the sound alone.
    ExpectRefused(e2e::Run(dir, {"--capture=sound.y4m"}),
                  "the capture's sound sound.wav is one of the show's data files", "sound.y4m");
    // The show's files where --data finds them, the run started elsewhere.
    fs::create_directories(dir / "elsewhere");
    // Relative names count from the folder the program runs in, not from --data: ../sub/here/1.jpg
    // goes up to dir, through the link back to dir, and on to 1.jpg.
    for (const std::string& name : std::vector<std::string>{"../ilmero.s3m", (dir / "poksi.asc").string(), "../sub/here/1.jpg"}) {
        ExpectRefused(e2e::Run(dir / "elsewhere", {"--data=" + dir.string(), "--positions=" + name}),
                      "the positions file " + name + " is one of the show's data files", "--data, " + name);
    }
    // All seven spellings lead to this file, so one comparison covers them.
    EXPECT_EQ(e2e::ReadFile(dir / "ilmero.s3m"), module) << "the module is untouched";
    EXPECT_FALSE(fs::exists(dir / "sound.y4m.part"));
}

TEST(Outputs, NoTwoOutputsAreOneFile) {
    fs::path dir = e2e::FreshDir("outputs-each-other");
    e2e::CopyShow(dir);
    // Known bytes, so that a run which emptied the file before refusing is noticed at the end.
    tools::WriteBytes((dir / "p.csv").string(), {'k', 'e', 'e', 'p'});
    fs::create_symlink("p.csv", dir / "p-link.csv");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Apart from p.csv and its link none of these files exist yet, so resolved names have to be
    // compared: a.png with ./a.png, v.mkv with its absolute path. A capture claims four names, its
    // own, its sound's and a part file for each, and the last four cases take one of them each.
    const Case cases[] = {
        {{"--sound=wav:e.wav", "--positions=e.wav"}, "the positions file e.wav is the same file as the WAV file e.wav"},
        {{"--positions=p.csv", "--status-log=p-link.csv"},
         "the status log p-link.csv is the same file as the positions file p.csv"},
        {{"--screenshot=1:a.png", "--screenshot=2:./a.png"},
         "the screenshot ./a.png is the same file as the screenshot a.png"},
        {{"--positions=x.y4m.part", "--capture=x.y4m"},
         "the capture's part file x.y4m.part is the same file as the positions file x.y4m.part"},
        {{"--status-log=x.wav", "--capture=x.y4m"},
         "the capture's sound x.wav is the same file as the status log x.wav"},
        {{"--sound=wav:x.wav.part", "--capture=x.y4m"},
         "the capture's sound part file x.wav.part is the same file as the WAV file x.wav.part"},
        {{"--screenshot=9:" + (dir / "v.mkv").string(), "--capture=v.mkv"},
         "the capture v.mkv is the same file as the screenshot " + (dir / "v.mkv").string()},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        ExpectRefused(e2e::Run(dir, c.args), c.message, what);
    }
    EXPECT_EQ(e2e::ReadFile(dir / "p.csv"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

TEST(Outputs, TheSetupScreensWavFileMeetsTheSameCheck) {
    // The screen's last output, the WAV file afterimage.wav: down past every
    // output found, then Enter (and a mode, were the show to go on).
    std::string choose_wav = "1";
    // Twelve presses of cursor down only have to outnumber the outputs found; this counts on
    // further presses staying on the last one.
    for (int i = 0; i < 12; ++i) choose_wav += "\x1b[B";
    choose_wav += "\n5";
    struct Case {
        std::string folder;
        std::vector<std::string> args;
        std::string message;
    };
    fs::path dir = e2e::FreshDir("outputs-setup-wav");
    e2e::CopyShow(dir);
    fs::create_directories(dir / "linked");
    e2e::CopyShow(dir / "linked");
    fs::create_symlink("ilmero.s3m", dir / "linked" / "afterimage.wav");
    const std::vector<uint8_t> module = e2e::ReadFile(dir / "ilmero.s3m");
    // The first name is already taken by another output, the second leads to a data file. Either
    // clash arises only once the screen has chosen the WAV file, after the command line itself was
    // accepted.
    const Case cases[] = {
        {".", {"--positions=afterimage.wav"},
         "the WAV file afterimage.wav is the same file as the positions file afterimage.wav"},
        {"linked", {}, "the WAV file afterimage.wav is one of the show's data files"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--video=none", "--clock=virtual"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const e2e::Result r = e2e::Run(dir / c.folder, args, choose_wav, 60, {"SDL_AUDIODRIVER=dummy"});
        // ExpectRefused does not fit: the setup screen comes before the refusal, so the message is
        // looked for anywhere and standard output is left unchecked.
        EXPECT_EQ(r.exit_code, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find("afterimage: " + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(e2e::ReadFile(dir / c.folder / "ilmero.s3m"), module) << "the module is untouched";
    }
    const std::vector<uint8_t> positions = e2e::ReadFile(dir / "afterimage.wav");
    EXPECT_EQ(std::string(positions.begin(), positions.end()).rfind("tick,order,", 0), 0u)
        << "the positions file keeps its header: no WAV header was written over it";
}

TEST(Outputs, AStalePartLinkIsReplacedNotWrittenThrough) {
    fs::path dir = ShowFolder("outputs-stale-part");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 1, 1)));
    tools::WriteBytes((dir / "victim.txt").string(), {'k', 'e', 'e', 'p'});
    // One link is relative and one absolute. A plain open for writing follows either and would
    // empty victim.txt.
    fs::create_symlink("victim.txt", dir / "show.y4m.part");
    fs::create_symlink(dir / "victim.txt", dir / "show.wav.part");
    const e2e::Result r = e2e::Run(dir, {"--capture=show.y4m", "--capture-scale=1", "--mode=5"});
    // A finished capture exits with 0, where a show merely played gives 1.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::ReadFile(dir / "victim.txt"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    // symlink_status looks at the link itself. is_regular_file on the path alone would also accept
    // a link to victim.txt that had been renamed into place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "show.y4m")));
    EXPECT_EQ(e2e::WavHeaderFault(dir / "show.wav"), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "show.y4m.part")));
}

TEST(Outputs, AFifoNobodyReadsIsSaidAndNeverWaitedFor) {
    fs::path dir = ShowFolder("outputs-fifo");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 1, 1)));
    // Opening a FIFO for writing normally waits for a reader. A run that waited would be killed
    // after the harness's 60 s with exit code -1, which no case accepts. Without the FIFO the
    // options would just write a plain file, hence the ASSERT.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string option, message;
        int exit_code;
    };
    // An empty message means that only the words about the FIFO are looked for. A failed capture
    // has an exit code of its own, 3.
    const Case cases[] = {
        {"--positions=fifo", "afterimage: cannot write fifo: nothing is reading from the FIFO\n", 1},
        {"--status-log=fifo", "afterimage: cannot write the status log fifo: nothing is reading from the FIFO\n", 1},
        {"--screenshot=3:fifo", "afterimage: cannot write screenshot fifo: nothing is reading from the FIFO\n", 1},
        {"--capture=fifo.y4m", "", 3},
    };
    fs::create_symlink("fifo", dir / "fifo.y4m");
    for (const Case& c : cases) {
        const e2e::Result r = e2e::Run(dir, {"--video=none", "--clock=virtual", "--sound=none", "--mode=5", c.option});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.option << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message.empty() ? "nothing is reading from the FIFO" : c.message), std::string::npos)
            << c.option << "\n" << r.err;
    }
    // The WAV output is opened before the show: its failure is the kit's.
    const e2e::Result wav = e2e::Run(dir, {"--video=none", "--clock=virtual", "--sound=wav:fifo", "--mode=5"});
    EXPECT_EQ(wav.exit_code, 1) << wav.err;
    EXPECT_NE(wav.out.find("fifo"), std::string::npos) << wav.out;
}

TEST(Outputs, DevNullTakesEveryOutputAtOnce) {
    fs::path dir = ShowFolder("outputs-null");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 1, 1)));
    // /dev/null is exempt from the rule that no two outputs are one file: four share it here. The
    // second screenshot goes into the same pipe as the show's text, so r.out holds PNG bytes too
    // and the credits are searched for, not compared.
    const e2e::Result r = e2e::Run(dir, {"--video=none", "--clock=virtual", "--sound=wav:/dev/null", "--mode=5",
                                         "--positions=/dev/null", "--status-log=/dev/null", "--screenshot=3:/dev/null",
                                         "--screenshot=4:/dev/stdout"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Credits:"), std::string::npos);
}

TEST(Outputs, EveryWriteErrorIsSaid) {
    fs::path dir = ShowFolder("outputs-full");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 4, 2)));
    struct Case {
        std::string option, message;
    };
    // Linux's /dev/full opens without trouble and fails each write with ENOSPC, so the error turns
    // up in the writing, perhaps only when a buffer is flushed, and not in the opening.
    const Case cases[] = {
        {"--status-log=/dev/full", "afterimage: cannot write the status log /dev/full: No space left on device\n"},
        {"--positions=/dev/full", "afterimage: cannot write /dev/full: No space left on device\n"},
        {"--screenshot=3:/dev/full", "afterimage: cannot write screenshot /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        const e2e::Result r = e2e::Run(dir, {"--video=none", "--clock=virtual", "--sound=none", "--mode=5", c.option});
        // A show without errors exits with 1 as well, so the message is what tells.
        EXPECT_EQ(r.exit_code, 1) << c.option;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.option << "\n" << r.err;
    }
}

TEST(Outputs, AWavBesideAY4mCaptureIsExactlyTheCapturesSound) {
    fs::path dir = ShowFolder("outputs-y4m-wav");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
    const e2e::Result r =
        e2e::Run(dir, {"--capture=show.y4m", "--capture-scale=1", "--mode=5", "--sound=wav:music.wav"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "");
    // Two empty files would be equal too, so a floor is set: 100 ticks' worth, 252,000 bytes,
    // where 29 positions of 2 rows at speed 2 last 116 ticks.
    EXPECT_GT(e2e::WavDataBytes(dir / "music.wav"), 100u * 630 * 4);
    EXPECT_TRUE(e2e::ReadFile(dir / "music.wav") == e2e::ReadFile(dir / "show.wav"));
}

TEST(Outputs, AFileSizeLimitEndsTheShowWithTheWavFinished) {
    fs::path dir = ShowFolder("outputs-ulimit");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 16, 6)));  // 40 s of music: 7 MB of WAV
    const e2e::Result r = e2e::RunInChild(
        dir, {"--sound=wav:music.wav", "--video=none", "--clock=virtual", "--mode=5"}, "",
        [] {
            // RLIMIT_FSIZE counts bytes: 1,024,000, about a seventh of the WAV. A write past it
            // raises SIGXFSZ, which kills a process that neither ignores nor handles it; otherwise
            // the write fails with EFBIG, "File too large".
            struct rlimit limit = {1000 * 1024, 1000 * 1024};  // ulimit -f 1000
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        60);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The sizes in a WAV header are known only at the end but lie at the start of the file, where
    // the limit still lets them be rewritten.
    EXPECT_EQ(e2e::WavHeaderFault(dir / "music.wav"), "");
    // 921,600 bytes, a little under the limit: what was played before the failure is kept.
    EXPECT_GT(e2e::WavDataBytes(dir / "music.wav"), 900u * 1024);
    // The streams are joined because either may carry the message.
    EXPECT_NE((r.out + r.err).find("music.wav: File too large"), std::string::npos) << r.out << r.err;
}

}  // namespace
