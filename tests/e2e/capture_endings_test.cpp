// End-to-end: how a capture ends when it is interrupted or its ffmpeg goes
// wrong. Ctrl+C, Ctrl+\ and SIGTERM end a healthy capture with a finished,
// playable file (exit code 0); an ffmpeg that stops reading, hangs, dies,
// runs out of disk or fails to write the file's end fails the capture (exit
// code 3, ffmpeg's message, the .part left) and leaves nothing running.
// Each waits with a generous bound; how fast each ends is measured in
// bench/capture.cpp.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/timeline_show.h"

namespace {

using namespace timeline_show;

using e2e::Output;

bool HaveFfmpeg() { return !Output("command -v ffmpeg ffprobe").empty(); }

// Frames ffprobe decodes from the video stream and the file's duration;
// frames 0 when the file is not playable.
struct Playable {
    long frames = 0;
    double seconds = 0;
    std::string said;
};

Playable Probe(const fs::path& file) {
    Playable p;
    p.said = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames:format=duration -of default=noprint_wrappers=1 '" +
                    file.string() + "' 2>&1");
    std::istringstream lines(p.said);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("nb_read_frames=", 0) == 0) p.frames = std::atol(line.c_str() + 15);
        if (line.rfind("duration=", 0) == 0) p.seconds = std::atof(line.c_str() + 9);
    }
    return p;
}

bool FileLarger(const fs::path& path, uintmax_t bytes) {
    std::error_code ec;
    return fs::file_size(path, ec) > bytes && !ec;
}

