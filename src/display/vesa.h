// The display's only contact with the VESA BIOS Extensions: the controller
// information query, the search for a mode by resolution and bits per pixel,
// setting it with its linear frame buffer mapped, and undoing that.
//
// The BIOS and the DOS extender are reached through the emulated PC's
// interrupt 31h (DPMI) and interrupt 10h (pc/dpmi.h,
// pc/video_bios.h) with the registers of VBE 2.0 and DPMI 0.9.
// Owns the controller information copy, `vbe_area`, `VesaMode` and
// `vbe_mode_active`. Prints nothing; every failure is a null result.
#pragma once

#include <array>
#include <cstdint>

#include "pc/vbe_blocks.h"

namespace display {

// The BIOS's two records, platform::VbeInfoBlock and
// platform::ModeInfoBlock, are in pc/vbe_blocks.h.

// The controller information copy: the block as returned, with its five
// pointers turned into ordinary pointers into `vbe_area`, so that it stays
// valid after the conventional-memory buffer has been released.
struct VbeInfo {
    std::array<uint8_t, 512> block{};   // the 512 bytes as the BIOS returned them
    char VbeSignature[4] = {};
    uint16_t VbeVersion = 0;            // after the VORTEX compatibility rule
    const char* OemStringPtr = nullptr;
    const uint16_t* VideoModePtr = nullptr;  // ends with 0xFFFF
    uint16_t TotalMemory = 0;
    const char* OemVendorNamePtr = nullptr;  // before VBE 2.0 all three point
    const char* OemProductNamePtr = nullptr; // at one NUL byte
    const char* OemProductRevPtr = nullptr;
};

constexpr int VBE_AREA_BYTES = 1024;
constexpr int VBE_AREA_LIMIT = 1023;  // copied data reaching the last byte fails the query

// Mode list, OEM string, then vendor, product and revision strings (or one
// NUL), refilled by every VesaGetInfo.
alignas(2) extern std::array<uint8_t, VBE_AREA_BYTES> vbe_area;

// The mode VesaSetMode set.
struct VesaMode {
    uint32_t number = 0;        // VBE mode number as listed, without the linear-frame-buffer bit
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bpp = 0;           // 15, 16, 24 or 32, as requested
    uint32_t frame_buffer = 0;  // linear address of the mapped frame buffer (top-left pixel)
};

extern VesaMode vesa_mode;
extern bool vbe_mode_active;  // a VesaSetMode mode is active and its frame buffer mapped

// Queries the controller; null when there is no usable VBE BIOS or the copied
// data would not fit in `vbe_area`. The copy is overwritten by every call.
const VbeInfo* VesaGetInfo();

// Sets the first listed mode of width x height at bpp bits per pixel with its
// linear frame buffer, maps the frame buffer and sets the logical scan line
// to `width` pixels. Null when a mode is already active, or the mode cannot
// be found, set or mapped.
const VesaMode* VesaSetMode(int32_t width, int32_t height, uint32_t bpp);

// Releases the frame-buffer mapping and sets text mode 03h, when a mode set
// by VesaSetMode is active; otherwise does nothing.
void VesaRestore();

// No mode active, empty copy and area (for tests).
void ResetVesa();

}  // namespace display
