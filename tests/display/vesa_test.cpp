// The VBE interface driven through the emulated card: the controller query
// and its copy, the VORTEX rule, the size limit of vbe_area, the mode search
// and its failures, and the restore.
#include <cstring>

#include "display/card_fixture.h"

namespace {

using display_test::CardTest;
using platform::card;
using platform::card_config;

using VesaInfoTest = CardTest;
using VesaSetModeTest = CardTest;

TEST_F(VesaInfoTest, CopiesTheBlockListAndStringsIntoTheArea) {
    card_config.modes = {Mode(0x150, 320, 200, 32), Mode(0x151, 640, 480, 32)};
    card_config.oem = "Test OEM";
    card_config.vendor = "Vendor";
    card_config.product = "Product";
    card_config.revision = "Rev 2";
    const display::VbeInfo* info = display::VesaGetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->VbeSignature, 4), "VESA");
    EXPECT_EQ(info->VbeVersion, 0x0200);
    EXPECT_EQ(info->TotalMemory, 64);
    const uint8_t* area = display::vbe_area.data();
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(info->VideoModePtr), area);
    EXPECT_EQ(info->VideoModePtr[0], 0x150);
    EXPECT_EQ(info->VideoModePtr[1], 0x151);
    EXPECT_EQ(info->VideoModePtr[2], 0xFFFF);
    // The strings follow the list in order, each with its NUL.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(info->OemStringPtr), area + 6);
    EXPECT_STREQ(info->OemStringPtr, "Test OEM");
    EXPECT_EQ(info->OemVendorNamePtr, info->OemStringPtr + 9);
    EXPECT_STREQ(info->OemVendorNamePtr, "Vendor");
    EXPECT_STREQ(info->OemProductNamePtr, "Product");
    EXPECT_STREQ(info->OemProductRevPtr, "Rev 2");
    // The copy outlives the buffer: the ROM is wiped and the copy still reads.
    std::memset(platform::first_megabyte.data() + platform::VIDEO_ROM, 0, platform::VIDEO_ROM_BYTES);
    EXPECT_STREQ(info->OemStringPtr, "Test OEM");
    // The raw block is kept as the BIOS wrote it.
    EXPECT_EQ(std::memcmp(info->block.data(), "VESA", 4), 0);
    // Exactly one 4F00h, through the real-mode simulation.
    ASSERT_EQ(Calls(0x4F00).size(), 1u);
    EXPECT_TRUE(Calls(0x4F00)[0].real_mode);
}

TEST_F(VesaInfoTest, NoVbeOrNoBufferGivesNone) {
    card_config.vbe_version = 0;
    EXPECT_EQ(display::VesaGetInfo(), nullptr);

    platform::ResetVideoCard();
    platform::dpmi_faults.refuse_dos_memory = true;
    EXPECT_EQ(display::VesaGetInfo(), nullptr);
    EXPECT_EQ(platform::dpmi_real_mode_calls, 0) << "no BIOS call without a buffer";
}

TEST_F(VesaInfoTest, BeforeVersion2AllThreeNamesPointAtOneNul) {
    card_config.vbe_version = 0x0102;
    card_config.modes = {Mode(0x150, 320, 200, 32)};
    card_config.oem = "Old card";
    const display::VbeInfo* info = display::VesaGetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->VbeVersion, 0x0102);
    EXPECT_STREQ(info->OemStringPtr, "Old card");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(info->OemVendorNamePtr), display::vbe_area.data() + 4 + 9);
    EXPECT_EQ(info->OemVendorNamePtr, info->OemProductNamePtr);
    EXPECT_EQ(info->OemVendorNamePtr, info->OemProductRevPtr);
    EXPECT_STREQ(info->OemVendorNamePtr, "");
}

