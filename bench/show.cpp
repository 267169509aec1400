// The show's frame work: one whole frame of each kind of scene, and each
// operation alone, next to a memcpy of the bytes that operation must touch
// (reads plus writes), measured in the same run.
//
//   clear            writes one frame              ref: memcpy 256,000 bytes
//   background copy  reads and writes one frame    ref: memcpy 512,000 bytes
//   each blend       reads two frames, writes one  ref: memcpy 768,000 bytes
//   Warp32           reads one frame, writes one   ref: memcpy of one frame
//                    (256,000 bytes copied, between the same two frames);
//                    the target is 4x that copy
//   PutPic32         reads and writes the picture  ref: memcpy of 2 x its bytes
//
// Frames are composed as the timeline composes them, without presentation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/quit.h"
#include "control/show.h"
#include "display/frame.h"
#include "effects/overlay.h"
#include "effects/warp.h"
#include "engine3d/asc.h"
#include "engine3d/dispatch.h"
#include "engine3d/fillers.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "engine3d/transform.h"
#include "images/pcx.h"
#include "images/picture.h"
#include "frames.h"

namespace {

constexpr size_t FRAME = display::FRAME_BYTES;

struct Scene {
    bool ready = false;
    std::vector<uint32_t> background;
    images::Picture* overlay = nullptr;  // "mika.pcx", the largest title picture
    std::vector<uint8_t> copy_src, copy_dst;
};
Scene scene;

// Frames, tables, a background, the title picture and the 3D objects, once.
Scene& SetUp() {
    if (scene.ready) return scene;
    bench::SetUpFrames();

    std::mt19937 rng(7);
    scene.background.resize(display::FRAME_PIXELS);
    for (auto& p : scene.background) p = rng() & 0x00FFFFFF;

    const std::string data = std::string(AFTERIMAGE_SOURCE_DIR) + "/data/";
    platform::Refusal refusal;
    scene.overlay = images::pcx_read32((data + control::OVERLAY_FILES[2]).c_str(), refusal);
    if (!scene.overlay) {
        // Without the shipped picture: a synthetic one of the same size.
        scene.overlay = images::NewPicture();
        scene.overlay->width = 170;
        scene.overlay->height = 42;
        scene.overlay->pixels = static_cast<uint32_t*>(std::malloc(170 * 42 * 4));
        for (int i = 0; i < 170 * 42; ++i) scene.overlay->pixels[i] = (i % 3) ? 0x00C0A080 : 0;
        scene.overlay->pixels_view = scene.overlay->pixels;
    }

    engine3d::ResetStore();
    engine3d::MakeTables();
    engine3d::ClearEdges();
    // A refusal leaves fewer objects; the object frames then measure an
    // empty 3D layer.
    engine3d::print_progress = false;
    bool read = true;
    for (const control::MeshFile& mesh : control::MESH_FILES) {
        read = read && engine3d::asc_read((data + mesh.name).c_str(), control::MESH_FACE_TYPE, control::MESH_TEXTURE,
                                          mesh.colour.red, mesh.colour.green, mesh.colour.blue,
                                          control::MESH_TEXTURE, refusal);
    }
    if (read) (void)engine3d::MakeStarfield(refusal);
    scene.copy_src.assign(3 * FRAME, 1);
    scene.copy_dst.assign(3 * FRAME, 0);
    scene.ready = true;
    return scene;
}

// The steps of one frame that every scene runs: overlay, 3D layer, blends.
void ComposeCommon(Scene& s, uint32_t ticks, int object, int32_t angle) {
    engine3d::draw_count = 0;
    if (object >= 0 && object < engine3d::object_count) {
        engine3d::SetMatrix(angle, angle, (angle * 2 / 3) % 360, 0, 0, 50);
        engine3d::TransformObject(object);
    }
    const int32_t x = 10 + static_cast<int32_t>(ticks % 11) - 5;
    const int32_t y = 19 + static_cast<int32_t>(ticks % 37) - 18;
    effects::PutPic32(x, y, s.overlay->width, s.overlay->height, s.overlay->pixels_view, display::ComposeFrame);
    display::ClearFrame32(display::RenderFrame);
    engine3d::DrawFaces();
    effects::MixHalf32(display::ComposeFrame, display::BackFrame, display::ComposeFrame);
    effects::MixHalf32(display::RenderFrame, display::ComposeFrame, display::ComposeFrame);
}

void BM_FrameOverlayOnly(benchmark::State& state) {
    Scene& s = SetUp();
    uint32_t ticks = 0;
    for (auto _ : state) {
        std::memcpy(display::BackFrame, s.background.data(), FRAME);  // the background condition holds
        ComposeCommon(s, ++ticks, -1, 0);
        benchmark::DoNotOptimize(display::ComposeFrame[1000]);
    }
}
BENCHMARK(BM_FrameOverlayOnly);

void BM_FrameOverlayAndObject(benchmark::State& state) {
    Scene& s = SetUp();
    uint32_t ticks = 0;
    int32_t angle = 0;
    for (auto _ : state) {
        std::memcpy(display::BackFrame, s.background.data(), FRAME);
        angle = (angle + 3) % 360;
        ComposeCommon(s, ++ticks, 1, angle);  // the torus
        benchmark::DoNotOptimize(display::ComposeFrame[1000]);
    }
    state.counters["faces"] = engine3d::draw_count;
}
BENCHMARK(BM_FrameOverlayAndObject);

void BM_FrameWarp(benchmark::State& state) {
    Scene& s = SetUp();
    uint32_t ticks = 0;
    int32_t angle = 0;
    for (auto _ : state) {
        angle = (angle + 3) % 360;
        ComposeCommon(s, ++ticks, 4, angle);  // the starfield
        effects::Warp32(static_cast<int32_t>(ticks), 5.0f, 3.0f, display::ComposeFrame, display::RenderFrame);
        benchmark::DoNotOptimize(display::RenderFrame[1000]);
    }
}
BENCHMARK(BM_FrameWarp);

void BM_Clear(benchmark::State& state) {
    SetUp();
    for (auto _ : state) {
        display::ClearFrame32(display::RenderFrame);
        benchmark::DoNotOptimize(display::RenderFrame[1000]);
    }
}
BENCHMARK(BM_Clear);

// Also the whole frame of the final picture, which is its background.
void BM_BackgroundCopy(benchmark::State& state) {
    Scene& s = SetUp();
    for (auto _ : state) {
        std::memcpy(display::BackFrame, s.background.data(), FRAME);
        benchmark::DoNotOptimize(display::BackFrame[1000]);
    }
}
BENCHMARK(BM_BackgroundCopy);

void BM_MixComposeOverBack(benchmark::State& state) {
    SetUp();
    std::memcpy(display::BackFrame, scene.background.data(), FRAME);
    for (int i = 0; i < display::FRAME_PIXELS; ++i) display::ComposeFrame[i] = (i & 1) ? 0x00806040 : 0x00FF0000;
    for (auto _ : state) {
        effects::MixHalf32(display::ComposeFrame, display::BackFrame, display::ComposeFrame);
        benchmark::DoNotOptimize(display::ComposeFrame[1000]);
    }
}
BENCHMARK(BM_MixComposeOverBack);

void BM_MixRenderOverCompose(benchmark::State& state) {
    SetUp();
    for (int i = 0; i < display::FRAME_PIXELS; ++i) display::RenderFrame[i] = (i % 5) ? 0 : 0x00204080;
    for (auto _ : state) {
        effects::MixHalf32(display::RenderFrame, display::ComposeFrame, display::ComposeFrame);
        benchmark::DoNotOptimize(display::ComposeFrame[1000]);
    }
}
BENCHMARK(BM_MixRenderOverCompose);

void BM_Warp32(benchmark::State& state) {
    SetUp();
    int32_t t = 0;
    for (auto _ : state) {
        effects::Warp32(++t, 5.0f, 3.0f, display::ComposeFrame, display::RenderFrame);
        benchmark::DoNotOptimize(display::RenderFrame[1000]);
    }
}
BENCHMARK(BM_Warp32);

// The warp's reference: a 256,000-byte memcpy from the warp's source frame
// to its destination frame.
void BM_WarpReferenceCopy(benchmark::State& state) {
    SetUp();
    for (auto _ : state) {
        std::memcpy(display::RenderFrame, display::ComposeFrame, FRAME);
        benchmark::DoNotOptimize(display::RenderFrame[1000]);
    }
}
BENCHMARK(BM_WarpReferenceCopy);

void BM_PutPic32(benchmark::State& state) {
    Scene& s = SetUp();
    for (auto _ : state) {
        effects::PutPic32(10, 19, s.overlay->width, s.overlay->height, s.overlay->pixels_view, display::ComposeFrame);
        benchmark::DoNotOptimize(display::ComposeFrame[1000]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{s.overlay->width} * s.overlay->height * 8);
}
BENCHMARK(BM_PutPic32);

// The references: memcpy of n bytes read plus written, i.e. n/2 copied.
void BM_Memcpy(benchmark::State& state) {
    Scene& s = SetUp();
    const size_t copied = static_cast<size_t>(state.range(0)) / 2;
    for (auto _ : state) {
        std::memcpy(s.copy_dst.data(), s.copy_src.data(), copied);
        benchmark::DoNotOptimize(s.copy_dst[copied - 1]);
    }
}
BENCHMARK(BM_Memcpy)
    ->Arg(2 * 170 * 42 * 4)  // PutPic32 of "mika.pcx"
    ->Arg(FRAME)              // the clear
    ->Arg(2 * FRAME)          // the background copy
    ->Arg(3 * FRAME);         // each blend

}  // namespace
