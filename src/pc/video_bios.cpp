// The emulated video card and its BIOS: mode 03h/13h, the VGA DAC, and the
// VESA BIOS Extensions 4F00h, 4F01h, 4F02h, 4F06h.
#include "pc/video_bios.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "base/options.h"
#include "pc/pc_memory.h"
#include "pc/vbe_blocks.h"

namespace platform {

namespace {

// Answers interrupt 10h for an emulated video card. Both entries, Int10 and VideoBiosRealMode, go
// through Dispatch, which logs the call, picks the function by AX and lets it write results
// straight into the caller's registers. card_config says what the card offers and which failures
// it plays; card holds what it displays now, changed by mode sets, 4F06h and the DAC ports. An
// accepted mode set calls the listener first and then rewrites card. With vbe_version 0 the VBE
// functions return with AX untouched, as on a card without VBE.
VideoCardConfig DefaultConfig() {
    VideoCardConfig config;
    config.modes = DefaultCardModes();
    return config;
}

}  // namespace

VideoCardConfig card_config = DefaultConfig();
CardState card;
std::array<BiosCall, BIOS_LOG_SIZE> bios_log{};
int bios_log_count = 0;

namespace {

constexpr uint16_t ROM_SEGMENT = VIDEO_ROM / 16;
constexpr uint16_t ROM_DATA_OFFSET = 0x0100;  // mode list and strings start here
// VBE status words for AX: AL = 4Fh says the function is supported, AH is 0 for success, 1 for
// failure and 3 for a call that is invalid in the current mode.
constexpr uint16_t VBE_OK = 0x004F;
constexpr uint16_t VBE_FAILED = 0x014F;
constexpr uint16_t VBE_NOT_IN_THIS_MODE = 0x034F;

void (*mode_change_listener)() = nullptr;

// Runs once a mode set is accepted but before card or the screen memory changes, so the listener
// still finds the old mode and its pixels.
void BeforeModeChange() {
    if (mode_change_listener) mode_change_listener();
}

// The standard 16 text colours, loaded into the DAC by a mode set.
constexpr std::array<std::array<uint8_t, 3>, 16> DEFAULT_COLOURS = {{
    {0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
}};

constexpr size_t VBE1_INFO_BYTES = 256;  // the block before VBE 2.0

uint16_t Ax(uint32_t eax) { return eax & 0xFFFF; }
// Replaces only the low half: the upper 16 bits of the caller's EAX survive the call.
void SetAx(uint32_t& eax, uint16_t ax) { eax = (eax & 0xFFFF0000u) | ax; }

const CardMode* FindMode(uint16_t number) {
    for (const CardMode& m : card_config.modes) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

// Keeps the first BIOS_LOG_SIZE calls and goes on counting after that, so bios_log_count can
// exceed the number of entries stored; a loop over bios_log must stop at the smaller of the two.
void Log(uint32_t eax, uint32_t ebx, uint32_t ecx, bool real_mode) {
    if (bios_log_count < BIOS_LOG_SIZE) {
        bios_log[bios_log_count] = {Ax(eax), static_cast<uint16_t>(ebx), static_cast<uint16_t>(ecx), real_mode};
    }
    ++bios_log_count;
}

// Writes the ROM's mode list and strings; returns their real-mode pointers.
// What does not fit in the 32 KiB ROM is cut off (a string keeps its NUL).
struct RomPointers {
    uint32_t modes = 0, oem = 0, vendor = 0, product = 0, revision = 0;
};

// Runs at each answered 4F00h, so the ROM follows card_config as it is at that moment, and the
// memset removes what a longer earlier list or string left behind.
RomPointers WriteRom() {
    uint8_t* rom = first_megabyte.data() + VIDEO_ROM;
    std::memset(rom, 0, VIDEO_ROM_BYTES);
    rom[0] = 0x55;  // option ROM signature and size in 512-byte blocks
    rom[1] = 0xAA;
    rom[2] = VIDEO_ROM_BYTES / 512;
    uint32_t at = ROM_DATA_OFFSET;
    const uint32_t end = VIDEO_ROM_BYTES - 1;  // the last byte stays 0
    // Packs the ROM segment into the high word: offset 0100h becomes C0000100h, which
    // RealPointerToLinear turns back into linear C0100h.
    auto far = [](uint32_t offset) { return (static_cast<uint32_t>(ROM_SEGMENT) << 16) | offset; };
    RomPointers ptrs;
    ptrs.modes = far(at);
    for (const CardMode& m : card_config.modes) {
        // Four bytes, not two: this entry and the FFFFh terminator after it must both fit before
        // the last byte.
        if (at + 4 > end) break;
        PutLe16(rom + at, m.number);
        at += 2;
    }
    if (card_config.terminate_mode_list) {
        PutLe16(rom + at, 0xFFFF);
        at += 2;
    }
    auto put_string = [&](const std::string& s) {
        const uint32_t start = at;
        const uint32_t room = end > at ? end - at - 1 : 0;
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(s.size()), room);
        std::memcpy(rom + at, s.data(), n);
        at += n;
        rom[at++] = 0;
        return far(start);
    };
    ptrs.oem = put_string(card_config.oem);
    ptrs.vendor = put_string(card_config.vendor);
    ptrs.product = put_string(card_config.product);
    ptrs.revision = put_string(card_config.revision);
    return ptrs;
}

// 4F00h: the VbeInfoBlock. A VBE 2.0 or later BIOS fills the 512-byte block
// when the buffer starts "VBE2", the 256-byte VBE 1.x block otherwise.
void ControllerInfo(uint32_t& eax, uint16_t es, uint32_t edi) {
    if (card_config.vbe_version == 0) return;
    // Real-mode addressing uses only the low 16 bits of EDI. The full 512 bytes must be mapped
    // even when the shorter block is written; FFFF:FFFF gives 10FFEFh, past the first megabyte,
    // and fails unless a mapping covers it.
    uint8_t* buffer = LinearToHost(static_cast<uint32_t>(es) * 16 + (edi & 0xFFFF), 512);
    if (!buffer) {
        SetAx(eax, VBE_FAILED);
        return;
    }
    // The caller's signature has to be read here, because the copy at the end overwrites it with
    // "VESA".
    const bool vbe2 = card_config.vbe_version >= 0x0200 && std::memcmp(buffer, "VBE2", 4) == 0;
    const RomPointers rom = WriteRom();
    VbeInfoBlock block{};  // capabilities 0: fixed 6-bit DAC, VGA compatible
    std::memcpy(block.VbeSignature, "VESA", 4);
    block.VbeVersion = card_config.vbe_version;
    // A nonzero pointer in card_config replaces the one into the ROM, so the program can be given
    // an address of the configuration's choosing; the mode list below works the same way.
    block.OemStringPtr = card_config.oem_pointer ? card_config.oem_pointer : rom.oem;
    block.VideoModePtr = card_config.mode_list_pointer ? card_config.mode_list_pointer : rom.modes;
    block.TotalMemory = static_cast<uint16_t>(VIDEO_MEMORY_BYTES / 65536);
    if (vbe2) {
        block.OemSoftwareRev = 0x0100;
        block.OemVendorNamePtr = rom.vendor;
        block.OemProductNamePtr = rom.product;
        block.OemProductRevPtr = rom.revision;
    }
    // In the short form, the second 256 bytes of the caller's buffer stay as they were.
    std::memcpy(buffer, &block, vbe2 ? sizeof block : VBE1_INFO_BYTES);
    SetAx(eax, VBE_OK);
}

struct Masks {
    uint8_t red_size, red_pos, green_size, green_pos, blue_size, blue_pos, rsvd_size, rsvd_pos;
};

// Gives each channel's width in bits and the position of its lowest bit. In Rgb565 red is 5 bits
// from bit 11, green 6 from bit 5 and blue 5 from bit 0. The reserved field covers the bits left
// over, such as bit 15 of Rgb555.
Masks MasksOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Rgb555: return {5, 10, 5, 5, 5, 0, 1, 15};
        case PixelLayout::Rgb565: return {5, 11, 6, 5, 5, 0, 0, 0};
        case PixelLayout::Bgr24: return {8, 16, 8, 8, 8, 0, 0, 0};
        case PixelLayout::Xrgb8888: return {8, 16, 8, 8, 8, 0, 8, 24};
    }
    return {};
}

// 4F01h: the ModeInfoBlock (VBE 2.0 layout, 256 bytes).
void ModeInfo(uint32_t& eax, uint32_t ecx, uint16_t es, uint32_t edi) {
    if (card_config.vbe_version == 0) return;
    const uint16_t number = ecx & 0xFFFF;
    // Plays a BIOS that does not answer for this one mode: AX stays 4F01h instead of carrying a
    // failure status. A negative fail_mode_info switches this off.
    if (card_config.fail_mode_info >= 0 && number == card_config.fail_mode_info) return;
    const CardMode* mode = FindMode(number);
    uint8_t* buffer = LinearToHost(static_cast<uint32_t>(es) * 16 + (edi & 0xFFFF), 256);
    if (!mode || !buffer) {
        SetAx(eax, VBE_FAILED);
        return;
    }
    // Before VBE 2.0 there is no linear frame buffer, so the attribute bit and PhysBasePtr are
    // both left out; SetVbeMode refuses bit 14 on the same condition.
    const bool lfb = card_config.vbe_version >= 0x0200;
    const uint32_t pitch = mode->width * BytesPerPixel(mode->layout);
    const uint32_t page = pitch * mode->height;
    const Masks masks = MasksOf(mode->layout);
    ModeInfoBlock info{};
    info.ModeAttributes = lfb ? 0x009B : 0x001B;  // supported, colour, graphics, (linear frame buffer)
    info.WinAAttributes = 0x07;                   // exists, readable, writable
    info.WinGranularity = 64;                     // KiB
    info.WinSize = 64;
    info.WinASegment = 0xA000;
    info.BytesPerScanLine = static_cast<uint16_t>(pitch);
    info.XResolution = mode->width;
    info.YResolution = mode->height;
    info.XCharSize = 8;
    info.YCharSize = 8;
    info.NumberOfPlanes = 1;
    info.BitsPerPixel = mode->bits_per_pixel;
    info.NumberOfBanks = 1;
    info.MemoryModel = 6;  // direct colour
    // The field holds the number of pages less one. At 640x480 with 4 bytes per pixel a page is
    // 1,228,800 bytes, three fit into 4 MiB, and 2 is reported. A mode too large for the memory
    // reports 0 here and is turned down only when it is set.
    const uint32_t pages = page ? VIDEO_MEMORY_BYTES / page : 0;
    info.NumberOfImagePages = static_cast<uint8_t>(std::min<uint32_t>(pages ? pages - 1 : 0, 255));
    info.Reserved1 = 1;
    info.RedMaskSize = masks.red_size;
    info.RedFieldPosition = masks.red_pos;
    info.GreenMaskSize = masks.green_size;
    info.GreenFieldPosition = masks.green_pos;
    info.BlueMaskSize = masks.blue_size;
    info.BlueFieldPosition = masks.blue_pos;
    info.RsvdMaskSize = masks.rsvd_size;
    info.RsvdFieldPosition = masks.rsvd_pos;
    info.PhysBasePtr = lfb ? VIDEO_MEMORY_PHYSICAL : 0;
    std::memcpy(buffer, &info, sizeof info);
    SetAx(eax, VBE_OK);
}

// Shared by function 00h and by 4F02h with a number below 100h. An unknown mode returns before the
// listener runs and leaves card as it was. Setting AX is left to the caller.
void SetVgaMode(uint8_t mode, bool clear) {
    if (mode != 0x03 && mode != 0x13) return;  // the modes this card knows
    BeforeModeChange();
    card.vbe_mode = 0;
    card.dac_address = 0;
    card.dac_component = 0;
    card.dac_reading = false;
    // Entries 16 to 255 become black, so a mode 13h picture using them shows nothing until the
    // program loads its palette through the DAC ports.
    for (int i = 0; i < 256; ++i) card.dac[i] = i < 16 ? DEFAULT_COLOURS[i] : std::array<uint8_t, 3>{0, 0, 0};
    if (mode == 0x03) {
        card.kind = ScreenKind::Text;
        card.width = 80;
        card.height = 25;
        card.pitch = 160;
    } else {
        card.kind = ScreenKind::Vga13;
        card.width = 320;
        card.height = 200;
        card.pitch = 320;
        if (clear) std::memset(first_megabyte.data() + VGA_MEMORY, 0, VGA_WINDOW_BYTES);
    }
    ++card.mode_sets;
}

// 4F02h. Bit 14 asks for the linear frame buffer, bit 15 keeps the memory.
void SetVbeMode(uint32_t& eax, uint32_t ebx) {
    if (card_config.vbe_version == 0) return;
    const uint16_t bx = ebx & 0xFFFF;
    // Strips the two flag bits: BX = 4112h asks for mode 112h with the linear frame buffer and
    // cleared memory.
    const uint16_t number = bx & 0x3FFF;
    const bool linear = (bx & 0x4000) != 0;
    const bool clear = (bx & 0x8000) == 0;
    // VGA modes branch off before the refusal checks below, so REFUSE_EVERY_MODE does not stop a
    // return to text mode.
    if (number < 0x100) {
        if (number != 0x03 && number != 0x13) {
            SetAx(eax, VBE_FAILED);
            return;
        }
        SetVgaMode(static_cast<uint8_t>(number), clear);
        SetAx(eax, VBE_OK);
        return;
    }
    const CardMode* mode = FindMode(number);
    // A mode larger than the card's memory cannot be shown.
    const uint64_t bytes = static_cast<uint64_t>(mode ? mode->width : 0) * (mode ? mode->height : 0) *
                           (mode ? BytesPerPixel(mode->layout) : 0);
    // Every refusal is decided before the listener is called, so a failed call leaves the old
    // mode, its pitch and its pixels in place.
    if (!mode || bytes > VIDEO_MEMORY_BYTES || card_config.refuse_set_mode == number ||
        card_config.refuse_set_mode == REFUSE_EVERY_MODE ||
        (linear && card_config.vbe_version < 0x0200)) {
        SetAx(eax, VBE_FAILED);
        return;
    }
    BeforeModeChange();
    card.kind = ScreenKind::Vbe;
    card.vbe_mode = number;
    card.width = mode->width;
    card.height = mode->height;
    card.layout = mode->layout;
    card.pitch = mode->width * BytesPerPixel(mode->layout);
    if (clear) video_memory.fill(0);
    ++card.mode_sets;
    SetAx(eax, VBE_OK);
}

// 4F06h: logical scan line length.
void ScanLine(uint32_t& eax, uint32_t& ebx, uint32_t& ecx, uint32_t& edx) {
    if (card_config.vbe_version == 0) return;
    // The line length is counted in the current mode's pixels, so a VBE mode has to be set first.
    if (card.kind != ScreenKind::Vbe) {
        SetAx(eax, VBE_NOT_IN_THIS_MODE);
        return;
    }
    const uint32_t bpp = BytesPerPixel(card.layout);
    const uint8_t sub = ebx & 0xFF;
    // Subfunction 01h only asks, so it keeps this value and passes through the same checks and
    // results as the others.
    uint32_t pitch = card.pitch;
    // 00h gives the length in pixels, 02h in bytes. 03h asks for the longest possible line,
    // rounded down to whole pixels: at 640x480 with 4 bytes per pixel, 4 MiB / 480 = 8738, which
    // becomes 8736.
    if (sub == 0x00) pitch = (ecx & 0xFFFF) * bpp;
    else if (sub == 0x02) pitch = ecx & 0xFFFF;
    else if (sub == 0x03) pitch = std::min<uint32_t>(VIDEO_MEMORY_BYTES / card.height, 0xFFFF) / bpp * bpp;
    else if (sub != 0x01) {
        SetAx(eax, VBE_FAILED);
        return;
    }
    // A line may not be shorter than the visible width, the visible lines must all fit into video
    // memory, and the length must fit the 16 bits of BX.
    if (pitch < card.width * bpp || pitch * static_cast<uint64_t>(card.height) > VIDEO_MEMORY_BYTES || pitch > 0xFFFF) {
        SetAx(eax, 0x024F);  // not possible in this mode
        return;
    }
    // Only the two setting subfunctions change the card; 03h reports the maximum without applying
    // it.
    if (sub == 0x00 || sub == 0x02) card.pitch = pitch;
    // Returns bytes per line in BX, pixels per line in CX and the number of lines that fit in DX.
    // For the 8736-byte line above that is 8736, 2184 and 480.
    ebx = (ebx & 0xFFFF0000u) | (pitch & 0xFFFF);
    ecx = (ecx & 0xFFFF0000u) | ((pitch / bpp) & 0xFFFF);
    edx = (edx & 0xFFFF0000u) | std::min<uint32_t>(VIDEO_MEMORY_BYTES / pitch, 0xFFFF);
    SetAx(eax, VBE_OK);
}

// The BIOS entry shared by both ways in; es is meaningful only with has_es.
void Dispatch(uint32_t& eax, uint32_t& ebx, uint32_t& ecx, uint32_t& edx, uint32_t edi, uint16_t es, bool has_es) {
    // Logged before dispatch, so the entry shows the registers as the program passed them, for
    // unanswered functions too.
    Log(eax, ebx, ecx, has_es);
    const uint16_t ax = Ax(eax);
    // Function 00h: AL holds the mode, and its bit 7 asks to keep the screen memory, so 93h sets
    // mode 13h without clearing. AX is not given a status.
    if ((ax >> 8) == 0x00) {
        SetVgaMode(ax & 0x7F, (ax & 0x80) == 0);
        return;
    }
    switch (ax) {
        // 4F00h and 4F01h write to a buffer at ES:DI. Int10 supplies no ES, so through it both go
        // unanswered; they need the real-mode path of DPMI 0300h.
        case 0x4F00: if (has_es) ControllerInfo(eax, es, edi); break;
        case 0x4F01: if (has_es) ModeInfo(eax, ecx, es, edi); break;
        case 0x4F02: SetVbeMode(eax, ebx); break;
        case 0x4F06: ScanLine(eax, ebx, ecx, edx); break;
        default: break;  // not answered: AX comes back unchanged
    }
}

}  // namespace

