// The monitor: shows what the emulated video card displays through the
// backend chosen at MonitorOpen (an SDL window, or nothing with
// --video=none; see host.h), and takes the requested screenshots.
//
// The path of a picture from the program to the window, in one place:
//   the program's Frame32 --PutScreen32--> screen memory of the card
//   (mode 13h: 8-bit indices at A0000h; a VBE mode: its own pixel format in
//   the linear frame buffer, rows `card.pitch` apart) --DecodeScreen--> one
//   0x00RRGGBB word a pixel at the mode's own resolution (mode 13h through
//   the DAC palette, 6-bit values widened to 8) --> a streaming texture of
//   that size --> stretched with nearest sampling onto the largest 4:3
//   rectangle of the window, as a CRT fills its screen whatever the mode.
// Screenshots are the DecodeScreen picture, written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Configures the video card from the options and opens the monitor as they
// say. The window starts hidden (text mode). When no window can be opened it
// prints why, naming --video=none, and quits with 1.
void MonitorOpen();

// Called often from the main thread: handles window events (key presses go
// to the key buffer; Alt+Enter toggles full screen and F12 saves a screenshot,
// neither reaching the key buffer; closing the window is a
// key press), shows or hides the window as the card's mode is graphics or
// text, refreshes it about 70 times a second and takes the screenshots that
// are due. Never waits.
void MonitorPump();

// Closes the window. Safe to call when none is open.
void MonitorClose();

// Called by the video BIOS just before the mode changes: takes screenshots
// that are due, while the old picture is still there.
void MonitorBeforeModeChange();

// Called by the sound kit at every play-status read, with the clock tick the
// read saw: the frame composed next belongs to that tick (screenshots go by
// it) and is new (a paced window shows it at once).
void MonitorFrameRead(uint32_t tick);

// Told by the sound kit while --start composes its way to the start order:
// nothing is shown meanwhile (screenshots are still taken).
void MonitorSetFastForwarding(bool on);

// The clock tick the latest play-status read saw (0 before the first).
uint32_t MonitorFrameTick();

// Play-status reads heard of since start-up: one a frame of the show.
uint64_t MonitorFramesRead();

// When the latest play-status read was answered (steady clock, ns).
int64_t MonitorFrameReadNs();

// Called by the sound kit at a play-status read, before the read waits for
// the machine's pace: a window that shows a paced machine's frames at set
// moments shows the frame composed since the last read, sleeping until its
// moment (the show's loop itself never waits).
void MonitorShowDue();

// How much later than a play-status read the sound should be taken that the
// read reports, for its frame to show the sound heard as it appears (see
// MonitorOutput::LeadNs); 0 without a window showing frames at set moments.
int64_t MonitorLeadNs();

// The window has just shown the frame of the latest read, at `at_ns`
// (steady clock): --present-log gets a line, the tick and the time.
void MonitorNotePresent(int64_t at_ns);

// The card's picture as the monitor shows it: width x height words
// 0x00RRGGBB, row-major. False (and nothing written) in text mode.
bool DecodeScreen(std::vector<uint32_t>& pixels, int& width, int& height);

// Writes width x height 0x00RRGGBB pixels as an 8-bit RGB PNG file. On
// failure returns false with the reason in `error`.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error);

// F12: saves the screen as screenshot-N.png in the current directory, N the
// first number whose file does not exist yet, and prints the name (or why
// it failed) on standard error. Nothing is saved in text mode.
void SaveScreenshot();

// At the show's end: one line on standard error for each --screenshot whose
// tick the run never reached ("no picture at tick T: the show ended at tick N").
void ReportUnreachedScreenshots();

// True while the window exists and is shown.
bool MonitorWindowShown();

// Forgets which screenshots were taken (for tests).
void ResetMonitor();

}  // namespace platform
