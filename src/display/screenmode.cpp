// The display-mode menu, its fall-back chain, the VGA grey set-up and the
// text-mode restore.
#include "display/screenmode.h"

#include <array>
#include <cstdio>

#include "base/options.h"
#include "display/vesa.h"
#include "pc/dpmi.h"
#include "pc/keyboard.h"
#include "pc/pc_memory.h"
#include "pc/video_bios.h"

namespace display {

int ScreenMode = 0;
uint8_t* screen_base = nullptr;

namespace {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint32_t VGA_SCREEN_BYTES = 320 * 200;

// One step of the fall-back chain. The chain is entered at the step of the
// menu key and runs downwards; the last step (VGA grey) cannot fail.
struct ChainStep {
    char key;
    int32_t width;
    int32_t height;
    uint32_t bpp;
    int screen_mode;
    const char* success;
    const char* failure;
};

constexpr std::array<ChainStep, 6> VBE_CHAIN = {{
    {'7', 640, 480, 32, SCREEN_MODE_640X480_32, "Setting mode 640x480 32bpp",
     "Could not set 640x480 32bpp mode, dropping to 640x400\n"},
    {'6', 640, 400, 32, SCREEN_MODE_640X400_32, "Setting mode 640x400 32bpp",
     "Could not set 640x400 32bpp mode, dropping to 320x200bit\n"},
    {'5', 320, 200, 32, SCREEN_MODE_32, "Setting mode 320x200 32bpp",
     "Could not set 320x200 32bpp mode, dropping to 24bit\n"},
    {'4', 320, 200, 24, SCREEN_MODE_24, "Setting mode 320x200 24bpp",
     "Could not set 320x200 24bpp mode, dropping to 16bit\n"},
    {'3', 320, 200, 16, SCREEN_MODE_16, "Setting mode 320x200 16bpp",
     "Could not set 320x200 16bpp mode, dropping to 15bit\n"},
    {'2', 320, 200, 15, SCREEN_MODE_15, "Setting mode 320x200 15bpp",
     "Could not set 320x200 15bpp mode, dropping to 8bit\n"},
}};

constexpr const char* MENU =
    "\n\nSelect screen mode:\n"
    "1) 320x200/8bit (grayscale VGA)\n"
    "2) 320x200/15bit \n"
    "3) 320x200/16bit \n"
    "4) 320x200/24bit\n"
    "5) 320x200/32bit\n"
    "6) 640x400/32bit (conversion to 320x200)\n"
    "7) 640x480/32bit(conversion to 320x240)\n"
    "0) Exit\n";

void SetVideoMode(uint8_t mode) {
    platform::CpuRegs r;
    r.eax = mode;  // AH = 00h set video mode
    platform::Int10(r);
}

}  // namespace

void VgaGraySetup() {
    SetVideoMode(0x13);
    for (int i = 0; i < 256; ++i) {
        // The index is written afresh for every entry rather than relying on
        // the DAC's auto-increment.
        platform::OutPortByte(DAC_WRITE_INDEX, static_cast<uint8_t>(i));
        const uint8_t level = static_cast<uint8_t>(i / 4);  // the DAC's 6-bit range
        platform::OutPortByte(DAC_DATA, level);
        platform::OutPortByte(DAC_DATA, level);
        platform::OutPortByte(DAC_DATA, level);
    }
    screen_base = platform::LinearToHost(platform::VGA_MEMORY, VGA_SCREEN_BYTES);
}

int SelectScreenMode() {
    const VbeInfo* info = VesaGetInfo();
    if (!info) {
        std::printf("Can't find VESA bios extentions, using 320x200/256 grayscale VGA\n");
        VgaGraySetup();
        return SCREEN_MODE_VGA_GRAY;
    }
    if (info->VbeVersion < 0x0200) {
        std::printf("VESA bios extention 2.0 or better needed, using 320x200/256 grayscale VGA\n");
        VgaGraySetup();
        return SCREEN_MODE_VGA_GRAY;
    }
    std::printf("%s", MENU);
    std::fflush(stdout);
    // --mode answers the menu in advance.
    const int key = platform::options.mode_key != 0 ? platform::options.mode_key : platform::ReadKey();
    if (key < '1' || key > '7') {
        std::printf("Exiting");
        return SCREEN_MODE_EXIT;
    }
    for (const ChainStep& step : VBE_CHAIN) {
        if (step.key > key) continue;  // entered below this step
        const VesaMode* mode = VesaSetMode(step.width, step.height, step.bpp);
        if (mode) {
            // The frame buffer is mapped for 4 MiB less one byte: every mode's screen fits.
            screen_base = platform::LinearToHost(mode->frame_buffer, 1);
            std::printf("%s", step.success);
            return step.screen_mode;
        }
        std::printf("%s", step.failure);
    }
    std::printf("Setting mode 320x200 8bpp");
    VgaGraySetup();
    return SCREEN_MODE_VGA_GRAY;
}

void RestoreTextScreen() {
    if (ScreenMode == SCREEN_MODE_VGA_GRAY) SetVideoMode(0x03);
    else VesaRestore();
}

void ResetScreenMode() {
    ScreenMode = 0;
    screen_base = nullptr;
}

}  // namespace display
