// Whole frames against their traffic limit, in the same run. A frame is the
// work the timeline does for one 32-bit frame without a 3D object: the
// background copy, the title overlay, the clear of the 3D layer, the two
// blends and the presentation. Its reference moves the same bytes between
// the same buffers with the plainest passes there are:
//
//   background copy   memcpy of the 256,000 bytes
//   overlay           memcpy of the picture's bytes
//   clear             memset of the 256,000 bytes
//   each blend        one vector pass over the same three frames that only
//                     ORs the two inputs, built for the widest vectors the
//                     processor has
//   present, 320x200  memcpy of the frame to the screen
//   present, 640x480  memset of the two bands and, per row, the row doubled
//                     once and copied twice (a stacked row and two memcpys)
//   warp              memcpy of the frame it reads to the frame it writes
//
// BM_FrameAgainstLimit runs a frame and its reference in turn, batch by
// batch, and reports each one's processor time and their ratio (the ratio
// is what a busy machine leaves alone). Arg 0: 320x200 in 32 bits; 1: the
// same in 640x480; 2: the warp frame (320x200 in 32 bits, through the warp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "control/show.h"
#include "display/frame.h"
#include "display/present.h"
#include "display/screenmode.h"
#include "effects/overlay.h"
#include "effects/warp.h"
#include "images/jpeg_stream.h"
#include "images/pcx.h"
#include "images/picture.h"
#include "base/cpu.h"
#include "pc/pc_memory.h"
#include "base/quit.h"
#include "frames.h"

#if AFTERIMAGE_X86
#define REFERENCE_AVX512 __attribute__((target("avx512f")))
#else
#define REFERENCE_AVX512
#endif

namespace {

constexpr size_t FRAME = display::FRAME_BYTES;
constexpr int WIDE = 640;
constexpr size_t BAND = 40u * WIDE * 4;

struct Setting {
    bool ready = false;
    uint32_t* background = nullptr;  // the first background, as the decoder leaves it
    images::Picture* overlay = nullptr;
    uint8_t* screen = nullptr;       // the emulated PC's video memory, where the show presents
    uint32_t* scratch = nullptr;     // the overlay reference's target
};
Setting setting;

void* Aligned(size_t bytes) {
    void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (!p) std::abort();
    std::memset(p, 0, bytes);
    return p;
}

Setting& SetUp() {
    if (setting.ready) return setting;
    bench::SetUpFrames();
    const std::string data = std::string(AFTERIMAGE_SOURCE_DIR) + "/data/";
    images::ResetJpeg();
    const images::JpegSink quiet;
    images::Picture* picture = images::jpeg_read32((data + control::BACKGROUND_FILES[0]).c_str(), quiet).picture;
    if (!picture) std::abort();
    setting.background = picture->pixels;
    platform::Refusal refusal;
    const std::string path = data + control::OVERLAY_FILES[2];
    setting.overlay = images::pcx_read32(path.c_str(), refusal);
    if (!setting.overlay) std::abort();
    setting.screen = platform::video_memory.data();
    setting.scratch = static_cast<uint32_t*>(Aligned(FRAME));
    setting.ready = true;
    return setting;
}

// The frame as the timeline composes it (no 3D object), then presented.
void Frame(Setting& s, int kind, uint32_t ticks) {
    std::memcpy(display::BackFrame, s.background, FRAME);
    const int32_t x = 10 + static_cast<int32_t>(ticks % 11) - 5;
    const int32_t y = 19 + static_cast<int32_t>(ticks % 37) - 18;
    effects::PutPic32(x, y, s.overlay->width, s.overlay->height, s.overlay->pixels_view, display::ComposeFrame);
    display::ClearFrame32(display::RenderFrame);
    effects::MixHalf32(display::ComposeFrame, display::BackFrame, display::ComposeFrame);
    effects::MixHalf32(display::RenderFrame, display::ComposeFrame, display::ComposeFrame);
    const uint32_t* shown = display::ComposeFrame;
    if (kind == 2) {
        effects::Warp32(static_cast<int32_t>(ticks), 5.0f, 3.0f, display::ComposeFrame, display::RenderFrame);
        shown = display::RenderFrame;
    }
    display::ScreenMode = kind == 1 ? display::SCREEN_MODE_640X480_32 : display::SCREEN_MODE_32;
    display::PutScreen32(shown, s.screen);
}

// The reference blend pass: out = a | b over the same frames.
inline __attribute__((always_inline)) void OrInto(uint32_t* __restrict a_out, const uint32_t* __restrict b) {
    for (int i = 0; i < display::FRAME_PIXELS; ++i) a_out[i] |= b[i];
}
void OrIntoPlain(uint32_t* a_out, const uint32_t* b) { OrInto(a_out, b); }
#if AFTERIMAGE_X86
AFTERIMAGE_AVX2 void OrIntoAvx2(uint32_t* a_out, const uint32_t* b) { OrInto(a_out, b); }
REFERENCE_AVX512 void OrIntoAvx512(uint32_t* a_out, const uint32_t* b) { OrInto(a_out, b); }
#endif
void ReferenceOr(uint32_t* a_out, const uint32_t* b) {
#if AFTERIMAGE_X86
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) return OrIntoAvx512(a_out, b);
    if (platform::HasAvx2()) return OrIntoAvx2(a_out, b);
#endif
    OrIntoPlain(a_out, b);
}