// A process that is gone (or only a zombie waiting for its parent).
bool Gone(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

pid_t PidIn(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// The program on a terminal of its own, capturing in dir.
struct TerminalCapture {
    int exit_code = -1;
    std::string screen;
};

// Starts the capture, waits until `ready` holds (bounded), then types
// `keys` or sends `sig` (to `act`'s answer when given, else the program),
// and waits (bounded) for the end.
TerminalCapture CaptureOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                                  const std::function<bool()>& ready, const std::string& keys, int sig,
                                  const std::function<pid_t(pid_t)>& target = nullptr) {
    TerminalCapture run;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<std::string> copy = args;
        std::vector<char*> argv = {const_cast<char*>(AFTERIMAGE_EXE)};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(AFTERIMAGE_EXE, argv.data());
        _exit(127);
    }
    auto read_some = [&](int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(terminal, &set);
        struct timeval tv = {0, ms * 1000};
        if (select(terminal + 1, &set, nullptr, nullptr, &tv) > 0) {
            char block[4096];
            const ssize_t got = read(terminal, block, sizeof block);
            if (got > 0) run.screen.append(block, static_cast<size_t>(got));
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        read_some(10);
    }
    if (!ended) {
        if (!keys.empty()) {
            ssize_t ignored = write(terminal, keys.data(), keys.size());
            (void)ignored;
        }
        if (sig != 0) kill(target ? target(pid) : pid, sig);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            read_some(10);
        }
    }
    read_some(10);
    close(terminal);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A show far longer than any of these runs: 30 orders of 64 rows at speed
// 6 is 11520 ticks, close to three minutes.
fs::path LongShow(const std::string& name) {
    fs::path dir = ShowFolder(name);
    EXPECT_TRUE(WriteModule(dir, TimingModule(30, 64, 6)));
    return dir;
}

TEST(CaptureEndings, CtrlCAndOtherSignalsOnATerminalFinishThePlayableFile) {
    ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is installed by scripts/setup.sh";
    struct Case {
        const char* what;
        const char* file;
        std::string keys;
        int sig;
    };
    const Case cases[] = {
        {"Ctrl+C, .mkv", "show.mkv", "\x03", 0},
        {"Ctrl+C, .mp4", "show.mp4", "\x03", 0},
        {"Ctrl+\\, .mkv", "show.mkv", "\x1c", 0},
        {"SIGTERM, .mp4", "show.mp4", "", SIGTERM},
        {"a key, .mp4", "show.mp4", "q", 0},
    };
    for (const Case& c : cases) {
        const fs::path dir = LongShow("capture-signal");
        const fs::path part = dir / (std::string(c.file) + ".part");
        // A few hundred kilobytes written: ffmpeg is well into the file.
        const TerminalCapture run = CaptureOnTerminal(
            dir, {std::string("--capture=") + c.file, "--capture-scale=1", "--mode=5"},
            [&] { return FileLarger(part, 200000) || FileLarger(dir / c.file, 0); }, c.keys, c.sig);
        EXPECT_EQ(run.exit_code, 0) << c.what << "\n" << run.screen;
        EXPECT_FALSE(fs::exists(part)) << c.what;
        const Playable p = Probe(dir / c.file);
        EXPECT_GT(p.frames, 10) << c.what << ": " << p.said;
        EXPECT_LT(p.frames, 11000) << c.what << ": ended early";
        EXPECT_NEAR(p.seconds, p.frames / 70.0, 0.1) << c.what;
    }
}

// Stand-ins for ffmpeg. Each first makes its output file, as ffmpeg does.
struct StandIn {
    const char* what;
    std::string script;      // after the output file is made
    std::string said;        // in the message
    bool reads_everything;   // the show must end for it to be seen
};

void WriteStandIn(const fs::path& bin, const std::string& body) {
    fs::create_directories(bin);
    std::ofstream fake(bin / "ffmpeg");
    fake << "#!/bin/sh\nfor last; do :; done\n: >\"$last\"\necho $$ >ffmpeg.pid\n" << body;
    fake.close();
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
}

TEST(CaptureEndings, AnFfmpegThatStopsHangsOrFailsTheTrailerFailsTheCaptureAndIsEnded) {
    const StandIn cases[] = {
        {"stops reading", "/usr/bin/head -c 2000000 <&3 >/dev/null\necho 'stand-in: stuck' >&2\nexec /usr/bin/sleep 600\n",
         "stand-in: stuck\nffmpeg took nothing in for 5.0 s, and was stopped", false},
        {"hangs with a child",
         "/usr/bin/sleep 600 &\necho $! >child.pid\nwait\n", "ffmpeg took nothing in for 5.0 s, and was stopped", false},
        {"hangs at the end", "/usr/bin/cat <&4 >/dev/null &\n/usr/bin/cat <&3 >/dev/null\nwait\nexec /usr/bin/sleep 600\n",
         "ffmpeg did not finish the file: it did nothing for 5.0 s, and was stopped", true},
        {"fails the trailer, exit code 0",
         "/usr/bin/cat <&4 >/dev/null &\n/usr/bin/cat <&3 >/dev/null\nwait\n"
         "echo 'Error writing trailer of show.mkv.part: No space left on device' >&2\nexit 0\n",
         "Error writing trailer of show.mkv.part: No space left on device", true},
    };
    for (const StandIn& c : cases) {
        fs::path dir = ShowFolder("capture-stand-in");
        // A short show (about 240 ticks) for the stand-ins that read it all.
        ASSERT_TRUE(WriteModule(dir, c.reads_everything ? TimingModule(30, 2, 4) : TimingModule(30, 64, 6)));
        WriteStandIn(dir / "bin", c.script);
        const e2e::Result r = e2e::Run(dir, {"--capture=show.mkv", "--capture-scale=1", "--mode=5"}, "", 60,
                                       {"PATH=" + (dir / "bin").string()});
        EXPECT_EQ(r.exit_code, 3) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("afterimage: ffmpeg failed while writing show.mkv.part:\n" + c.said + "\n"),
                  std::string::npos)
            << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("afterimage: the capture is not complete; what was written is in show.mkv.part\n"),
                  std::string::npos)
            << c.what << "\n" << r.err;
        EXPECT_TRUE(fs::exists(dir / "show.mkv.part")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "show.mkv")) << c.what;
        EXPECT_TRUE(Gone(PidIn(dir / "ffmpeg.pid"))) << c.what << ": ffmpeg is ended";
        if (fs::exists(dir / "child.pid")) {
            // Its child may take a moment to be reaped by whoever inherits it.
            const pid_t child = PidIn(dir / "child.pid");
            for (int i = 0; i < 500 && !Gone(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(Gone(child)) << c.what << ": what ffmpeg started is ended too";
        }
    }
}