uint32_t BytesPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Rgb555:
        case PixelLayout::Rgb565: return 2;
        case PixelLayout::Bgr24: return 3;
        case PixelLayout::Xrgb8888: return 4;
    }
    return 4;
}

// The depth alone picks the layout: 15, 16 and 24 have their own, and any other value falls to
// Xrgb8888.
CardMode MakeCardMode(uint16_t number, int width, int height, int bpp) {
    PixelLayout layout = PixelLayout::Xrgb8888;
    if (bpp == 15) layout = PixelLayout::Rgb555;
    else if (bpp == 16) layout = PixelLayout::Rgb565;
    else if (bpp == 24) layout = PixelLayout::Bgr24;
    return {number, static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint8_t>(bpp), layout};
}

std::vector<CardMode> DefaultCardModes() {
    constexpr int SPECS[6][3] = {{320, 200, 15}, {320, 200, 16}, {320, 200, 24},
                                 {320, 200, 32}, {640, 400, 32}, {640, 480, 32}};
    std::vector<CardMode> modes;
    for (int i = 0; i < 6; ++i) {
        // Numbers follow the order of the table, so inserting a row shifts the mode numbers of the
        // rows after it.
        modes.push_back(MakeCardMode(static_cast<uint16_t>(FIRST_CARD_MODE_NUMBER + i), SPECS[i][0], SPECS[i][1], SPECS[i][2]));
    }
    return modes;
}

