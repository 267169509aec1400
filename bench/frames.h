// The show's three frames and the effects' tables, made once for the
// benchmarks that compose frames.
#pragma once

#include "base/quit.h"
#include "display/frame.h"
#include "effects/warp.h"

namespace bench {

inline void SetUpFrames() {
    platform::SetQuitThrows(true);
    display::AllocFrame32(display::RenderFrame);
    display::AllocFrame32(display::ComposeFrame);
    display::AllocFrame32(display::BackFrame);
    display::ClearFrame32(display::RenderFrame);
    display::ClearFrame32(display::ComposeFrame);
    display::ClearFrame32(display::BackFrame);
    effects::MakeDistTable();
    effects::MakeSineTable();
}

}  // namespace bench
