// The display-mode menu: exit keys, every menu key on a full card, the
// fall-back chain and its notices, no VBE and VBE 1.2, the grey palette and
// the restore at shutdown.
#include <gmock/gmock.h>

#include "display/card_fixture.h"

namespace {

using display_test::CardTest;
using platform::card;
using platform::card_config;

// These tests queue a key, run SelectScreenMode on an emulated card and compare the complete
// printed text, the returned mode number and the state the card ends in. Expected output is built
// by joining the strings below in the order the steps run, so a missing, extra or reordered notice
// fails. SelectScreenMode returns its choice, and the restore test stores it in
// display::ScreenMode before calling RestoreTextScreen. Tests with several cases call SetUp again
// for each one to start from a fresh card.
const std::string MENU =
    "\n\nSelect screen mode:\n1) 320x200/8bit (grayscale VGA)\n2) 320x200/15bit \n3) 320x200/16bit \n"
    "4) 320x200/24bit\n5) 320x200/32bit\n6) 640x400/32bit (conversion to 320x200)\n"
    "7) 640x480/32bit(conversion to 320x240)\n0) Exit\n";
// This text and the next replace the menu entirely; neither is followed by a key prompt.
const std::string NO_VBE = "Can't find VESA bios extentions, using 320x200/256 grayscale VGA\n";
const std::string OLD_VBE = "VESA bios extention 2.0 or better needed, using 320x200/256 grayscale VGA\n";
// Each failure notice names the step tried next, so a fall-back from 640x480 to grey prints all
// six in this order.
const std::string FAIL_640X480 = "Could not set 640x480 32bpp mode, dropping to 640x400\n";
const std::string FAIL_640X400 = "Could not set 640x400 32bpp mode, dropping to 320x200bit\n";
const std::string FAIL_32 = "Could not set 320x200 32bpp mode, dropping to 24bit\n";
const std::string FAIL_24 = "Could not set 320x200 24bpp mode, dropping to 16bit\n";
const std::string FAIL_16 = "Could not set 320x200 16bpp mode, dropping to 15bit\n";
const std::string FAIL_15 = "Could not set 320x200 15bpp mode, dropping to 8bit\n";
// Ends the chain: the grey VGA mode is the last step, with no failure notice of its own.
const std::string SET_8 = "Setting mode 320x200 8bpp";

class ScreenModeTest : public CardTest {
protected:
    // Runs SelectScreenMode with `key` waiting (none when KEY_NONE) and
    // returns what it printed.
    std::string Select(int key, int& result) {
        // The key must be queued before the call, as SelectScreenMode reads it while running.
        // KEY_NONE suits only the paths that finish without reading a key.
        if (key != platform::KEY_NONE) platform::PushKey(key);
        testing::internal::CaptureStdout();
        result = display::SelectScreenMode();
        return testing::internal::GetCapturedStdout();
    }