TEST_F(VesaInfoTest, VortexRuleOnlyAboveVersion2) {
    struct Case {
        uint16_t version;
        const char* oem;
        uint16_t reported;
    };
    const Case cases[] = {
        {0x0200, "VORTEX graphics", 0x0200},
        {0x0300, "VORTEX graphics", 0x0102},
        {0x0300, "VORTEX", 0x0102},
        {0x0201, "VORTEXX", 0x0102},
        {0x0300, "VORTE", 0x0300},
        {0x0300, "Vortex", 0x0300},
        {0x0300, " VORTEX", 0x0300},
    };
    for (const Case& c : cases) {
        card_config.vbe_version = c.version;
        card_config.oem = c.oem;
        const display::VbeInfo* info = display::VesaGetInfo();
        ASSERT_NE(info, nullptr) << c.oem;
        EXPECT_EQ(info->VbeVersion, c.reported) << std::hex << c.version << " " << c.oem;
    }
}

TEST_F(VesaInfoTest, AreaTakes1023BytesNot1024) {
    // Six modes and the end marker (14 bytes), three empty names (3 bytes):
    // an OEM string of n characters brings the total to n + 18.
    card_config.vendor = card_config.product = card_config.revision = "";
    card_config.oem = std::string(1005, 'o');
    EXPECT_NE(display::VesaGetInfo(), nullptr) << "1,023 bytes";
    card_config.oem = std::string(1006, 'o');
    EXPECT_EQ(display::VesaGetInfo(), nullptr) << "1,024 bytes";
    // Before VBE 2.0 one NUL stands for the three names: n + 16 bytes.
    card_config.vbe_version = 0x0102;
    card_config.oem = std::string(1007, 'o');
    EXPECT_NE(display::VesaGetInfo(), nullptr) << "1,023 bytes, VBE 1.2";
    card_config.oem = std::string(1008, 'o');
    EXPECT_EQ(display::VesaGetInfo(), nullptr) << "1,024 bytes, VBE 1.2";
    // A long mode list counts the same way: 503 modes and the marker, 1008 bytes.
    card_config.vbe_version = 0x0200;
    card_config.oem = std::string(11, 'o');
    card_config.modes.assign(503, Mode(0x150, 320, 200, 32));
    EXPECT_NE(display::VesaGetInfo(), nullptr) << "1,008 + 12 + 3 bytes";
    card_config.oem = std::string(12, 'o');
    EXPECT_EQ(display::VesaGetInfo(), nullptr);
}

TEST_F(VesaInfoTest, ListWithoutEndMarkerFailsWithinTheArea) {
    card_config.terminate_mode_list = false;
    EXPECT_EQ(display::VesaGetInfo(), nullptr);
}

TEST_F(VesaInfoTest, DataIsReadOnlyInsideTheFirstMegabyte) {
    uint8_t* top = platform::first_megabyte.data() + platform::FIRST_MEGABYTE;
    struct Case {
        uint32_t modes, oem;
        uint16_t last_word;  // the last word of the first megabyte
        bool ok;
    };
    const uint32_t rom_list = 0xC0000100;  // where the card keeps its list
    const Case cases[] = {
        {0xFFFF0010, 0, 0xFFFF, false},         // FFFF:0010 is linear 100000h, past the first megabyte
        {0xF000FFFE, 0, 0x0151, false},         // a list running off the end of memory
        {0xF000FFFC, 0, 0xFFFF, true},          // the marker in the last word of the first megabyte
        {rom_list, 0xF000FFFF, 0x4141, false},  // an OEM string without its NUL before the end
    };
    for (const Case& c : cases) {
        card_config.mode_list_pointer = c.modes;
        card_config.oem_pointer = c.oem;
        top[-4] = 0x50;
        top[-3] = 0x01;
        top[-2] = static_cast<uint8_t>(c.last_word);
        top[-1] = static_cast<uint8_t>(c.last_word >> 8);
        const display::VbeInfo* info = display::VesaGetInfo();
        EXPECT_EQ(info != nullptr, c.ok) << std::hex << c.modes << " " << c.oem;
        if (info && c.modes == 0xF000FFFC) {
            EXPECT_EQ(info->VideoModePtr[0], 0x150);
            EXPECT_EQ(info->VideoModePtr[1], 0xFFFF);
        }
    }
}

