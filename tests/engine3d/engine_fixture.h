// Shared set-up for the 3D engine tests: a fresh object store, the tables,
// empty edge buffers, a cleared RenderFrame and a throwing Quit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/quit.h"
#include "base/refusal.h"
#include "display/frame.h"
#include "engine3d/asc.h"
#include "engine3d/fillers.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"

namespace engine3d_test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetQuitThrows(true);
        engine3d::ResetStore();
        engine3d::MakeTables();
        engine3d::ClearEdges();
        if (!display::RenderFrame) {
            ASSERT_TRUE(display::AllocFrame32(display::RenderFrame));
        }
        display::ClearFrame32(display::RenderFrame);
    }
    void TearDown() override { engine3d::ResetStore(); }

    static uint32_t Pixel(int x, int y) { return display::RenderFrame[y * display::FRAME_WIDTH + x]; }

    // Reads ASC text into the store; returns what the program would print:
    // the reader's progress lines, then a refusal's text. A refusal's exit
    // code goes to quit_code (else -1).
    std::string ReadAsc(const std::string& text, uint8_t type = 0, const char* name = "test.asc") {
        ::testing::internal::CaptureStdout();
        platform::Refusal refusal;
        const bool read = engine3d::asc_read_text(name, text.data(), text.size(), type, "", 30, 50, 30, "", refusal);
        return ::testing::internal::GetCapturedStdout() + Refused(read, refusal);
    }

    // The refusal's text (printed on standard output) when ok is false, and
    // its exit code in quit_code.
    std::string Refused(bool ok, const platform::Refusal& refusal) {
        quit_code = ok ? -1 : refusal.exit_code;
        if (ok) return "";
        EXPECT_EQ(refusal.stream, platform::Stream::Out);
        return refusal.text;
    }

    int quit_code = -1;
};

}  // namespace engine3d_test
