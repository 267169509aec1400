// Display-mode selection at start-up and the display restore at shutdown.
// Owns `ScreenMode` and `screen_base`.
#pragma once

#include <cstdint>

namespace display {

// ScreenMode numbers (not the menu's keys).
constexpr int SCREEN_MODE_32 = 1;           // 320x200, 32 bits
constexpr int SCREEN_MODE_24 = 2;           // 320x200, 24 bits
constexpr int SCREEN_MODE_16 = 3;           // 320x200, 16 bits (5:6:5)
constexpr int SCREEN_MODE_15 = 4;           // 320x200, 15 bits (5:5:5)
constexpr int SCREEN_MODE_VGA_GRAY = 5;     // VGA mode 13h, 256 greys
constexpr int SCREEN_MODE_640X400_32 = 6;   // 640x400, 32 bits, each pixel doubled
constexpr int SCREEN_MODE_640X480_32 = 7;   // the same between two black bands of 40 rows
constexpr int SCREEN_MODE_EXIT = -1;        // the user left the menu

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