TEST_F(VesaSetModeTest, SetsTheFirstMatchWithLinearFrameBuffer) {
    card_config.modes = {Mode(0x150, 640, 480, 32), Mode(0x151, 320, 200, 32), Mode(0x152, 320, 200, 32)};
    platform::video_memory.fill(0x5A);
    const display::VesaMode* mode = display::VesaSetMode(320, 200, 32);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(display::vbe_mode_active);
    EXPECT_EQ(mode->number, 0x151u);
    EXPECT_EQ(mode->width, 320);
    EXPECT_EQ(mode->height, 200);
    EXPECT_EQ(mode->bpp, 32u);
    EXPECT_EQ(platform::LinearToHost(mode->frame_buffer, 0x3FFFFF), platform::video_memory.data());
    EXPECT_EQ(platform::LinearToHost(mode->frame_buffer, 0x400000), nullptr) << "mapped 4 MiB less one byte";
    // 4F02h with bit 14 set and bit 15 clear: the BIOS cleared the memory.
    ASSERT_EQ(Calls(0x4F02).size(), 1u);
    EXPECT_EQ(Calls(0x4F02)[0].bx, 0x4151);
    EXPECT_FALSE(Calls(0x4F02)[0].real_mode);
    EXPECT_EQ(platform::video_memory[0], 0);
    EXPECT_EQ(platform::video_memory[320 * 200 * 4 - 1], 0);
    // The list walk stopped at the match, and the scan line was set.
    EXPECT_EQ(Calls(0x4F01).size(), 2u);
    ASSERT_EQ(Calls(0x4F06).size(), 1u);
    EXPECT_EQ(Calls(0x4F06)[0].cx, 320);
    EXPECT_EQ(card.kind, platform::ScreenKind::Vbe);
    EXPECT_EQ(card.vbe_mode, 0x151);
    EXPECT_EQ(card.pitch, 1280u);
}

TEST_F(VesaSetModeTest, Only15BitModeAheadOf565IsChosenFor16Bits) {
    // A BIOS that calls its 5:5:5 mode 16 bits and lists it first.
    platform::CardMode rgb555 = Mode(0x150, 320, 200, 15);
    rgb555.bits_per_pixel = 16;
    card_config.modes = {rgb555, Mode(0x151, 320, 200, 16)};
    const display::VesaMode* mode = display::VesaSetMode(320, 200, 16);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->number, 0x150u);
    EXPECT_EQ(card.layout, platform::PixelLayout::Rgb555);
}

TEST_F(VesaSetModeTest, FirstMatchRefusedEndsTheSearch) {
    card_config.modes = {Mode(0x150, 320, 200, 24), Mode(0x151, 320, 200, 24)};
    card_config.refuse_set_mode = 0x150;
    EXPECT_EQ(display::VesaSetMode(320, 200, 24), nullptr);
    EXPECT_FALSE(display::vbe_mode_active);
    ASSERT_EQ(Calls(0x4F02).size(), 1u) << "no later entry is tried";
    EXPECT_EQ(Calls(0x4F02)[0].bx, 0x4150);
    EXPECT_EQ(card.kind, platform::ScreenKind::Text);
}

TEST_F(VesaSetModeTest, ModeInfoFailingMidListEndsTheSearch) {
    card_config.modes = {Mode(0x150, 320, 200, 15), Mode(0x151, 320, 200, 16), Mode(0x152, 320, 200, 32)};
    card_config.fail_mode_info = 0x151;
    EXPECT_EQ(display::VesaSetMode(320, 200, 32), nullptr);
    const auto infos = Calls(0x4F01);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].cx, 0x150);
    EXPECT_EQ(infos[1].cx, 0x151);
    EXPECT_TRUE(Calls(0x4F02).empty());
    // A failing mode after the match does not matter.
    card_config.fail_mode_info = 0x152;
    EXPECT_NE(display::VesaSetMode(320, 200, 16), nullptr);
}

