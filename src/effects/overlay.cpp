// Picture overlay and 50% blend. Both are plain loops over whole rows or the
// whole frame that the compiler turns into vector code (WebAssembly's in
// the browser); the blend has one loop per aliasing case so that none of
// them needs a run-time overlap test.
#include "effects/overlay.h"

#include <algorithm>
#include <cstdint>

#include "base/cpu.h"

namespace effects {
namespace {

constexpr int FIRST_DRAWN_COLUMN = 1;  // column 0 is left alone

// Each blend loop is written once and built for every vector unit there
// is: plainly, for AVX2 and for AVX-512 (the same loop, two and four times
// the pixels per instruction); MixHalf32 takes the widest build the
// processor has.
#define AFTERIMAGE_LOOP inline __attribute__((always_inline))

// WebAssembly's vectors are 128 bits wide and its engines keep loops as
// written: the browser build takes eight vectors a turn, so that the
// loop's own counting and checks are spread over 32 pixels.
#if defined(__wasm_simd128__)
#define AFTERIMAGE_PIXEL_LOOP _Pragma("clang loop interleave_count(8)")
#else
#define AFTERIMAGE_PIXEL_LOOP
#endif

AFTERIMAGE_LOOP void MixIntoLoop(uint32_t* __restrict upper_out, const uint32_t* __restrict lower) {
    AFTERIMAGE_PIXEL_LOOP
    for (int i = 0; i < display::FRAME_PIXELS; ++i) {
        const uint32_t u = upper_out[i];
        const uint32_t l = lower[i];
        upper_out[i] = IsEmptyPixel(u) ? l : HalfMix(u, l);
    }
}

AFTERIMAGE_LOOP void MixUnderLoop(const uint32_t* __restrict upper, uint32_t* __restrict lower_out) {
    AFTERIMAGE_PIXEL_LOOP
    for (int i = 0; i < display::FRAME_PIXELS; ++i) {
        const uint32_t u = upper[i];
        const uint32_t l = lower_out[i];
        lower_out[i] = IsEmptyPixel(u) ? l : HalfMix(u, l);
    }
}

AFTERIMAGE_LOOP void MixApartLoop(const uint32_t* __restrict upper, const uint32_t* __restrict lower,
                                  uint32_t* __restrict out) {
    AFTERIMAGE_PIXEL_LOOP
    for (int i = 0; i < display::FRAME_PIXELS; ++i) {
        const uint32_t u = upper[i];
        const uint32_t l = lower[i];
        out[i] = IsEmptyPixel(u) ? l : HalfMix(u, l);
    }
}

// One build of the three aliasing cases.
struct MixBuild {
    void (*into)(uint32_t* upper_out, const uint32_t* lower);
    void (*under)(const uint32_t* upper, uint32_t* lower_out);
    void (*apart)(const uint32_t* upper, const uint32_t* lower, uint32_t* out);
};

void MixInto(uint32_t* upper_out, const uint32_t* lower) { MixIntoLoop(upper_out, lower); }
void MixUnder(const uint32_t* upper, uint32_t* lower_out) { MixUnderLoop(upper, lower_out); }
void MixApart(const uint32_t* upper, const uint32_t* lower, uint32_t* out) { MixApartLoop(upper, lower, out); }
constexpr MixBuild MIX_PLAIN = {MixInto, MixUnder, MixApart};

#if AFTERIMAGE_X86
AFTERIMAGE_AVX2 void MixIntoAvx2(uint32_t* upper_out, const uint32_t* lower) { MixIntoLoop(upper_out, lower); }
AFTERIMAGE_AVX2 void MixUnderAvx2(const uint32_t* upper, uint32_t* lower_out) { MixUnderLoop(upper, lower_out); }
AFTERIMAGE_AVX2 void MixApartAvx2(const uint32_t* upper, const uint32_t* lower, uint32_t* out) {
    MixApartLoop(upper, lower, out);
}
AFTERIMAGE_AVX512 void MixIntoAvx512(uint32_t* upper_out, const uint32_t* lower) { MixIntoLoop(upper_out, lower); }
AFTERIMAGE_AVX512 void MixUnderAvx512(const uint32_t* upper, uint32_t* lower_out) { MixUnderLoop(upper, lower_out); }
AFTERIMAGE_AVX512 void MixApartAvx512(const uint32_t* upper, const uint32_t* lower, uint32_t* out) {
    MixApartLoop(upper, lower, out);
}
constexpr MixBuild MIX_AVX2 = {MixIntoAvx2, MixUnderAvx2, MixApartAvx2};
constexpr MixBuild MIX_AVX512 = {MixIntoAvx512, MixUnderAvx512, MixApartAvx512};
#endif

const MixBuild& WidestMix() {
#if AFTERIMAGE_X86
    if (platform::HasAvx512()) return MIX_AVX512;
    if (platform::HasAvx2()) return MIX_AVX2;
#endif
    return MIX_PLAIN;
}

// Any other overlap: one pixel at a time, each read before its write.
void MixOverlapping(const uint32_t* upper, const uint32_t* lower, uint32_t* out) {
    for (int i = 0; i < display::FRAME_PIXELS; ++i) {
        const uint32_t u = upper[i];
        const uint32_t l = lower[i];
        out[i] = IsEmptyPixel(u) ? l : HalfMix(u, l);
    }
}

// True when the two frames share no pixel (compared as addresses, since the
// buffers are separate allocations).
bool Apart(const uint32_t* a, const uint32_t* b) {
    const auto ia = reinterpret_cast<uintptr_t>(a);
    const auto ib = reinterpret_cast<uintptr_t>(b);
    return ia + display::FRAME_BYTES <= ib || ib + display::FRAME_BYTES <= ia;
}

}  // namespace

void PutPic32(int32_t x, int32_t y, int32_t xsize, int32_t ysize, const uint32_t* pic1, display::Frame32 where) {
    if (xsize <= 0 || ysize <= 0) return;
    // The visible part, worked out in 64 bits so that no position overflows:
    // columns c with 1 <= x + c <= 319, rows r with 0 <= y + r <= 199. (A
    // row at 200 or below ends the picture, so nothing after it is drawn.)
    const int64_t first_c = std::max<int64_t>(0, FIRST_DRAWN_COLUMN - int64_t{x});
    const int64_t end_c = std::min<int64_t>(xsize, int64_t{display::FRAME_WIDTH} - x);
    const int64_t first_r = std::max<int64_t>(0, -int64_t{y});
    const int64_t end_r = std::min<int64_t>(ysize, int64_t{display::FRAME_HEIGHT} - y);
    if (first_c >= end_c || first_r >= end_r) return;
    const int64_t count = end_c - first_c;
    for (int64_t r = first_r; r < end_r; ++r) {
        const uint32_t* __restrict source = pic1 + r * xsize + first_c;
        uint32_t* __restrict target = where + (y + r) * display::FRAME_WIDTH + (x + first_c);
        for (int64_t c = 0; c < count; ++c) {
            const uint32_t p = source[c];
            target[c] = IsEmptyPixel(p) ? target[c] : p;
        }
    }
}

void MixHalf32(const uint32_t* upper, const uint32_t* lower, display::Frame32 out) {
    const MixBuild& build = WidestMix();
    if (out == upper && Apart(upper, lower)) {
        build.into(out, lower);
    } else if (out == lower && Apart(upper, lower)) {
        build.under(upper, out);
    } else if (Apart(out, upper) && Apart(out, lower)) {
        build.apart(upper, lower, out);
    } else {
        MixOverlapping(upper, lower, out);
    }
}

}  // namespace effects
