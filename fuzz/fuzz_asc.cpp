// Fuzz target for the ASC reader and the drawing path: the first byte picks
// an untextured face type (points among them), the rest is the file text.
// Whatever the reader accepts is turned and drawn at a few angles; a refusal
// ends the input and must say why. The starfield, the same every time, is
// left out: it would only slow each run. Nothing may read or write out of bounds. Replayed over
// tests/data/engine3d/asc when built without libFuzzer.
#include <cstdint>
#include <cstdlib>

#include "base/refusal.h"
#include "display/frame.h"
#include "engine3d/asc.h"
#include "engine3d/dispatch.h"
#include "engine3d/fillers.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "engine3d/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        engine3d::print_progress = false;
        engine3d::MakeTables();
        engine3d::ClearEdges();
        return display::AllocFrame32(display::RenderFrame);
    }();
    if (!ready || size < 1) return 0;
    constexpr uint8_t kTypes[] = {0, 1, 2, 7, 10};
    const uint8_t type = kTypes[data[0] % sizeof kTypes];

    engine3d::ResetStore();
    platform::Refusal refusal;
    if (!engine3d::asc_read_text("fuzz.asc", reinterpret_cast<const char*>(data + 1), size - 1, type, "", 30, 50,
                                 30, "", refusal)) {
        if (refusal.text.empty()) std::abort();
        return 0;
    }
    for (int angle : {0, 90, 211}) {
        display::ClearFrame32(display::RenderFrame);
        engine3d::draw_count = 0;
        engine3d::SetMatrix(angle, (angle * 3) % 360, (angle * 7) % 360, 0, 0, 50);
        for (int n = 0; n < engine3d::object_count; ++n) engine3d::TransformObject(n);
        engine3d::DrawFaces();
    }
    return 0;
}