void Int10(CpuRegs& regs) { Dispatch(regs.eax, regs.ebx, regs.ecx, regs.edx, regs.edi, 0, false); }

void VideoBiosRealMode(RealModeCall& call) {
    Dispatch(call.eax, call.ebx, call.ecx, call.edx, call.edi, call.es, true);
}

// Port 3C7h or 3C8h selects a DAC entry and restarts at its red component; three writes to 3C9h
// then fill red, green and blue and move on to the next entry, so a whole palette needs one
// address write.
void OutPortByte(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C7:
            card.dac_address = value;
            card.dac_component = 0;
            card.dac_reading = true;
            break;
        case 0x3C8:
            card.dac_address = value;
            card.dac_component = 0;
            card.dac_reading = false;
            break;
        case 0x3C9:
            card.dac[card.dac_address][card.dac_component] = value & 0x3F;  // the DAC keeps 6 bits
            if (++card.dac_component == 3) {
                card.dac_component = 0;
                ++card.dac_address;  // wraps from 255 to 0
            }
            break;
        default: break;
    }
}

// Reading 3C9h has a side effect: it steps the same component and address counters as a write.
// After three reads from entry 5, 3C8h returns 6.
uint8_t InPortByte(uint16_t port) {
    switch (port) {
        case 0x3C7: return card.dac_reading ? 0x03 : 0x00;
        case 0x3C8: return card.dac_address;
        case 0x3C9: {
            const uint8_t v = card.dac[card.dac_address][card.dac_component];
            if (++card.dac_component == 3) {
                card.dac_component = 0;
                ++card.dac_address;
            }
            return v;
        }
        default: return 0xFF;
    }
}

