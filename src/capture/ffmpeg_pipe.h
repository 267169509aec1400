// The ffmpeg command as a child process that encodes what it is fed: raw
// 0x00RRGGBB frames on one pipe (its descriptor 3) and 16-bit stereo samples
// on another (descriptor 4). Its own messages go to a temporary file, so
// they can be shown when it fails.
#pragma once

#include <sys/types.h>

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
    int fps = 70;
    int sample_rate = 44100;
};

// The command line for a setup (the program first).
std::vector<std::string> FfmpegArguments(const FfmpegSetup& setup);

class FfmpegPipe {
public:
    FfmpegPipe() = default;
    FfmpegPipe(const FfmpegPipe&) = delete;
    FfmpegPipe& operator=(const FfmpegPipe&) = delete;
    ~FfmpegPipe();

    // Starts ffmpeg. False with the reason when it cannot be started.
    bool Start(const FfmpegSetup& setup, std::string& reason);

    // Feed one frame (width x height pixels) or `frames` stereo frames of
    // sound. False once ffmpeg has stopped reading (it failed or ended).
    bool WriteVideo(const uint32_t* pixels);
    bool WriteAudio(const int16_t* samples, size_t frames);

    // Ends both inputs and waits for ffmpeg. True when it ended well;
    // otherwise `message` holds what it said (or how it ended).
    bool Finish(std::string& message);

    // Stops ffmpeg at once, without waiting for its output to be complete.
    void Kill();

    bool Running() const { return pid_ > 0; }

private:
    bool WriteAll(int fd, const void* data, size_t bytes);

    pid_t pid_ = -1;
    int video_fd_ = -1;
    int audio_fd_ = -1;
    int log_fd_ = -1;  // ffmpeg's standard error, an unlinked temporary file
    size_t frame_bytes_ = 0;
};

}  // namespace platform
