// The ffmpeg command as a child process that encodes what it is fed: raw
// 0x00RRGGBB frames on one pipe (its descriptor 3) and 16-bit stereo samples
// on another (descriptor 4). Its own messages go to a temporary file, so
// they can be shown when it fails.
//
// The child is ours alone: it runs in a process group of its own, so the
// terminal's Ctrl+C and Ctrl+\ reach only the program, which then ends the
// capture itself. Nothing waits on it for ever: a write that makes no
// progress for the stall limit (ffmpeg stopped reading, hangs, or its disk
// is full), and a child that, its input ended, does nothing (no processor
// time, no reads or writes) for the stall limit, fail, and the child's
// whole process group is killed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The full path of `program` found on PATH, or empty.
std::string FindOnPath(const std::string& program);

struct FfmpegSetup {
    std::string ffmpeg = "ffmpeg";  // the program to run
    std::string output;             // the file it writes
    bool mp4 = false;               // H.264 4:2:0 and AAC in MP4; else lossless RGB H.264 and FLAC in Matroska
    int width = 0, height = 0;      // frame size as fed
    int out_width = 0, out_height = 0;  // scaled smoothly to this size; 0: as fed
    int fps = 70;
    int sample_rate = 44100;
};

// The AAC bit rate of an .mp4, as video sites recommend for stereo.
inline constexpr const char* MP4_AUDIO_BITRATE = "320k";

// The command line for a setup (the program first).
std::vector<std::string> FfmpegArguments(const FfmpegSetup& setup);

// The finishing run: the encoded streams copied unchanged into the finished
// file, with the tags and chapters of an FFMETADATA file and, if given, a
// cover picture (a PNG): an attachment in Matroska, the cover art in MP4.
struct FfmpegFinishing {
    std::string ffmpeg = "ffmpeg";
    std::string input;     // the encoded file
    std::string metadata;  // the FFMETADATA file
    std::string cover;     // empty: none
    std::string output;
    bool mp4 = false;
};
std::vector<std::string> FfmpegFinishArguments(const FfmpegFinishing& finishing);

// Runs an ffmpeg command line to its end, in a process group of its own
// (its pid in `group` meanwhile, for a kill from a signal handler). True
// when it ended well (exit code 0, its file's end written); otherwise
// `message` holds what it said (or how it ended). One that does nothing
// (no processor time, no reads or writes) for `stall` is killed.
bool RunFfmpeg(const std::vector<std::string>& args, std::string& message, std::atomic<pid_t>* group = nullptr,
               std::chrono::milliseconds stall = std::chrono::milliseconds(5000));

class FfmpegPipe {
public:
    FfmpegPipe() = default;
    FfmpegPipe(const FfmpegPipe&) = delete;
    FfmpegPipe& operator=(const FfmpegPipe&) = delete;
    ~FfmpegPipe();

    // Starts ffmpeg. False with the reason when it cannot be started.
    bool Start(const FfmpegSetup& setup, std::string& reason);

    // Feed one frame (width x height pixels) or `frames` stereo frames of
    // sound; the two may be fed from two threads. False once ffmpeg has
    // stopped reading (it failed or ended) or has taken nothing from either
    // pipe for the stall limit.
    bool WriteVideo(const uint32_t* pixels);
    bool WriteAudio(const int16_t* samples, size_t frames);

    // Ends one input: ffmpeg sees its end while the other is still fed. A
    // picture that ends while sound is still on its way must say so, or
    // ffmpeg, waiting for more of it, would read no more sound.
    void EndVideo();
    void EndAudio();

    // Ends both inputs and waits for ffmpeg. True when it ended well: exit
    // code 0 and no "Error writing trailer" (ffmpeg exits 0 after it). Else
    // `message` holds what it said (or how it ended). A child that has not
    // ended after doing nothing for the stall limit is killed.
    bool Finish(std::string& message);

    // After a failed write: kills ffmpeg at once and gives what it said and
    // why the write failed.
    std::string Abandon();

    // Stops ffmpeg (and whatever it started) at once, without waiting for
    // its output to be complete.
    void Kill();

    bool Running() const { return pid_ > 0; }

    // The child's process group, for a kill from a signal handler (0: none).
    pid_t ProcessGroup() const { return pid_ > 0 ? pid_ : 0; }

    // How long a pipe may make no progress (5 s unless set; for tests).
    void SetStallLimit(std::chrono::milliseconds limit) { stall_ = limit; }

private:
    bool WriteAll(int fd, const void* data, size_t bytes);
    std::string Said();

    std::chrono::milliseconds stall_{5000};
    std::atomic<int64_t> last_progress_ms_{0};  // steady clock, either pipe
    std::atomic<bool> stalled_{false};
    std::string output_;
    pid_t pid_ = -1;
    int video_fd_ = -1;
    int audio_fd_ = -1;
    int log_fd_ = -1;  // ffmpeg's standard error, an unlinked temporary file
    size_t frame_bytes_ = 0;
};

}  // namespace platform