    static void ExpectGrayVga() {
        EXPECT_EQ(card.kind, platform::ScreenKind::Vga13);
        // Grey mode draws into the VGA window in the first megabyte, not into the linear frame
        // buffer used by the VBE modes.
        EXPECT_EQ(display::screen_base, platform::first_megabyte.data() + platform::VGA_MEMORY);
        for (int i = 0; i < 256; ++i) {
            // The VGA palette has 6 bits per colour, so 256 grey values share 64 levels, four
            // entries to each: 255 / 4 = 63 is full white.
            const uint8_t level = static_cast<uint8_t>(i / 4);
            EXPECT_THAT(card.dac[i], testing::ElementsAre(level, level, level)) << "entry " << i;
        }
    }
};

TEST_F(ScreenModeTest, KeysOutsideTheMenuExitWithoutSettingAMode) {
    // The element type is spelled out because a braced list mixing char and int has no single type
    // to deduce.
    for (int key : std::initializer_list<int>{'0', '8', 'a', 'Q', platform::KEY_ESCAPE, platform::KEY_ENTER, 0, 0xE0, platform::KEY_UP, ' '}) {
        int result = 0;
        EXPECT_EQ(Select(key, result), MENU + "Exiting") << "key " << key;
        EXPECT_EQ(result, -1);
        // The card is not reset between keys, so this count covers every key tried so far.
        EXPECT_EQ(card.mode_sets, 0u);
        EXPECT_EQ(display::screen_base, nullptr);
    }
}

TEST_F(ScreenModeTest, EveryMenuKeySetsItsModeOnAFullCard) {
    // The menu key and the returned mode number are separate numberings: '2' returns 4 and '5'
    // returns 1, while '3', '6' and '7' happen to match.
    struct Case {
        int key;
        int screen_mode;
        const char* notice;
        int width, height;
        platform::PixelLayout layout;
    };
    using L = platform::PixelLayout;
    // Key '1' is absent because it sets no VBE mode; it has its own test.
    const Case cases[] = {
        {'2', 4, "Setting mode 320x200 15bpp", 320, 200, L::Rgb555},
        {'3', 3, "Setting mode 320x200 16bpp", 320, 200, L::Rgb565},
        {'4', 2, "Setting mode 320x200 24bpp", 320, 200, L::Bgr24},
        {'5', 1, "Setting mode 320x200 32bpp", 320, 200, L::Xrgb8888},
        {'6', 6, "Setting mode 640x400 32bpp", 640, 400, L::Xrgb8888},
        {'7', 7, "Setting mode 640x480 32bpp", 640, 480, L::Xrgb8888},
    };
    for (const Case& c : cases) {
        // The mode set by the previous case is still active, and VesaSetMode refuses a second one,
        // so without a fresh card the next case would fall down the chain.
        SetUp();
        int result = 0;
        EXPECT_EQ(Select(c.key, result), MENU + c.notice);
        EXPECT_EQ(result, c.screen_mode);
        EXPECT_EQ(card.kind, platform::ScreenKind::Vbe);
        EXPECT_EQ(card.width, c.width);
        EXPECT_EQ(card.height, c.height);
        EXPECT_EQ(card.layout, c.layout);
        // vesa_mode.frame_buffer is a linear address, whereas screen_base is a pointer the program
        // can write through, so the address is translated before comparing.
        EXPECT_EQ(display::screen_base, platform::LinearToHost(display::vesa_mode.frame_buffer, 1));
        EXPECT_EQ(display::screen_base, platform::video_memory.data());
        // One mode set means the requested mode succeeded at once, with no earlier attempt on the
        // way.
        EXPECT_EQ(card.mode_sets, 1u) << "key " << char(c.key);
    }
}

TEST_F(ScreenModeTest, KeyOneGoesStraightToGrayVga) {
    int result = 0;
    EXPECT_EQ(Select('1', result), MENU + SET_8);
    EXPECT_EQ(result, 5);
    // 4F02h sets a VBE mode and 4F01h queries one. With neither logged, the key skips the search
    // altogether instead of failing through it.
    EXPECT_TRUE(Calls(0x4F02).empty());
    EXPECT_TRUE(Calls(0x4F01).empty());
    ExpectGrayVga();
    EXPECT_THAT(card.dac[0], testing::ElementsAre(0, 0, 0));
    // Entries 0 to 3 all round down to level 0; entry 4 is the first to reach 1.
    EXPECT_THAT(card.dac[3], testing::ElementsAre(0, 0, 0));
    EXPECT_THAT(card.dac[4], testing::ElementsAre(1, 1, 1));
    EXPECT_THAT(card.dac[255], testing::ElementsAre(63, 63, 63));
}

TEST_F(ScreenModeTest, FallBackChainPrintsEachFailedStep) {
    struct Case {
        const char* what;
        std::vector<platform::CardMode> modes;
        int key;
        std::string notices;
        int screen_mode;
    };
    // The chain starts at the chosen key and only moves down. With just a 640x400 mode, key '7'
    // fails once and stops there. With just a 16-bit mode, key '2' starts at 15-bit, so the usable
    // 16-bit mode is never tried and grey follows.
    const Case cases[] = {
        {"no 32-bit, but 24-bit", {Mode(0x150, 320, 200, 24)}, '5', FAIL_32 + "Setting mode 320x200 24bpp", 2},
        {"no VBE mode at all",
         {},
         '7',
         FAIL_640X480 + FAIL_640X400 + FAIL_32 + FAIL_24 + FAIL_16 + FAIL_15 + SET_8,
         5},
        {"only 640x400", {Mode(0x150, 640, 400, 32)}, '7', FAIL_640X480 + "Setting mode 640x400 32bpp", 6},
        {"only 15-bit", {Mode(0x150, 320, 200, 15)}, '3', FAIL_16 + "Setting mode 320x200 15bpp", 4},
        {"a 640x480 mode is never tried from key 6", {Mode(0x150, 640, 480, 32)}, '6',
         FAIL_640X400 + FAIL_32 + FAIL_24 + FAIL_16 + FAIL_15 + SET_8, 5},
        {"15-bit fails, then grey", {Mode(0x150, 320, 200, 16)}, '2', FAIL_15 + SET_8, 5},
    };
    for (const Case& c : cases) {
        // SetUp has to come before the mode list is assigned, or it would put the card's default
        // modes back.
        SetUp();
        card_config.modes = c.modes;
        int result = 0;
        EXPECT_EQ(Select(c.key, result), MENU + c.notices) << c.what;
        EXPECT_EQ(result, c.screen_mode) << c.what;
        if (c.screen_mode == 5) ExpectGrayVga();
    }
}

TEST_F(ScreenModeTest, EveryFailureKindPassesToTheNextStep) {
    // A refused set, a refused mapping and a failing mode query each count
    // as "cannot be set"; the chain goes on.
    card_config.refuse_set_mode = card_config.modes[5].number;  // the 640x480 mode
    int result = 0;
    EXPECT_EQ(Select('7', result), MENU + FAIL_640X480 + "Setting mode 640x400 32bpp");
    EXPECT_EQ(result, 6);

    SetUp();
    // Here the BIOS accepts each mode but its frame buffer cannot be mapped, so every VBE step
    // fails in turn.
    platform::dpmi_faults.refuse_mapping = true;
    EXPECT_EQ(Select('6', result), MENU + FAIL_640X400 + FAIL_32 + FAIL_24 + FAIL_16 + FAIL_15 + SET_8);
    EXPECT_EQ(result, 5);
    ExpectGrayVga();  // mode 13h overwrites the VBE modes left on screen

    SetUp();
    // Each search walks the list from the start and ends at a failed query. The 24, 16 and 15-bit
    // modes further down are therefore never reached, though they could be set.
    card_config.fail_mode_info = card_config.modes[0].number;  // the first listed mode: every search fails
    EXPECT_EQ(Select('5', result), MENU + FAIL_32 + FAIL_24 + FAIL_16 + FAIL_15 + SET_8);
    EXPECT_EQ(result, 5);
}

TEST_F(ScreenModeTest, NoVbeOrOldVbeUsesGrayVgaWithoutTheMenu) {
    struct Case {
        uint16_t version;
        const char* oem;
        std::string message;
    };
    // The last case has a version above 2.0, but an OEM name beginning with VORTEX makes
    // VesaGetInfo report 0x0102, so it is turned down as too old.
    const Case cases[] = {
        {0, "", NO_VBE},
        {0x0102, "Old card", OLD_VBE},
        {0x0100, "Older card", OLD_VBE},
        {0x0300, "VORTEX 3D", OLD_VBE},
    };
    for (const Case& c : cases) {
        SetUp();
        card_config.vbe_version = c.version;
        card_config.oem = c.oem;
        int result = 0;
        EXPECT_EQ(Select('5', result), c.message) << std::hex << c.version;
        EXPECT_EQ(result, 5);
        ExpectGrayVga();
        // The queued '5' is still there, so the choice was made without consulting the keyboard.
        EXPECT_TRUE(platform::KeyWaiting()) << "no key is read";
    }
    // The DOS memory for the query missing counts as no VBE.
    SetUp();
    platform::dpmi_faults.refuse_dos_memory = true;
    int result = 0;
    // No key is queued, since this path returns before the menu.
    EXPECT_EQ(Select(platform::KEY_NONE, result), NO_VBE);
    EXPECT_EQ(result, 5);
}

TEST_F(ScreenModeTest, RestoreSetsTextDirectlyInGrayModeAndThroughVesaOtherwise) {
    int result = 0;
    Select('1', result);
    // SelectScreenMode's result is stored by hand here; RestoreTextScreen chooses its route from
    // this global.
    display::ScreenMode = result;
    display::RestoreTextScreen();
    EXPECT_EQ(card.kind, platform::ScreenKind::Text);
    // AX = 0003h is the BIOS call for text mode, made exactly once.
    EXPECT_EQ(Calls(0x0003).size(), 1u);

    SetUp();
    Select('7', result);
    display::ScreenMode = result;
    display::RestoreTextScreen();
    EXPECT_EQ(card.kind, platform::ScreenKind::Text);
    EXPECT_FALSE(display::vbe_mode_active);
    // Going through VESA also releases the frame buffer mapping, which setting text mode directly
    // would leave in place.
    EXPECT_EQ(platform::linear_mapping_count, 0);

    // A VBE ScreenMode with no VBE mode active (never set): nothing happens.
    SetUp();
    // The number alone asks for the VESA route, which acts only while a VBE mode is active, so not
    // one BIOS call is logged.
    display::ScreenMode = 1;
    display::RestoreTextScreen();
    EXPECT_EQ(platform::bios_log_count, 0);
}

}  // namespace
