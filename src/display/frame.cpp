// Allocation and clearing of the working frames.
#include "display/frame.h"

#include <cstdlib>
#include <cstring>

namespace display {

// Allocates, zeroes and releases pixel buffers through caller-held pointers, which start out null.
Frame32 RenderFrame = nullptr;
Frame32 ComposeFrame = nullptr;
Frame32 BackFrame = nullptr;

bool AllocFrame32(Frame32& frame) {
    frame = static_cast<Frame32>(std::aligned_alloc(FRAME_ALIGN, FRAME_ALLOC_BYTES));
    return frame != nullptr;
}

void FreeFrame32(Frame32& frame) {
    // free accepts null, so a frame already released may be passed again.
    std::free(frame);
    frame = nullptr;
}

void ClearFrame32(Frame32 frame) { std::memset(frame, 0, FRAME_BYTES); }

}  // namespace display
