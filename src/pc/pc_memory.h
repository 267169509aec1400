// The emulated PC's memory as the program sees it through its DOS extender.
//
// Physical memory: the first megabyte (conventional memory, the VGA window at
// A0000h, the video BIOS ROM at C0000h) and the video card's 4 MiB of frame
// buffer at VIDEO_MEMORY_PHYSICAL. The program's flat linear address space maps
// the first megabyte one to one (linear = physical = segment * 16 + offset);
// other physical memory is reached only through a DPMI 0800h mapping
// (pc/dpmi.h), which gives it a linear address above LINEAR_MAP_BASE.
//
// LinearToHost turns a linear range into a host pointer, or null when any byte
// of the range is not mapped: every access the emulated BIOS makes on behalf
// of the program goes through it, so no register value can reach host memory
// outside the emulated PC.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

constexpr uint32_t FIRST_MEGABYTE = 0x100000;
constexpr uint32_t VGA_MEMORY = 0xA0000;         // the mode 13h screen, 64 KiB window
constexpr uint32_t VGA_WINDOW_BYTES = 0x10000;
constexpr uint32_t VIDEO_ROM = 0xC0000;          // the video BIOS ROM, 32 KiB
constexpr uint32_t VIDEO_ROM_BYTES = 0x8000;
constexpr uint32_t DOS_MEMORY_START = 0x10000;   // conventional memory the DPMI host hands out
constexpr uint32_t DOS_MEMORY_END = 0xA0000;

constexpr uint32_t VIDEO_MEMORY_PHYSICAL = 0xE0000000;  // the card's linear frame buffer
constexpr uint32_t VIDEO_MEMORY_BYTES = 4 * 1024 * 1024;
constexpr uint32_t LINEAR_MAP_BASE = 0x10000000;        // where DPMI 0800h mappings start

// The first megabyte of physical memory (the VGA memory of the grey mode
// among it).
alignas(64) extern std::array<uint8_t, FIRST_MEGABYTE> first_megabyte;

// The card's frame-buffer memory. On a cache-line boundary, as the frames
// are, so that presenting a frame streams whole lines.
alignas(64) extern std::array<uint8_t, VIDEO_MEMORY_BYTES> video_memory;

// Host pointer for the linear range [linear, linear + size), or null when any
// byte of it is not mapped. A size of 0 is treated as 1.
uint8_t* LinearToHost(uint32_t linear, uint32_t size);

// Host pointer for the physical range [physical, physical + size), or null
// when it does not lie inside one piece of physical memory.
uint8_t* PhysicalToHost(uint32_t physical, uint32_t size);

// Linear address of a real-mode segment:offset pointer (high word segment,
// low word offset).
constexpr uint32_t RealPointerToLinear(uint32_t far_pointer) {
    return (far_pointer >> 16) * 16 + (far_pointer & 0xFFFF);
}

// A linear-address mapping of physical memory made by DPMI 0800h.
struct LinearMapping {
    uint32_t linear = 0;
    uint32_t physical = 0;
    uint32_t size = 0;
};

constexpr int MAX_LINEAR_MAPPINGS = 8;  // DPMI 0800h refuses further mappings
extern std::array<LinearMapping, MAX_LINEAR_MAPPINGS> linear_mappings;
extern int linear_mapping_count;

// Clears all memory and removes every mapping (for tests).
void ResetPcMemory();

}  // namespace platform
