// The capture (--capture=FILE): the show on the virtual clock written to a
// video file instead of a window and an audio device. Each 70 Hz tick is one
// frame: the screen as it stands when the tick's sound is rendered, with
// exactly that tick's samples. The capture is the audio output backend
// chosen for --capture (MakeCaptureOutput in host.h); with it the monitor is
// the headless one.
//
// .mkv and .mp4 go through ffmpeg (platform/ffmpeg_pipe.h); .y4m is written
// here (platform/y4m_writer.h) with the sound in a .wav beside it. Frames are
// scaled by --capture-scale and written by a thread of their own, so the show
// composes the next frame while the last one is written. Until the capture
// is finished its files carry the ending ".part".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"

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

// The names a capture writes: the video, and for .y4m the sound beside it
// (empty otherwise).
std::string CaptureSoundPath(const std::string& video_path);

// Every file a capture to `video_path` writes, for the check that outputs
// never meet (output_file.h): the video and its .part, and for .y4m the
// sound and its .part.
std::vector<OutputFile> CaptureOutputFiles(const std::string& video_path);

}  // namespace platform
