// Display-mode selection at start-up and the display restore at shutdown.
// Owns `ScreenMode` and `screen_base`.
//
// ScreenMode numbering (not the menu's): 1 320x200x32, 2 320x200x24,
// 3 320x200x16 (5:6:5), 4 320x200x15 (5:5:5), 5 VGA 320x200 grey,
// 6 640x400x32, 7 640x480x32.
#pragma once

#include <cstdint>

namespace display {

constexpr int SCREEN_MODE_EXIT = -1;
constexpr int SCREEN_MODE_VGA_GRAY = 5;

// The mode chosen at start-up, 1 to 7 (0 before the choice).
extern int ScreenMode;

// The first byte of the visible screen memory (the top-left pixel): the
// mapped linear frame buffer in a VBE mode, the VGA memory at A0000h in mode 5.
extern uint8_t* screen_base;

// Asks for the display mode on the console and sets it up, falling back step
// by step to simpler modes; without VBE 2.0 goes straight to the VGA grey
// mode. Returns the ScreenMode, or -1 when the user leaves.
int SelectScreenMode();

// VGA mode 13h with the 256-entry grey palette; sets screen_base.
void VgaGraySetup();

// Back to the 80x25 text screen at shutdown: mode 03h directly in ScreenMode
// 5, VesaRestore otherwise.
void RestoreTextScreen();

// ScreenMode 0, screen_base null (for tests).
void ResetScreenMode();

}  // namespace display
