// The emulated PC beneath the display: the VGA DAC's index and
// auto-increment, DPMI blocks and mappings, the BIOS's register contract,
// the monitor's decoding of each mode and the screenshots.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "display/card_fixture.h"
#include "png_read.h"
#include "scratch.h"
#include "display/frame.h"
#include "display/present.h"

namespace {

using display_test::CardTest;
using platform::card;
using platform::card_config;
using platform::CpuRegs;

using DacTest = CardTest;
using DpmiTest = CardTest;
using BiosTest = CardTest;
using MonitorDecodeTest = CardTest;

// Port 0x3C8 sets the write index and 0x3C9 takes red, green and blue in turn, moving to the next
// entry after the third. Nine values from index 254 fill entries 254, 255 and, after the wrap, 0,
// which leaves the index at 1.
TEST_F(DacTest, WriteIndexAutoIncrementsAfterThreeComponentsAndWraps) {
    platform::OutPortByte(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) platform::OutPortByte(0x3C9, v);
    EXPECT_EQ(card.dac[254], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(card.dac[255], (std::array<uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(card.dac[0], (std::array<uint8_t, 3>{7, 8, 9}));
    EXPECT_EQ(platform::InPortByte(0x3C8), 1);
    // Only 6 bits are kept.
    platform::OutPortByte(0x3C8, 10);
    // Masking with 0x3F turns 0xFF into 63 and 0x40 into 0, and leaves 0x3F at 63.
    for (uint8_t v : {0xFF, 0x40, 0x3F}) platform::OutPortByte(0x3C9, v);
    EXPECT_EQ(card.dac[10], (std::array<uint8_t, 3>{63, 0, 63}));
    // Writing the index restarts at red, even in the middle of an entry.
    platform::OutPortByte(0x3C8, 20);
    // This red value is left without its green and blue. If the component count survived the next
    // index write, 12 would land in green instead of red.
    platform::OutPortByte(0x3C9, 11);
    platform::OutPortByte(0x3C8, 20);
    for (uint8_t v : {12, 13, 14}) platform::OutPortByte(0x3C9, v);
    EXPECT_EQ(card.dac[20], (std::array<uint8_t, 3>{12, 13, 14}));
    // Reading back through the read index.
    platform::OutPortByte(0x3C7, 254);
    // Reading 0x3C7 returns the DAC state, not the index; 3 means it is set for reading.
    EXPECT_EQ(platform::InPortByte(0x3C7), 3);
    // The seventh read crosses the wrap as well: after entries 254 and 255 it returns the red of
    // entry 0.
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(platform::InPortByte(0x3C9), v);
    EXPECT_EQ(platform::InPortByte(0x3C4), 0xFF) << "a port the card does not decode";
}

TEST_F(DpmiTest, DosBlocksAndSelectors) {
    CpuRegs a;
    a.eax = 0x0100;
    // Function 0100h counts in paragraphs of 16 bytes, so 32 asks for 512 bytes. The segment comes
    // back in AX and the selector that frees the block in DX.
    a.ebx = 32;
    platform::Int31(a);
    ASSERT_FALSE(a.carry);
    const uint16_t segment = a.eax & 0xFFFF;
    EXPECT_GE(segment * 16u, platform::DOS_MEMORY_START);
    EXPECT_LE(segment * 16u + 512, platform::DOS_MEMORY_END);
    CpuRegs b = {0x0100, 32};
    platform::Int31(b);
    ASSERT_FALSE(b.carry);
    // Segments also count paragraphs, so a second block placed above the first must start at least
    // 32 further on.
    EXPECT_GE(b.eax & 0xFFFF, segment + 32u) << "blocks do not overlap";
    // Too large a request reports the largest block.
    CpuRegs big = {0x0100, 0xFFFF};
    platform::Int31(big);
    EXPECT_TRUE(big.carry);
    // Error 8 is DOS's "insufficient memory", and BX then carries the largest size that could be
    // had.
    EXPECT_EQ(big.eax & 0xFFFF, 8u);
    EXPECT_GT(big.ebx & 0xFFFF, 0u);
    // Freeing: a selector is valid once.
    for (const CpuRegs& r : {a, b}) {
        CpuRegs f;
        f.eax = 0x0101;
        f.edx = r.edx;
        platform::Int31(f);
        EXPECT_FALSE(f.carry);
        // The second call repeats the free with the same selector, which must now be refused.
        platform::Int31(f);
        EXPECT_TRUE(f.carry);
    }
    // Selectors never handed out here, zero among them, must fail and not free some other block.
    for (uint32_t bad : {0u, 0x0101u, 0xFFFFu}) {
        CpuRegs f;
        f.eax = 0x0101;
        f.edx = bad;
        platform::Int31(f);
        EXPECT_TRUE(f.carry) << bad;
    }
}

TEST_F(DpmiTest, MappingOnlyOfPhysicalMemoryAboveTheFirstMegabyte) {
    struct Case {
        uint32_t physical, size;
        bool ok;
    };
    // The card has 4 MB, 0x400000 bytes. A mapping may end exactly there but not one byte beyond,
    // whether through its size or its start. The last case would pass the end of the 32-bit range,
    // so a wrapped sum must not make it look small.
    const Case cases[] = {
        {platform::VIDEO_MEMORY_PHYSICAL, 0x3FFFFF, true},
        {platform::VIDEO_MEMORY_PHYSICAL, 0x400000, true},
        {platform::VIDEO_MEMORY_PHYSICAL, 0x400001, false},
        {platform::VIDEO_MEMORY_PHYSICAL + 0x3FFFFF, 2, false},
        {0xA0000, 0x10000, false},
        {0x00200000, 0x1000, false},  // no memory there
        {platform::VIDEO_MEMORY_PHYSICAL, 0, false},
        {0xFFFFFFFF, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        CpuRegs m;
        m.eax = 0x0800;
        // Function 0800h takes 32-bit values as pairs of 16-bit registers: the address in BX:CX
        // and the size in SI:DI. The linear address comes back in BX:CX.
        m.ebx = c.physical >> 16;
        m.ecx = c.physical & 0xFFFF;
        m.esi = c.size >> 16;
        m.edi = c.size & 0xFFFF;
        platform::Int31(m);
        EXPECT_EQ(!m.carry, c.ok) << std::hex << c.physical << " " << c.size;
        if (!m.carry) {
            const uint32_t linear = (m.ebx & 0xFFFF) << 16 | (m.ecx & 0xFFFF);
            EXPECT_EQ(platform::LinearToHost(linear, c.size), platform::video_memory.data());
            // The byte just past the mapping is out of reach even for the size 0x3FFFFF, so the
            // length is kept exactly and not rounded up to a page.
            EXPECT_EQ(platform::LinearToHost(linear + c.size, 1), nullptr);
            CpuRegs f;
            f.eax = 0x0801;
            f.ebx = m.ebx;
            f.ecx = m.ecx;
            platform::Int31(f);
            EXPECT_FALSE(f.carry);
            // Once unmapped, the old linear address must no longer lead to video memory.
            EXPECT_EQ(platform::LinearToHost(linear, 1), nullptr);
        }
    }
    // Successful mappings were all released, and refused ones must not have taken a slot.
    EXPECT_EQ(platform::linear_mapping_count, 0);
}

TEST_F(DpmiTest, RealModeSimulationNeedsItsStructureAndNoStackWords) {
    platform::RealModeCall call;
    call.eax = 0x0013;
    // The initialisers are EAX, EBX and ECX: function 0300h, interrupt 10h, and the number of
    // stack words to copy.
    CpuRegs r = {0x0300, 0x10, 1};  // CX = 1 stack word
    platform::Int31(r, &call);
    EXPECT_TRUE(r.carry);
    CpuRegs n = {0x0300, 0x10, 0};
    platform::Int31(n, nullptr);
    EXPECT_TRUE(n.carry);
    // Neither refused call may have carried out the mode set, so the card is still in text mode.
    EXPECT_EQ(card.kind, platform::ScreenKind::Text);
    CpuRegs ok = {0x0300, 0x10, 0};
    platform::Int31(ok, &call);
    EXPECT_FALSE(ok.carry);
    EXPECT_EQ(card.kind, platform::ScreenKind::Vga13);
    CpuRegs other = {0x0300, 0x21, 0};  // any other vector returns unchanged
    call.eax = 0x4C01;
    platform::Int31(other, &call);
    EXPECT_FALSE(other.carry);
    EXPECT_EQ(call.eax, 0x4C01u);
    CpuRegs unknown = {0x0501};
    platform::Int31(unknown);
    EXPECT_TRUE(unknown.carry);
}

TEST_F(BiosTest, BufferFunctionsOnlyThroughRealModeAndInsideMemory) {
    CpuRegs direct = {0x4F00};
    platform::Int10(direct);
    // An answered VBE call puts 4Fh in AL, so the 00 left there shows that the function was not
    // recognised.
    EXPECT_EQ(direct.eax & 0xFF, 0x00u) << "4F00h directly is not answered";
    // A real-mode buffer reaching past the first megabyte is refused.
    platform::RealModeCall call;
    call.eax = 0x4F00;
    call.es = 0xFFFF;
    call.edi = 0xFF00;
    CpuRegs r = {0x0300, 0x10, 0};
    platform::Int31(r, &call);
    // The segment is multiplied by 16: 0xFFFF0 + 0xFF00 = 0x10FEF0, which is past 0x100000. AL 4Fh
    // says the function is known, AH 01h that it failed.
    EXPECT_EQ(call.eax & 0xFFFF, 0x014Fu);
    // Without "VBE2" a VBE 2.0 BIOS writes only the 256-byte block.
    uint8_t* buffer = platform::first_megabyte.data() + 0x20000;
    // The fill marks what the BIOS touches: byte 255 must become 0 while byte 256 keeps 0xEE.
    // Segment 0x2000 in the call below is this same address, 0x20000.
    std::memset(buffer, 0xEE, 512);
    call = platform::RealModeCall{};
    call.eax = 0x4F00;
    call.es = 0x2000;
    platform::Int31(r, &call);
    EXPECT_EQ(call.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(std::memcmp(buffer, "VESA", 4), 0);
    EXPECT_EQ(buffer[255], 0);
    EXPECT_EQ(buffer[256], 0xEE);
    // 4F01h for a mode the card does not have: AH = 01h.
    call = platform::RealModeCall{};
    call.eax = 0x4F01;
    call.ecx = 0x1FF;
    call.es = 0x2000;
    platform::Int31(r, &call);
    EXPECT_EQ(call.eax & 0xFFFF, 0x014Fu);
}

TEST_F(BiosTest, ModeInfoDescribesEachPixelFormat) {
    struct Case {
        int bpp;
        uint8_t red_size, red_pos, green_size, green_pos, blue_size, blue_pos;
        uint16_t pitch;
    };
    const Case cases[] = {{15, 5, 10, 5, 5, 5, 0, 640}, {16, 5, 11, 6, 5, 5, 0, 640},
                          {24, 8, 16, 8, 8, 8, 0, 960}, {32, 8, 16, 8, 8, 8, 0, 1280}};
    for (const Case& c : cases) {
        // The card offers just this one mode for the case, so the block read back can only
        // describe the pixel format under test.
        card_config.modes = {Mode(0x150, 320, 200, c.bpp)};
        platform::RealModeCall call;
        call.eax = 0x4F01;
        call.ecx = 0x150;
        call.es = 0x2000;
        CpuRegs r = {0x0300, 0x10, 0};
        platform::Int31(r, &call);
        ASSERT_EQ(call.eax & 0xFFFF, 0x004Fu);
        // The offsets are those of the VBE mode information block: pitch at 16, bits per pixel at
        // 25, memory model at 27 (6 is direct colour), the size and position of each colour from
        // 31, and the frame buffer address at 40.
        const uint8_t* mi = platform::first_megabyte.data() + 0x20000;
        EXPECT_EQ(mi[0] & 0x80, 0x80) << "linear frame buffer available";
        // The pitch is a little-endian word in bytes: 320 pixels of 2 bytes make 640, of 3 bytes
        // 960. The 15-bit format still takes 2 bytes a pixel.
        EXPECT_EQ(mi[16] | mi[17] << 8, c.pitch);
        EXPECT_EQ(mi[25], c.bpp);
        EXPECT_EQ(mi[27], 6);
        EXPECT_EQ(mi[31], c.red_size);
        EXPECT_EQ(mi[32], c.red_pos);
        EXPECT_EQ(mi[33], c.green_size);
        EXPECT_EQ(mi[34], c.green_pos);
        EXPECT_EQ(mi[35], c.blue_size);
        EXPECT_EQ(mi[36], c.blue_pos);
        uint32_t phys;
        // Copied byte by byte because the block is a plain byte array, with no promise of
        // alignment for a 32-bit read.
        std::memcpy(&phys, mi + 40, 4);
        EXPECT_EQ(phys, platform::VIDEO_MEMORY_PHYSICAL);
    }
}

TEST_F(BiosTest, ModesTheCardCannotHoldAreRefused) {
    // The first mode needs 4096 * 4096 * 4 bytes, 64 MB, and cannot fit. The second needs exactly
    // 4 MB, all the card has, and must be accepted.
    card_config.modes = {Mode(0x150, 4096, 4096, 32), Mode(0x151, 1024, 1024, 32)};
    // Bit 14 of the mode number asks for the linear frame buffer, so 0x4150 is mode 0x150.
    CpuRegs set = {0x4F02, 0x4150};
    platform::Int10(set);
    EXPECT_EQ(set.eax & 0xFFFF, 0x014Fu);
    set = {0x4F02, 0x4151};
    platform::Int10(set);
    EXPECT_EQ(set.eax & 0xFFFF, 0x004Fu);
    // A scan line that would run past the card's memory is refused.
    CpuRegs scan = {0x4F06, 0x00, 1100};
    // 1100 pixels of 4 bytes make a 4400-byte line, and 1024 of them need 4,505,600 bytes, more
    // than 4 MB. The refusal must leave the pitch at the mode's own 1024 * 4 = 4096.
    platform::Int10(scan);
    EXPECT_EQ(scan.eax & 0xFFFF, 0x024Fu);
    EXPECT_EQ(card.pitch, 4096u);
}

TEST_F(BiosTest, Mode13hClearsTheVgaMemoryAndKeepsItWithBit7) {
    std::memset(platform::first_megabyte.data() + platform::VGA_MEMORY, 0x33, 64000);
    // 0x93 is mode 0x13 with bit 7 set, which asks the BIOS not to clear the memory.
    CpuRegs keep = {0x0093};
    platform::Int10(keep);
    EXPECT_EQ(platform::first_megabyte[platform::VGA_MEMORY], 0x33);
    CpuRegs clear = {0x0013};
    platform::Int10(clear);
    EXPECT_EQ(platform::first_megabyte[platform::VGA_MEMORY], 0);
    // Offset 63999 is the last pixel of 320 x 200, so both ends of the picture are seen to be
    // cleared.
    EXPECT_EQ(platform::first_megabyte[platform::VGA_MEMORY + 63999], 0);
    CpuRegs unknown = {0x0012};
    platform::Int10(unknown);
    EXPECT_EQ(card.kind, platform::ScreenKind::Vga13) << "a mode the card lacks changes nothing";
}

TEST_F(BiosTest, OptionsShapeTheCard) {
    platform::options.vbe_version = 0x0300;
    platform::options.vbe_oem = "Custom OEM";
    platform::options.vbe_modes_given = true;
    platform::options.vbe_modes = {{640, 480, 32}, {320, 200, 16}};
    // The options take effect on the card here, so they have to be set before this call.
    platform::ConfigureVideoCard();
    const display::VbeInfo* info = display::VesaGetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->VbeVersion, 0x0300);
    EXPECT_STREQ(info->OemStringPtr, "Custom OEM");
    // Mode numbers are given out in list order from FIRST_CARD_MODE_NUMBER, and 0xFFFF ends the
    // list.
    EXPECT_EQ(info->VideoModePtr[0], platform::FIRST_CARD_MODE_NUMBER);
    EXPECT_EQ(info->VideoModePtr[1], platform::FIRST_CARD_MODE_NUMBER + 1);
    EXPECT_EQ(info->VideoModePtr[2], 0xFFFF);
    // The default list: the six modes the menu can ask for.
    platform::ResetOptions();
    platform::ConfigureVideoCard();
    ASSERT_EQ(card_config.modes.size(), 6u);
    EXPECT_EQ(card_config.vbe_version, 0x0200);
}

// Presents `frame` in the given menu mode and decodes what the monitor shows.
std::vector<uint32_t> ShowAndDecode(int screen_mode, const std::vector<uint32_t>& frame, int& w, int& h) {
    // PutScreen32 is not told the mode; it is set in this global first.
    display::ScreenMode = screen_mode;
    display::PutScreen32(frame.data(), display::screen_base);
    std::vector<uint32_t> shown;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return one.
    EXPECT_TRUE(platform::DecodeScreen(shown, w, h));
    return shown;
}

TEST_F(MonitorDecodeTest, EachModeDecodesToItsOwnResolution) {
    std::vector<uint32_t> frame(display::FRAME_PIXELS, 0);
    frame[0] = 0xFFFFFF;
    frame[1] = 0x123456;
    frame[63999] = 0x80FF08;
    struct Case {
        int key, w, h;
        uint32_t p0, p1, last;  // the decoded pixels of frame pixels 0, 1 and 63,999
    };
    // In 5:6:5, green 0x34 keeps 6 bits, 13, and widens to 13 * 4 = 52, 0x34 again. In 5:5:5 it
    // keeps 5 bits, 6, and widens to (6 << 3) | (6 >> 2) = 49, 0x31. In mode 1, DAC 38 widens to
    // (38 << 2) | (38 >> 4) = 154, 0x9A.
    const Case cases[] = {
        {'5', 320, 200, 0xFFFFFF, 0x123456, 0x80FF08},
        {'4', 320, 200, 0xFFFFFF, 0x123456, 0x80FF08},
        {'3', 320, 200, 0xFFFFFF, 0x103452, 0x84FF08},  // 5:6:5 widened back to 8 bits
        {'2', 320, 200, 0xFFFFFF, 0x103152, 0x84FF08},  // 5:5:5
        {'1', 320, 200, 0xFFFFFF, 0x303030, 0x9A9A9A},  // grey 48 -> DAC 12; 152 -> DAC 38
        {'6', 640, 400, 0xFFFFFF, 0x123456, 0x80FF08},
        {'7', 640, 480, 0xFFFFFF, 0x123456, 0x80FF08},
    };
    for (const Case& c : cases) {
        // The framework runs SetUp once for the whole test, so it is called again here to give
        // each mode a freshly reset start.
        SetUp();
        // The key is queued before the menu runs, so that SelectScreenMode finds its answer
        // waiting. Capturing standard output keeps the menu out of the test's own output.
        platform::PushKey(c.key);
        testing::internal::CaptureStdout();
        const int mode = display::SelectScreenMode();
        testing::internal::GetCapturedStdout();
        int w = 0, h = 0;
        auto shown = ShowAndDecode(mode, frame, w, h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        // The 640-wide modes show each frame pixel as a 2 x 2 block, making 400 lines. In 480
        // lines that leaves 80 over, 40 above and 40 below.
        const int top = c.h == 480 ? 40 : 0;
        const int step = c.w == 640 ? 2 : 1;
        EXPECT_EQ(shown[top * w], c.p0) << "key " << char(c.key);
        EXPECT_EQ(shown[top * w + step], c.p1) << "key " << char(c.key);
        // The bottom right corner of the last pixel's block. For 640 x 480 that is row 40 + 398 +
        // 1 = 439, column 639; for 320 x 200 it is row 199, column 319.
        EXPECT_EQ(shown[(top + 199 * step + step - 1) * w + w - 1], c.last) << "key " << char(c.key);
        if (c.h == 480) {
            EXPECT_EQ(shown[0], 0u) << "black band";
        }
    }
    // Text mode has no picture.
    CpuRegs text = {0x0003};
    // Mode 3 is the text mode, for which DecodeScreen must return false.
    platform::Int10(text);
    int w = 0, h = 0;
    std::vector<uint32_t> none;
    EXPECT_FALSE(platform::DecodeScreen(none, w, h));
}

// Reads an 8-bit RGB PNG back.
bool ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& w, int& h) {
    testpng::Picture picture = testpng::Read(path);
    // On failure the output arguments keep their old values, so callers must check the result
    // first.
    if (picture.Empty()) return false;
    w = picture.width;
    h = picture.height;
    pixels = std::move(picture.pixels);
    return true;
}

TEST_F(MonitorDecodeTest, ScreenshotsWaitForAPictureAndAreTakenOnce) {
    const scratch::Dir scratch_dir;
    const std::filesystem::path& dir = scratch_dir.path();
    ASSERT_FALSE(dir.empty());
    const std::string first = (dir / "first.png").string();
    const std::string later = (dir / "later.png").string();
    // Each entry is a tick and a path: one due at once, one far beyond this test, and one whose
    // folder does not exist. The failing one must not keep the first from being written.
    platform::options.screenshots = {{0, first}, {1000000, later}, {0, (dir / "no-such-dir" / "x.png").string()}};
    platform::ResetMonitor();
    // In text mode a due screenshot waits.
    platform::MonitorPump();
    EXPECT_FALSE(std::filesystem::exists(first));
    // In mode 13h it is taken (the clock has not started: tick 0 is due).
    display::VgaGraySetup();
    display::ScreenMode = 5;
    std::vector<uint32_t> frame(display::FRAME_PIXELS, 0x808080);
    frame[5] = 0xFFFFFF;
    display::PutScreen32(frame.data(), display::screen_base);
    // The pump reports an unwritable path on standard error, so the capture has to begin before it
    // runs.
    testing::internal::CaptureStderr();
    platform::MonitorPump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write screenshot"), std::string::npos) << "an unwritable path is reported";
    std::vector<uint32_t> png;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPng(first, png, w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(png[0], 0x7D7D7Du);  // grey 127 -> DAC 31 -> (31 << 2) | (31 >> 4) = 125
    EXPECT_EQ(png[5], 0xFFFFFFu);
    EXPECT_FALSE(std::filesystem::exists(later)) << "a tick never reached writes nothing";
    // Taken once: a later picture does not overwrite it.
    std::filesystem::remove(first);
    // With the file gone, a second capture of the same entry would show as the file reappearing.
    platform::MonitorPump();
    EXPECT_FALSE(std::filesystem::exists(first));
}

}  // namespace
