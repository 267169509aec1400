// ffmpeg as a child process fed through two pipes.
#include "capture/ffmpeg_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

constexpr int CHILD_VIDEO_FD = 3;
constexpr int CHILD_AUDIO_FD = 4;
constexpr int HIGH_FD = 10;  // our ends are moved above the child's 3 and 4

// A pipe whose ends are both close-on-exec and above the descriptors the
// child is given, so dup2 onto 3 and 4 never meets one of them.
bool HighPipe(int fds[2]) {
    int raw[2];
    if (pipe(raw) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, HIGH_FD);
        close(raw[i]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return false;
    }
    return true;
}

// Widens the pipe towards a whole frame. A pipe holds 64 KiB unless told
// otherwise, so a frame of a megabyte would cross it in sixteen turns of the
// writer and ffmpeg each: that hand-over, not the encoding, set the pace of
// a capture. The system's limit (1 MiB unless raised) is taken when the
// frame is larger; a pipe that cannot be widened still works, more slowly.
void WidenPipe(int fd, size_t frame_bytes) {
#ifdef F_SETPIPE_SZ
    for (size_t want = std::max<size_t>(frame_bytes, 65536); want >= 65536; want /= 2) {
        if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<size_t>(want, 1u << 30))) >= 0) return;
    }
#else
    (void)fd;
    (void)frame_bytes;
#endif
}

int TemporaryLog() {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/afterimage-ffmpeg-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return -1;
    unlink(name.c_str());
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);
    close(fd);
    return high;
}

