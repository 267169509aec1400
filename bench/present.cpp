// PutScreen32 in each ScreenMode next to its references, in the same run: a
// memcpy of the 256,000-byte frame, a memcpy of the mode's own output size,
// and SDL doing the same conversion (SDL_ConvertPixels for the 32-, 24-, 16-
// and 15-bit formats; for the 8-bit grey mode, which SDL has no conversion
// for, the 8-bit RGB332 conversion; for the doubled modes a nearest-neighbour
// SDL_SoftStretch to 640x400).
// Targets: no conversion slower than SDL's; ScreenMode 1 within 1.2 times the
// 256,000-byte memcpy; ScreenModes 6 and 7 within 2.5 times a memcpy of their
// output size.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/frame.h"
#include "display/present.h"
#include "display/screenmode.h"

namespace {

std::vector<uint32_t> TestFrame() {
    std::vector<uint32_t> frame(display::FRAME_PIXELS);
    uint32_t seed = 12345;
    for (uint32_t& p : frame) {
        seed = seed * 1664525u + 1013904223u;
        p = seed >> 8;
    }
    return frame;
}

std::vector<uint8_t> screen(display::SCREEN_BYTES[7] + 64);

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> src(bytes, 1);
    for (auto _ : state) {
        std::memcpy(screen.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(256000)->Arg(1024000)->Arg(1228800);

void BM_PutScreen32(benchmark::State& state) {
    const std::vector<uint32_t> frame = TestFrame();
    display::ScreenMode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        display::PutScreen32(frame.data(), screen.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * display::SCREEN_BYTES[display::ScreenMode]);
}
BENCHMARK(BM_PutScreen32)->DenseRange(1, 7);

// SDL_ConvertPixels from 0x00RRGGBB to the mode's format.
void BM_SDLConvert(benchmark::State& state) {
    const std::vector<uint32_t> frame = TestFrame();
    Uint32 format = SDL_PIXELFORMAT_RGB888;
    int bytes_per_pixel = 4;
    switch (state.range(0)) {
        case 2: format = SDL_PIXELFORMAT_BGR24; bytes_per_pixel = 3; break;
        case 3: format = SDL_PIXELFORMAT_RGB565; bytes_per_pixel = 2; break;
        case 4: format = SDL_PIXELFORMAT_RGB555; bytes_per_pixel = 2; break;
        case 5: format = SDL_PIXELFORMAT_RGB332; bytes_per_pixel = 1; break;
        default: break;
    }
    for (auto _ : state) {
        if (SDL_ConvertPixels(320, 200, SDL_PIXELFORMAT_RGB888, frame.data(), 1280, format, screen.data(),
                              320 * bytes_per_pixel) != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000 * bytes_per_pixel);
}
BENCHMARK(BM_SDLConvert)->DenseRange(1, 5);

// SDL's nearest-neighbour stretch 320x200 to 640x400, 32 bits: the doubling.
void BM_SDLStretch640(benchmark::State& state) {
    std::vector<uint32_t> frame = TestFrame();
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), 320, 200, 32, 1280, SDL_PIXELFORMAT_RGB888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(screen.data(), 640, 400, 32, 2560, SDL_PIXELFORMAT_RGB888);
    if (!src || !dst) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        SDL_SoftStretch(src, nullptr, dst, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024000);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_SDLStretch640);

}  // namespace
