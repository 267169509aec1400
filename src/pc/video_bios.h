// The emulated video card: a VGA with its DAC and mode 13h, and a video BIOS
// with VESA BIOS Extensions (4F00h, 4F01h, 4F02h, 4F06h) over 4 MiB of
// linear frame buffer.
//
// The card's make-up -- VBE version (or none), OEM, vendor, product and
// revision strings, the list of VBE modes and their pixel formats -- is
// `card_config`, set from the command line (--vbe, --vbe-oem, --vbe-modes) by
// ConfigureVideoCard or directly by tests, which can also make it fail:
// 4F01h for one mode, 4F02h for one or every mode. The strings and the mode list are
// written into the card's ROM at C000h, behind the segment:offset pointers of
// the VbeInfoBlock, on every 4F00h.
//
// `card` is what the card displays now; the monitor (host/monitor.h)
// reads it, and tests inspect it. The monitor also hears of every mode
// change just before it happens, through SetModeChangeListener.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/dpmi.h"

namespace platform {

// How a VBE mode lays out one pixel in memory.
enum class PixelLayout : uint8_t {
    Rgb555,    // 16-bit little-endian word, 0RRRRRGGGGGBBBBB
    Rgb565,    // 16-bit little-endian word, RRRRRGGGGGGBBBBB
    Bgr24,     // three bytes: blue, green, red
    Xrgb8888,  // 32-bit little-endian word 0x00RRGGBB
};

uint32_t BytesPerPixel(PixelLayout layout);

// One VBE mode of the card.
struct CardMode {
    uint16_t number = 0;        // VBE mode number (0x100 and up)
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bits_per_pixel = 0;  // as 4F01h reports it (a 5:5:5 mode may say 16)
    PixelLayout layout = PixelLayout::Xrgb8888;
};

constexpr int REFUSE_EVERY_MODE = 0x10000;
constexpr uint16_t FIRST_CARD_MODE_NUMBER = 0x140;  // modes from the command line: 0x140, 0x141, ...

struct VideoCardConfig {
    uint16_t vbe_version = 0x0200;  // 0: no VESA BIOS Extensions
    std::string oem = "Afterimage Virtual VGA";
    std::string vendor = "Afterimage";
    std::string product = "Virtual VGA";
    std::string revision = "1.0";
    std::vector<CardMode> modes;       // in list order
    bool terminate_mode_list = true;   // false: the ROM list lacks its 0xFFFF
    uint32_t mode_list_pointer = 0;    // non-zero: VideoModePtr points here instead (segment:offset)
    uint32_t oem_pointer = 0;          // non-zero: OemStringPtr points here instead
    int fail_mode_info = -1;           // this mode's 4F01h answers AL != 4Fh
    int refuse_set_mode = -1;          // this mode's 4F02h answers AH = 01h (REFUSE_EVERY_MODE: all)
};

extern VideoCardConfig card_config;

// The six VBE modes the display-mode menu can ask for: 320x200 at 15, 16, 24
// and 32 bits, 640x400x32 and 640x480x32.
std::vector<CardMode> DefaultCardModes();

// Builds modes numbered from FIRST_CARD_MODE_NUMBER for WIDTHxHEIGHTxBITS
// specs (15: 5:5:5, 16: 5:6:5, 24: B,G,R bytes, 32: 0x00RRGGBB words).
CardMode MakeCardMode(uint16_t number, int width, int height, int bpp);

enum class ScreenKind : uint8_t { Text, Vga13, Vbe };

struct CardState {
    ScreenKind kind = ScreenKind::Text;  // 80x25 text at power-on
    uint16_t vbe_mode = 0;               // the VBE mode number while kind is Vbe
    int width = 0;
    int height = 0;
    uint32_t pitch = 0;                  // bytes from one row to the next
    PixelLayout layout = PixelLayout::Xrgb8888;
    std::array<std::array<uint8_t, 3>, 256> dac{};  // 6-bit red, green, blue
    uint8_t dac_address = 0;
    uint8_t dac_component = 0;  // 0 red, 1 green, 2 blue
    bool dac_reading = false;   // last index written was the read index (3C7h)
    uint32_t mode_sets = 0;     // successful mode changes since reset
};

extern CardState card;

// Video BIOS calls as the program logs them, for tests.
struct BiosCall {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    bool real_mode = false;  // through DPMI 0300h
};
constexpr int BIOS_LOG_SIZE = 256;  // later calls are counted but not kept
extern std::array<BiosCall, BIOS_LOG_SIZE> bios_log;
extern int bios_log_count;

// Interrupt 10h called directly from protected mode: the functions that pass
// only registers (AH = 00h, 4F02h, 4F06h). Functions that need a buffer
// (4F00h, 4F01h) must go through DPMI 0300h and are left unanswered here.
void Int10(CpuRegs& regs);

// Interrupt 10h in real mode, as DPMI 0300h runs it.
void VideoBiosRealMode(RealModeCall& call);

// The I/O ports. The card decodes the VGA DAC: 3C7h read index, 3C8h write
// index, 3C9h data. Other ports read as 0FFh and ignore writes.
void OutPortByte(uint16_t port, uint8_t value);
uint8_t InPortByte(uint16_t port);

// card_config from the command-line options.
void ConfigureVideoCard();

// Power-on state: text mode, default card, empty log (also clears memory).
void ResetVideoCard();

// `listener` (null: none) runs just before every mode change, while the old
// picture is still on the screen. Kept across ResetVideoCard.
void SetModeChangeListener(void (*listener)());

}  // namespace platform
