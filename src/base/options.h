// The emulated PC's settings, as the command line gives them
// (control/command_line.h parses it): how the sound kit, the clock, the video
// card and the monitor are set up. The show itself reads no options; these
// only choose what the machine it runs on looks like.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SoundChoice { Ask, Default, None, Wav, Device };
enum class ClockKind { Real, Virtual };
enum class VideoKind { Window, Fullscreen, None };

struct VbeModeSpec {
    int width = 0;
    int height = 0;
    int bpp = 0;  // 15, 16, 24 or 32
};

struct ScreenshotRequest {
    uint32_t tick = 0;
    std::string path;
};

struct Options {
    std::string data_dir;              // --data=DIR; empty: searched for (data_folder.h)
    bool list_devices = false;         // --sound=device:help
    SoundChoice sound = SoundChoice::Ask;
    std::string sound_target;          // the WAV file or the device name
    int mix_rate = 44100;              // mixing rate in Hz
    bool mix_rate_given = false;       // --rate given (an .mp4 capture mixes at 48000 otherwise)
    int audio_latency_ms = 0;          // --audio-latency: delay after the audio device (speakers, a receiver)
    ClockKind clock = ClockKind::Real;
    int speed = 70;                    // frames a second the machine finishes at most, 0 = unpaced
    std::string status_log;            // a line for each play-status read, if given
    std::string present_log;           // a line for each frame the window shows, if given
    VideoKind video = VideoKind::Window;
    int scale = 0;                     // window scale, 0 = largest that fits
    int vbe_version = 0x0200;          // 0 = the card has no VBE
    std::string vbe_oem = "Afterimage Virtual VGA";
    bool vbe_modes_given = false;
    std::vector<VbeModeSpec> vbe_modes;  // the card's VBE modes, in list order
    std::vector<ScreenshotRequest> screenshots;
    // --duration: the show ends as a key press would once the 70 Hz clock
    // has run this many ticks (the seconds given, rounded up to whole ticks).
    bool duration_given = false;
    uint32_t duration_ticks = 0;

    // Capture and timing tools.
    std::string capture_path;          // --capture=FILE (.mkv, .mp4 or .y4m); empty: no capture
    int capture_scale_x = 2;           // --capture-scale=N (both) or WxH, 1 to 16 each
    int capture_scale_y = 2;
    int capture_height = 0;            // --capture-height=N: 4:3 in square pixels, N lines; 0: by the scale
    int capture_fps = 70;              // --capture-fps=N, 1 to 70
    std::string chapters_path;         // --chapters=FILE.txt; empty: none
    int mode_key = 0;                  // --mode=N: the display-mode menu's answer, '1' to '7'; 0 asks
    std::string positions_path;        // --positions=FILE.csv; empty: none
    bool start_given = false;          // --start=ORDER given
    uint32_t start_order = 0;
    bool seek_given = false;           // --seek=TICK given
    uint32_t seek_tick = 0;
};

// The mixing rate of an .mp4 capture without --rate, as video sites take it.
constexpr int MP4_MIX_RATE = 48000;

// The longest --duration, in seconds.
constexpr long MAX_DURATION_SECONDS = 1000000;

// What a capture file holds, by its name's ending.
enum class CaptureFormat { None, Mkv, Mp4, Y4m };
CaptureFormat CaptureFormatOf(const std::string& path);

extern Options options;

// Back to the defaults (for tests).
void ResetOptions();

}  // namespace platform
