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

// Runs an ffmpeg command line to its end. True when it ended well;
// otherwise `message` holds what it said (or how it ended).
bool RunFfmpeg(const std::vector<std::string>& args, std::string& message);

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

    // Ends one input: ffmpeg sees its end while the other is still fed. A
    // picture that ends while sound is still on its way must say so, or
    // ffmpeg, waiting for more of it, would read no more sound.
    void EndVideo();
    void EndAudio();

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