TEST(CaptureEndings, AnFfmpegThatFailsAtOnceNamesNoPartFile) {
    fs::path dir = ShowFolder("capture-fails-at-once");
    ASSERT_TRUE(WriteModule(dir, TimingModule(30, 2, 2)));
    fs::create_directories(dir / "bin");
    {
        std::ofstream fake(dir / "bin" / "ffmpeg");
        fake << "#!/bin/sh\necho 'Unrecognized option: nonsense' >&2\nexit 1\n";
    }
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    const e2e::Result r = e2e::Run(dir, {"--capture=show.mkv", "--mode=5"}, "", 60, {"PATH=" + (dir / "bin").string()});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("afterimage: ffmpeg failed while writing show.mkv.part:\nUnrecognized option: nonsense\n"
                         "afterimage: nothing of the capture was written\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "show.mkv.part"));
}

// The real ffmpeg with nowhere to write: a full device, a FIFO nobody
// reads, a SIGTERM of its own.
TEST(CaptureEndings, ARealFfmpegWithNowhereToWriteFailsTheCapture) {
    ASSERT_TRUE(HaveFfmpeg());
    for (const char* file : {"/dev/full:mkv", "/dev/full:mp4", "fifo.mkv"}) {
        const std::string where = file;
        fs::path dir = LongShow("capture-nowhere");
        std::string target = where;
        if (where.rfind("/dev/full", 0) == 0) {
            // A name of ours for /dev/full, so the format is known.
            target = (dir / ("full." + where.substr(10))).string();
            fs::create_symlink("/dev/full", target);
        } else {
            ASSERT_EQ(mkfifo((dir / where).c_str(), 0600), 0);
        }
        const e2e::Result r = e2e::Run(dir, {"--capture=" + target, "--capture-scale=1", "--mode=5"}, "", 60);
        EXPECT_EQ(r.exit_code, 3) << where << "\n" << r.err;
        EXPECT_NE(r.err.find("afterimage: ffmpeg failed while writing "), std::string::npos) << where << "\n" << r.err;
    }
}

// The program's child named `name`, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && text.substr(open + 1, close - open - 1) == name) return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
}

TEST(CaptureEndings, FfmpegEndedBySigtermFailsTheCapture) {
    ASSERT_TRUE(HaveFfmpeg());
    fs::path dir = LongShow("capture-ffmpeg-sigterm");
    const fs::path part = dir / "show.mkv.part";
    pid_t ffmpeg = 0;
    const TerminalCapture run = CaptureOnTerminal(
        dir, {"--capture=show.mkv", "--capture-scale=1", "--mode=5"}, [&] { return FileLarger(part, 100000); }, "",
        SIGTERM, [&](pid_t program) { return ffmpeg = ChildNamed(program, "ffmpeg"); });
    ASSERT_GT(ffmpeg, 0);
    EXPECT_EQ(run.exit_code, 3) << run.screen;
    EXPECT_NE(run.screen.find("afterimage: ffmpeg failed while writing show.mkv.part:"), std::string::npos)
        << run.screen;
    EXPECT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(dir / "show.mkv"));
}

// A disk that fills up: a small tmpfs in a private mount namespace, so the
// machine's own mounts are not touched.
TEST(CaptureEndings, AFullDiskFailsTheCaptureAndLeavesThePart) {
    ASSERT_TRUE(HaveFfmpeg());
    if (Output("unshare -rm true 2>&1 && echo ok").find("ok") == std::string::npos) {
        GTEST_SKIP() << "unshare -rm is not permitted here: no private mount namespace for a small disk";
    }
    fs::path dir = LongShow("capture-full-disk");
    fs::create_directories(dir / "small");
    const std::string script = "mount -t tmpfs -o size=3m tmpfs small || exit 99; '" + std::string(AFTERIMAGE_EXE) +
                               "' --capture=small/show.mp4 --capture-scale=1 --mode=5 </dev/null 2>err.txt >/dev/null; "
                               "echo \\$? >rc.txt; ls small >listing.txt";
    const std::string rc = Output("cd '" + dir.string() + "' && timeout 60 unshare -rm sh -c \"" + script +
                                  "\"; cat rc.txt");
    const auto err = e2e::ReadFile(dir / "err.txt");
    const std::string said(err.begin(), err.end());
    EXPECT_EQ(rc, "3\n") << said;
    EXPECT_NE(said.find("afterimage: ffmpeg failed while writing small/show.mp4.part:\n"), std::string::npos) << said;
    const auto listing = e2e::ReadFile(dir / "listing.txt");
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "show.mp4.part\n");
}

}  // namespace
