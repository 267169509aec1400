// The capture (--capture=FILE): the show on the virtual clock written to a
// video file instead of a window and an audio device. Each 70 Hz tick is one
// frame: the screen as it stands when the tick's sound is rendered, with
// exactly that tick's samples. The capture is the audio output backend
// chosen for --capture (MakeCaptureOutput below); with it the monitor is the
// headless one.
//
// .mkv and .mp4 go through ffmpeg (capture/ffmpeg_pipe.h); .y4m is written
// here (capture/y4m_writer.h) with the sound in a .wav beside it. Frames are
// scaled by --capture-scale or --capture-height and written by a thread of
// their own, so the show composes the next frame while the last one is
// written; --capture-fps below 70 leaves some tick frames out, never any
// sound. Until the capture is finished its files carry the ending ".part".
// An .mkv or .mp4 is finished by a second run of ffmpeg that copies the
// streams and adds the tags, one chapter per scene and the cover, whose
// times and picture are known only at the end.
//
// The folder: this unit, the ffmpeg process (ffmpeg_pipe.h), the .y4m
// writer (y4m_writer.h), the frame scaler (scaler.h), the progress line
// (progress.h) and the tags and chapters (video_tags.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/output_file.h"

#include "capture/video_tags.h"
#include "host/host.h"

namespace platform {

// The exit code of a capture that could not be made or finished.
constexpr int CAPTURE_FAILED_EXIT = 3;
// The exit code of a run whose capture is finished and playable, however
// the show ended (its end, a key, --duration, a signal).
constexpr int CAPTURE_FINISHED_EXIT = 0;

bool CaptureActive();

// Before anything runs: checks that the capture can be made (ffmpeg on PATH
// for .mkv and .mp4, the file can be created) and quits with a message and
// CAPTURE_FAILED_EXIT if not. Does nothing without --capture.
void CaptureCheck();

// The show's length in ticks, for the progress bar (0: not known).
void CaptureSetLength(uint64_t ticks);

// Completes the files (waits for ffmpeg) and gives them their names. On
// failure prints why and quits with CAPTURE_FAILED_EXIT. Runs once; Quit
// runs it too, so every way out leaves a finished file.
void CaptureFinish();

// The picture's sizes on its way to the file: a width x height screen is
// scaled to fed_width x fed_height by whole factors (nearest neighbour), and
// ffmpeg scales it smoothly the rest of the way to out_width x out_height.
// With lines 0 the factors are scale_x and scale_y and nothing is smoothed;
// otherwise the picture is 4:3 in square pixels, lines high, from the largest
// whole factors of the show's 320-column frame that fit (5 x 6 for each 1200
// lines of a 320x200 frame, where nothing is left to smooth).
struct CaptureGeometry {
    int fed_width = 0, fed_height = 0;
    int out_width = 0, out_height = 0;
};
CaptureGeometry CaptureSizeOf(int width, int height, int scale_x, int scale_y, int lines);

// The cover picture's height: 4:3 in square pixels, whole factors of any mode.
constexpr int COVER_LINES = 1200;

// What the finished .mkv or .mp4 says about itself: its tags; the show's
// tick whose frame is the cover (without one, or when the capture ends
// before it, the last frame is); and a chapter from the frame shown after
// the play-status read that brought the 70 Hz clock to `tick`. Chapters are
// given in order; those that began before the capture did give way to the
// last of them, which begins at the first frame. --chapters=FILE lists them
// for a video site.
void CaptureSetTags(const VideoTags& tags);
void CaptureSetPosterTick(uint64_t tick);
void CaptureChapter(uint64_t tick, const std::string& title);

// The audio output for --capture, chosen by the sound kit's chooser: renders
// 1/70 s at each play-status read, as the tick renderer does, and hands that
// tick's sound and the screen as it stands to the capture file; also to
// `sink` (may be null). Closing it finishes the file.
std::unique_ptr<AudioOutput> MakeCaptureOutput(int rate, std::unique_ptr<AudioSink> sink);

// Told by the sound kit after every play-status read: the position the read
// reported, for the progress line.
void CaptureNotePosition(uint32_t order, uint32_t row);

// The names a capture writes: the video, and for .y4m the sound beside it
// (empty otherwise).
std::string CaptureSoundPath(const std::string& video_path);

// Every file a capture to `video_path` writes, for the check that outputs
// never meet (output_file.h): the video and its .part (with, for .mkv and
// .mp4, the files of ffmpeg's finishing copy), and for .y4m the sound and
// its .part.
std::vector<OutputFile> CaptureOutputFiles(const std::string& video_path);

}  // namespace platform