void ReferencePresent640x480(const uint32_t* frame, uint8_t* screen) {
    std::memset(screen, 0, BAND);
    uint8_t* out = screen + BAND;
    alignas(64) uint32_t row[WIDE];
    for (int y = 0; y < display::FRAME_HEIGHT; ++y) {
        const uint32_t* in = frame + y * display::FRAME_WIDTH;
        for (int x = 0; x < display::FRAME_WIDTH; ++x) row[2 * x] = row[2 * x + 1] = in[x];
        std::memcpy(out, row, sizeof row);
        std::memcpy(out + sizeof row, row, sizeof row);
        out += 2 * sizeof row;
    }
    std::memset(out, 0, BAND);
}

void Reference(Setting& s, int kind) {
    std::memcpy(display::BackFrame, s.background, FRAME);
    std::memcpy(s.scratch, s.overlay->pixels_view, static_cast<size_t>(s.overlay->width) * s.overlay->height * 4);
    std::memset(display::RenderFrame, 0, FRAME);
    ReferenceOr(display::ComposeFrame, display::BackFrame);
    ReferenceOr(display::ComposeFrame, display::RenderFrame);
    const uint32_t* shown = display::ComposeFrame;
    if (kind == 2) {
        std::memcpy(display::RenderFrame, display::ComposeFrame, FRAME);
        shown = display::RenderFrame;
    }
    if (kind == 1) {
        ReferencePresent640x480(shown, s.screen);
    } else {
        std::memcpy(s.screen, shown, FRAME);
    }
}

double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

constexpr int BATCH = 32;

// Runs `ours` and then `reference` BATCH times each per iteration, in turn,
// in processor time, and reports the time of one of `per_call` pieces of
// work each call does as NAME_us and limit_us, and their ratio as
// NAME_over_limit. `kept` is what the calls write, kept from the optimiser.
template <typename Byte, typename Ours, typename Reference>
void RunAgainstLimit(benchmark::State& state, const std::string& name, int per_call, const Byte* kept, Ours ours,
                     Reference reference) {
    double ours_us = 0.0, limit_us = 0.0;
    for (auto _ : state) {
        const double t0 = ThreadCpuUs();
        for (int i = 0; i < BATCH; ++i) ours();
        const double t1 = ThreadCpuUs();
        for (int i = 0; i < BATCH; ++i) reference();
        const double t2 = ThreadCpuUs();
        benchmark::DoNotOptimize(*kept);
        ours_us += t1 - t0;
        limit_us += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * BATCH * per_call;
    state.counters[name + "_us"] = ours_us / n;
    state.counters["limit_us"] = limit_us / n;
    state.counters[name + "_over_limit"] = ours_us / limit_us;
}

void BM_FrameAgainstLimit(benchmark::State& state) {
    Setting& s = SetUp();
    const int kind = static_cast<int>(state.range(0));
    uint32_t ticks = 0;
    RunAgainstLimit(
        state, "frame", 1, &s.screen[1000], [&] { Frame(s, kind, ++ticks); }, [&] { Reference(s, kind); });
}
BENCHMARK(BM_FrameAgainstLimit)->Arg(0)->Arg(1)->Arg(2)->MinTime(1.0);

// The presentation alone against its reference.
void BM_PresentAgainstLimit(benchmark::State& state) {
    Setting& s = SetUp();
    const int mode = static_cast<int>(state.range(0));
    display::ScreenMode = mode;
    RunAgainstLimit(
        state, "present", 1, &s.screen[1000], [&] { display::PutScreen32(display::ComposeFrame, s.screen); },
        [&] {
            if (mode == display::SCREEN_MODE_640X480_32) {
                ReferencePresent640x480(display::ComposeFrame, s.screen);
            } else {
                std::memcpy(s.screen, display::ComposeFrame, FRAME);
            }
        });
}
BENCHMARK(BM_PresentAgainstLimit)->Arg(display::SCREEN_MODE_32)->Arg(display::SCREEN_MODE_640X480_32);

// Each blend alone against the reference pass over the same frames.
void BM_BlendAgainstLimit(benchmark::State& state) {
    Setting& s = SetUp();
    std::memcpy(display::BackFrame, s.background, FRAME);
    for (int i = 0; i < display::FRAME_PIXELS; ++i) display::RenderFrame[i] = (i % 5) ? 0 : 0x00204080;
    RunAgainstLimit(
        state, "blend", 2, &display::ComposeFrame[1000],
        [] {
            effects::MixHalf32(display::ComposeFrame, display::BackFrame, display::ComposeFrame);
            effects::MixHalf32(display::RenderFrame, display::ComposeFrame, display::ComposeFrame);
        },
        [] {
            ReferenceOr(display::ComposeFrame, display::BackFrame);
            ReferenceOr(display::ComposeFrame, display::RenderFrame);
        });
}
BENCHMARK(BM_BlendAgainstLimit);

}  // namespace
