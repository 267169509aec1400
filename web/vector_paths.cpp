// The browser build's vector forms of the warp and the blend against the
// plain pixel rules, built with emscripten like the program (scripts/web.sh)
// and run under node by tests/web/vector_paths.test.js: many times,
// amplitudes and factors of the warp (small shifts, which take the per-row
// plan, and large ones), distance tables that are not smooth, and the blend
// in each of its aliasing cases on frames that do not start on a vector
// boundary. Prints a line for each check that differs and a summary; exits
// 1 when any differs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "display/frame.h"
#include "effects/overlay.h"
#include "effects/plain_warp.h"
#include "effects/warp.h"

namespace {

using display::FRAME_PIXELS;
using plain_forms::PlainWarp;

int checks = 0;
int differing = 0;

void Expect(bool same, const char* what, double a, double b, double c) {
    ++checks;
    if (same) return;
    ++differing;
    std::printf("differs: %s %g %g %g\n", what, a, b, c);
}


std::mt19937 rng{20240611};

void CheckWarp(const std::vector<uint32_t>& src, int32_t t, float amplitude, float factor) {
    std::vector<uint32_t> want(FRAME_PIXELS, 0x00123456), got(FRAME_PIXELS, 0x00123456);
    PlainWarp(t, amplitude, factor, src.data(), want.data());
    effects::Warp32(t, amplitude, factor, src.data(), got.data());
    Expect(got == want, "warp (t, amplitude, factor)", t, amplitude, factor);
}

void CheckWarps() {
    std::vector<uint32_t> src(FRAME_PIXELS);
    for (auto& p : src) p = rng();
    effects::MakeDistTable();
    effects::MakeSineTable();
    // The timeline's arguments over a whole period, and beyond.
    for (int32_t t = 0; t < 256; ++t) CheckWarp(src, t, 5.0f, 3.0f);
    for (int32_t t : {-1, -256, 65535, INT32_MAX, INT32_MIN}) CheckWarp(src, t, 5.0f, 3.0f);
    std::uniform_real_distribution<float> amplitude(-12.0f, 12.0f), factor(-20.0f, 20.0f), large(-2000.0f, 2000.0f);
    std::uniform_int_distribution<int32_t> time(-100000, 100000);
    for (int i = 0; i < 150; ++i) CheckWarp(src, time(rng), amplitude(rng), factor(rng));
    for (int i = 0; i < 20; ++i) CheckWarp(src, time(rng), large(rng), factor(rng));
    for (float a : {8.0f, 8.5f, 9.0f, -8.0f, -8.5f, 0.0f}) CheckWarp(src, 17, a, 1.0f);
    // Random distances everywhere; then a smooth table with single jumps.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& d : effects::DistTable) d = static_cast<uint8_t>(byte(rng));
    for (int32_t t : {0, 40, 99}) CheckWarp(src, t, 5.0f, 3.0f);
    effects::MakeDistTable();
    for (int i = 0; i < 40; ++i) effects::DistTable[static_cast<size_t>(byte(rng) * 63)] = static_cast<uint8_t>(byte(rng));
    for (int32_t t : {0, 40, 99}) CheckWarp(src, t, 5.0f, 3.0f);
    effects::MakeDistTable();
}

uint32_t MixRule(uint32_t u, uint32_t l) { return (u & 0xFF) ? ((u & 0xFFFEFEFE) + (l & 0xFFFEFEFE)) >> 1 : l; }

// MixHalf32 into a separate frame, over the upper and over the lower, on
// frames starting skew pixels past a 64-byte boundary.
void CheckMixes(int skew) {
    std::vector<uint32_t> upper(FRAME_PIXELS), lower(FRAME_PIXELS), want(FRAME_PIXELS);
    for (auto& p : upper) p = rng() & ((rng() & 1) ? 0xFFFFFFFF : 0xFFFFFF00);  // half of them empty
    for (auto& p : lower) p = rng();
    for (int i = 0; i < FRAME_PIXELS; ++i) want[static_cast<size_t>(i)] = MixRule(upper[static_cast<size_t>(i)], lower[static_cast<size_t>(i)]);
    std::vector<uint32_t> sa(FRAME_PIXELS + 32), sb(FRAME_PIXELS + 32), so(FRAME_PIXELS + 32);
    auto at = [skew](std::vector<uint32_t>& s) {
        const auto address = reinterpret_cast<uintptr_t>(s.data());
        return s.data() + ((64 - address % 64) % 64) / 4 + skew;
    };
    uint32_t *a = at(sa), *b = at(sb), *out = at(so);
    auto same = [&want](const uint32_t* p) { return std::equal(want.begin(), want.end(), p); };
    std::copy(upper.begin(), upper.end(), a);
    std::copy(lower.begin(), lower.end(), b);
    effects::MixHalf32(a, b, out);
    Expect(same(out), "blend apart (skew)", skew, 0, 0);
    effects::MixHalf32(a, b, a);
    Expect(same(a), "blend over the upper (skew)", skew, 0, 0);
    std::copy(upper.begin(), upper.end(), a);
    effects::MixHalf32(a, b, b);
    Expect(same(b), "blend over the lower (skew)", skew, 0, 0);
}

}  // namespace

int main() {
    CheckWarps();
    for (int skew : {0, 1, 2, 3}) CheckMixes(skew);
    std::printf("%d checks, %d differ\n", checks, differing);
    return differing == 0 ? 0 : 1;
}
