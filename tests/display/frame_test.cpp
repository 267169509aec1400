// The working frames: each on a cache-line boundary with the pixels and
// their slack inside it, cleared to 0, and null again once released.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/frame.h"

namespace {

TEST(Frame32, AllocatedOnACacheLineClearedAndReleased) {
    display::Frame32 frames[3] = {nullptr, nullptr, nullptr};
    for (display::Frame32& frame : frames) {
        ASSERT_TRUE(display::AllocFrame32(frame));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % display::FRAME_ALIGN, 0u);
        display::ClearFrame32(frame);
        reinterpret_cast<uint8_t*>(frame)[display::FRAME_BYTES + 15] = 0xA5;  // the slack is the frame's
    }
    for (display::Frame32 frame : frames) {
        for (int i = 0; i < display::FRAME_PIXELS; ++i) ASSERT_EQ(frame[i], 0u) << "pixel " << i;
    }
    for (display::Frame32& frame : frames) {
        display::FreeFrame32(frame);
        EXPECT_EQ(frame, nullptr);
    }
}

}  // namespace
