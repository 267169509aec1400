// A fresh emulated PC for each display test (see platform/card_fixture.h),
// with no VBE information read and no mode set.
#pragma once

#include "display/screenmode.h"
#include "display/vesa.h"
#include "platform/card_fixture.h"

namespace display_test {

class CardTest : public platform_test::CardTest {
protected:
    void SetUp() override {
        platform_test::CardTest::SetUp();
        display::ResetVesa();
        display::ResetScreenMode();
    }
};

}  // namespace display_test
