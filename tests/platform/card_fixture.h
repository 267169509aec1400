// A fresh emulated PC for each test of the card: power-on card, default
// options, empty key buffer, fresh monitor, Quit throwing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "base/quit.h"
#include "host/monitor.h"
#include "pc/dpmi.h"
#include "pc/keyboard.h"
#include "pc/pc_memory.h"
#include "pc/video_bios.h"

namespace platform_test {

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetQuitThrows(true);
        platform::ResetOptions();
        platform::ResetVideoCard();
        platform::ResetKeyboard();
        platform::ResetMonitor();
    }
    void TearDown() override {
        EXPECT_EQ(platform::DpmiDosBlocksInUse(), 0) << "a conventional-memory buffer was not released";
    }

    // The BIOS calls logged since reset with this AX.
    static std::vector<platform::BiosCall> Calls(uint16_t ax) {
        std::vector<platform::BiosCall> calls;
        for (int i = 0; i < platform::bios_log_count && i < platform::BIOS_LOG_SIZE; ++i) {
            if (platform::bios_log[i].ax == ax) calls.push_back(platform::bios_log[i]);
        }
        return calls;
    }

    static platform::CardMode Mode(uint16_t number, int w, int h, int bpp) {
        return platform::MakeCardMode(number, w, h, bpp);
    }
};

}  // namespace platform_test