// Starts again from the defaults, so earlier changes to card_config are lost. A mode list given in
// the options replaces the default one entirely, and an empty one leaves a card without VBE modes.
// The current display state is not touched.
void ConfigureVideoCard() {
    card_config = DefaultConfig();
    card_config.vbe_version = static_cast<uint16_t>(options.vbe_version);
    card_config.oem = options.vbe_oem;
    if (options.vbe_modes_given) {
        card_config.modes.clear();
        for (size_t i = 0; i < options.vbe_modes.size(); ++i) {
            const VbeModeSpec& m = options.vbe_modes[i];
            card_config.modes.push_back(
                MakeCardMode(static_cast<uint16_t>(FIRST_CARD_MODE_NUMBER + i), m.width, m.height, m.bpp));
        }
    }
}

void SetModeChangeListener(void (*listener)()) { mode_change_listener = listener; }

namespace {

// Interrupt 10h in real mode is this BIOS, from power-on.
const bool int10_installed = (SetRealModeHandler(0x10, VideoBiosRealMode), true);

}  // namespace

// Returns to text mode 03h by writing card directly, so the mode change listener is not called; it
// stays registered. The configuration goes back to the defaults, not to the options
// ConfigureVideoCard applied.
void ResetVideoCard() {
    card_config = DefaultConfig();
    card = CardState{};
    for (int i = 0; i < 16; ++i) card.dac[i] = DEFAULT_COLOURS[i];
    card.width = 80;
    card.height = 25;
    card.pitch = 160;
    bios_log.fill(BiosCall{});
    bios_log_count = 0;
    ResetDpmi();
    ResetPcMemory();
    // ResetDpmi leaves the real-mode handlers alone, so a replaced interrupt 10h handler has to be
    // put back here.
    SetRealModeHandler(0x10, VideoBiosRealMode);
}

}  // namespace platform