TEST_F(VesaSetModeTest, NoMatchOrNoVbeGivesNone) {
    struct Case {
        int32_t w, h;
        uint32_t bpp;
    };
    // Only width, height and the low 8 bits of bpp are compared.
    for (const Case c : {Case{320, 201, 32}, Case{321, 200, 32}, Case{320, 200, 8}, Case{320 + 65536, 200, 32}}) {
        EXPECT_EQ(display::VesaSetMode(c.w, c.h, c.bpp), nullptr) << c.w << "x" << c.h << "x" << c.bpp;
    }
    EXPECT_NE(display::VesaSetMode(320, 200, 32 + 256), nullptr) << "bits per pixel compared as 8 bits";
    display::VesaRestore();
    card_config.vbe_version = 0;
    EXPECT_EQ(display::VesaSetMode(320, 200, 32), nullptr);
    platform::ResetVideoCard();
    platform::dpmi_faults.refuse_dos_memory = true;
    EXPECT_EQ(display::VesaSetMode(320, 200, 32), nullptr);
}

TEST_F(VesaSetModeTest, MappingRefusedLeavesTheModeOnScreenInactive) {
    platform::dpmi_faults.refuse_mapping = true;
    EXPECT_EQ(display::VesaSetMode(640, 400, 32), nullptr);
    EXPECT_FALSE(display::vbe_mode_active);
    EXPECT_EQ(card.kind, platform::ScreenKind::Vbe);
    EXPECT_EQ(card.width, 640);
    EXPECT_EQ(platform::linear_mapping_count, 0);
    EXPECT_TRUE(Calls(0x4F06).empty());
    // The restore has nothing to undo.
    const uint32_t sets = card.mode_sets;
    display::VesaRestore();
    EXPECT_EQ(card.mode_sets, sets);
    // A later step sets a mode of its own.
    platform::dpmi_faults.refuse_mapping = false;
    EXPECT_NE(display::VesaSetMode(320, 200, 32), nullptr);
    EXPECT_EQ(card.width, 320);
}

TEST_F(VesaSetModeTest, SecondSetIsRefusedAndChangesNothing) {
    ASSERT_NE(display::VesaSetMode(320, 200, 32), nullptr);
    const int calls = platform::bios_log_count;
    const uint32_t sets = card.mode_sets;
    EXPECT_EQ(display::VesaSetMode(640, 480, 32), nullptr);
    EXPECT_EQ(platform::bios_log_count, calls);
    EXPECT_EQ(card.mode_sets, sets);
    EXPECT_EQ(card.width, 320);
    EXPECT_EQ(display::vesa_mode.width, 320);
}

TEST_F(VesaSetModeTest, RestoreUnmapsAndSetsTextOnlyWhenActive) {
    display::VesaRestore();
    EXPECT_EQ(platform::bios_log_count, 0) << "no mode change at all";
    EXPECT_EQ(card.mode_sets, 0u);

    ASSERT_NE(display::VesaSetMode(640, 480, 32), nullptr);
    EXPECT_EQ(platform::linear_mapping_count, 1);
    display::VesaRestore();
    EXPECT_FALSE(display::vbe_mode_active);
    EXPECT_EQ(platform::linear_mapping_count, 0);
    EXPECT_EQ(card.kind, platform::ScreenKind::Text);
    ASSERT_EQ(Calls(0x0003).size(), 1u);
    // A second restore does nothing, and a new mode can be set.
    display::VesaRestore();
    EXPECT_EQ(Calls(0x0003).size(), 1u);
    EXPECT_NE(display::VesaSetMode(320, 200, 24), nullptr);
    display::VesaRestore();
}

}  // namespace