std::string ReadLog(int fd) {
    std::string text;
    char block[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        if (got <= 0 || text.size() > 65536) break;
        text.append(block, static_cast<size_t>(got));
        at += got;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How a child that ended without a word of its own ended.
std::string HowItEnded(int status) {
    if (WIFEXITED(status)) return "ffmpeg ended with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    return "ffmpeg ended abnormally";
}

std::string Seconds(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

// What a child has done so far, to tell one at work from one that hangs:
// its processor time and the bytes it has read and written (from /proc; a
// file moved within itself, as MP4's index is at the end, keeps its size),
// with the sizes of its output and of what it said.
std::string WorkDone(pid_t pid, const std::string& output, int log_fd) {
    std::string mark;
    for (const char* what : {"stat", "io"}) {
        const std::string path = "/proc/" + std::to_string(pid) + "/" + what;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[1024];
        const ssize_t got = read(fd, text, sizeof text);
        close(fd);
        if (got > 0) mark.append(text, static_cast<size_t>(got));
    }
    struct stat st;
    if (stat(output.c_str(), &st) == 0) mark.append(1, ' ').append(std::to_string(st.st_size));
    if (log_fd >= 0 && fstat(log_fd, &st) == 0) mark.append(1, ' ').append(std::to_string(st.st_size));
    return mark;
}

// Waits for the child `pid`, taking EINTR in its stride.
void Reap(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// True when ffmpeg ended with exit code 0 and wrote its file's end (it
// exits with 0 after "Error writing trailer" too); otherwise what it said,
// or how it ended.
bool EndedWell(int status, const std::string& said, std::string& message) {
    const bool trailer_failed = said.find("Error writing trailer") != std::string::npos;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !trailer_failed) return true;
    if (!said.empty()) message = said;
    else if (WIFEXITED(status)) message = "ffmpeg ended with exit code " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) message = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    else message = "ffmpeg ended abnormally";
    return false;
}

// The child in a process group of its own, with the signals the program
// ignores or blocks back at their defaults.
struct OwnGroup {
    posix_spawnattr_t attributes;
    OwnGroup() {
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
    }
    ~OwnGroup() { posix_spawnattr_destroy(&attributes); }
    OwnGroup(const OwnGroup&) = delete;
    OwnGroup& operator=(const OwnGroup&) = delete;
};

// Waits for the child `pid` while it works (WorkDone changes); after
// `stall` of nothing, kills its group and gives false. Either way anything
// the child started and left behind is ended with it.
bool WaitWhileItWorks(pid_t pid, const std::string& output, int log_fd, std::chrono::milliseconds stall, int& status) {
    int64_t last_change = NowMs();
    std::string last_mark;
    bool ended_by_itself = true;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        const std::string mark = WorkDone(pid, output, log_fd);
        if (mark != last_mark) {
            last_mark = mark;
            last_change = NowMs();
        } else if (NowMs() - last_change >= stall.count()) {
            ended_by_itself = false;
            kill(-pid, SIGKILL);
            Reap(pid, status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-pid, SIGKILL);
    return ended_by_itself;
}

}  // namespace

std::string FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
        candidate.append(1, '/').append(program);
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::vector<std::string> FfmpegArguments(const FfmpegSetup& s) {
    std::vector<std::string> args = {s.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string fd_video = "pipe:" + std::to_string(CHILD_VIDEO_FD);
    const std::string fd_audio = "pipe:" + std::to_string(CHILD_AUDIO_FD);
    // Both inputs are fully described here, so ffmpeg need not look ahead
    // into them: it would otherwise read seconds of sound before the first
    // frame is taken, more than is fed while a frame waits.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size", size, "-framerate",
                             std::to_string(s.fps), "-probesize", "32", "-analyzeduration", "0",
                             "-thread_queue_size", "64", "-i", fd_video});
    args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(s.sample_rate), "-ac", "2", "-probesize", "32",
                             "-analyzeduration", "0", "-thread_queue_size", "64", "-i", fd_audio});
    args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-aspect", "4:3"});
    if (s.out_width > 0 && s.out_height > 0 && (s.out_width != s.width || s.out_height != s.height)) {
        // The rest of a sharp scale: the frames come scaled by whole factors
        // to just below the size, and are smoothed the rest of the way.
        args.insert(args.end(), {"-vf", "scale=" + std::to_string(s.out_width) + ":" + std::to_string(s.out_height) +
                                            ":flags=bilinear"});
    }
    if (s.mp4) {
        // Visually lossless and playable everywhere. The finishing run puts
        // the index at the front.
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "12", "-pix_fmt", "yuv420p",
                                 "-c:a", "aac", "-b:a", MP4_AUDIO_BITRATE, "-f", "mp4"});
    } else {
        // Lossless: every pixel and every sample as the program made it.
        args.insert(args.end(),
                    {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-c:a", "flac", "-f", "matroska"});
    }
    args.push_back(s.output);
    return args;
}

std::vector<std::string> FfmpegFinishArguments(const FfmpegFinishing& f) {
    std::vector<std::string> args = {f.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
                                     "-i", f.input, "-f", "ffmetadata", "-i", f.metadata};
    if (f.mp4 && !f.cover.empty()) args.insert(args.end(), {"-i", f.cover});
    args.insert(args.end(), {"-map", "0", "-map_metadata", "1", "-map_chapters", "1", "-c", "copy"});
    if (f.mp4) {
        if (!f.cover.empty()) args.insert(args.end(), {"-map", "2", "-disposition:v:1", "attached_pic"});
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    } else {
        if (!f.cover.empty()) {
            args.insert(args.end(), {"-attach", f.cover, "-metadata:s:t:0", "mimetype=image/png", "-metadata:s:t:0",
                                     "filename=cover.png"});
        }
        args.insert(args.end(), {"-f", "matroska"});
    }
    args.push_back(f.output);
    return args;
}

bool RunFfmpeg(const std::vector<std::string>& args, std::string& message, std::atomic<pid_t>* group,
               std::chrono::milliseconds stall) {
    const int log_fd = TemporaryLog();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (log_fd >= 0) posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    OwnGroup own;
    const int err = posix_spawn(&pid, copy[0].c_str(), &actions, &own.attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        if (log_fd >= 0) close(log_fd);
        message = "cannot start " + args[0] + ": " + std::strerror(err);
        return false;
    }
    if (group) group->store(pid);
    int status = 0;
    const bool ended = WaitWhileItWorks(pid, copy.back(), log_fd, stall, status);
    if (group) group->store(0);
    const std::string said = log_fd >= 0 ? ReadLog(log_fd) : "";
    if (log_fd >= 0) close(log_fd);
    if (!ended) {
        message = said + (said.empty() ? "" : "\n") + "ffmpeg did nothing for " + Seconds(stall) +
                  " s, and was stopped";
        return false;
    }
    return status != -1 && EndedWell(status, said, message);
}

FfmpegPipe::~FfmpegPipe() { Kill(); }

bool FfmpegPipe::Start(const FfmpegSetup& setup, std::string& reason) {
    Kill();
    frame_bytes_ = static_cast<size_t>(setup.width) * setup.height * 4;
    int video[2], audio[2];
    if (!HighPipe(video)) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (!HighPipe(audio)) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(video[0]);
        close(video[1]);
        return false;
    }
    WidenPipe(video[1], frame_bytes_);
    log_fd_ = TemporaryLog();
    // A write to a pipe ffmpeg has closed must fail, not end the program.
    signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (log_fd_ >= 0) posix_spawn_file_actions_adddup2(&actions, log_fd_, 2);
    posix_spawn_file_actions_adddup2(&actions, video[0], CHILD_VIDEO_FD);
    posix_spawn_file_actions_adddup2(&actions, audio[0], CHILD_AUDIO_FD);

    // A process group of its own: the terminal's signals are the program's
    // to act on, and a kill of the group ends whatever ffmpeg started too.
    OwnGroup own;

    std::vector<std::string> args = FfmpegArguments(setup);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, setup.ffmpeg.c_str(), &actions, &own.attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(video[0]);
    close(audio[0]);
    if (err != 0) {
        close(video[1]);
        close(audio[1]);
        reason = "cannot start " + setup.ffmpeg + ": " + std::strerror(err);
        return false;
    }
    pid_ = pid;
    video_fd_ = video[1];
    audio_fd_ = audio[1];
    // Our ends never block: a write waits in poll, where the stall limit
    // is kept.
    for (int fd : {video_fd_, audio_fd_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    output_ = setup.output;
    stalled_.store(false);
    last_progress_ms_.store(NowMs());
    return true;
}

bool FfmpegPipe::WriteAll(int fd, const void* data, size_t bytes) {
    if (fd < 0) return false;
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t put = write(fd, at, bytes);
        if (put > 0) {
            at += put;
            bytes -= static_cast<size_t>(put);
            last_progress_ms_.store(NowMs());
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return false;  // EPIPE: ffmpeg has gone
        if (stalled_.load()) return false;
        // The pipe is full. Either pipe moving counts as progress (ffmpeg
        // takes the sound as the picture lets it), so wait in short turns.
        const int64_t idle = NowMs() - last_progress_ms_.load();
        if (idle >= stall_.count()) {
            stalled_.store(true);
            return false;
        }
        struct pollfd room = {fd, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(std::min<int64_t>(100, stall_.count() - idle)));
    }
    return true;
}

bool FfmpegPipe::WriteVideo(const uint32_t* pixels) { return WriteAll(video_fd_, pixels, frame_bytes_); }

bool FfmpegPipe::WriteAudio(const int16_t* samples, size_t frames) {
    return WriteAll(audio_fd_, samples, frames * 2 * sizeof(int16_t));
}

std::string FfmpegPipe::Said() {
    const std::string said = log_fd_ >= 0 ? ReadLog(log_fd_) : "";
    if (log_fd_ >= 0) close(log_fd_);
    log_fd_ = -1;
    return said;
}

void FfmpegPipe::EndVideo() {
    if (video_fd_ >= 0) close(video_fd_);
    video_fd_ = -1;
}

void FfmpegPipe::EndAudio() {
    if (audio_fd_ >= 0) close(audio_fd_);
    audio_fd_ = -1;
}

bool FfmpegPipe::Finish(std::string& message) {
    EndVideo();
    EndAudio();
    if (pid_ <= 0) {
        message = "ffmpeg is not running";
        return false;
    }
    // ffmpeg now encodes what it holds and writes the file's end: wait while
    // it works (its processor time, its reads and writes, its output), and
    // no longer than the stall limit after it stops.
    int status = 0;
    const bool ended = WaitWhileItWorks(pid_, output_, log_fd_, stall_, status);
    pid_ = -1;
    const std::string said = Said();
    if (!ended) {
        message = said + (said.empty() ? "" : "\n") + "ffmpeg did not finish the file: it did nothing for " +
                  Seconds(stall_) + " s, and was stopped";
        return false;
    }
    if (status == -1) {
        message = said.empty() ? "ffmpeg ended abnormally" : said;
        return false;
    }
    return EndedWell(status, said, message);
}

std::string FfmpegPipe::Abandon() {
    const bool stalled = stalled_.load();
    int status = -1;
    const bool running = pid_ > 0;
    if (running) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        Reap(pid_, status);
        pid_ = -1;
    }
    for (int* fd : {&video_fd_, &audio_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    std::string said = Said();
    if (stalled) {
        said += std::string(said.empty() ? "" : "\n") + "ffmpeg took nothing in for " +
                Seconds(stall_) + " s, and was stopped";
    } else if (said.empty()) {
        said = running ? HowItEnded(status) : "ffmpeg is not running";
    }
    return said;
}

void FfmpegPipe::Kill() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        Reap(pid_, status);
        pid_ = -1;
    }
    for (int* fd : {&video_fd_, &audio_fd_, &log_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace platform
