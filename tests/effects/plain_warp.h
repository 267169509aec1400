// The warp written out directly, as the tests of its faster forms (native
// and browser builds) compare against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "effects/warp.h"

namespace plain_forms {

// The warp written out directly, one pixel and its mirror at a time.
inline void PlainWarp(int32_t t, float amplitude, float factor, const uint32_t* src, uint32_t* dst) {
    for (int j = 1; j <= 99; ++j) {
        for (int k = 0; k < 320; ++k) {
            const int n = 320 * j + k;
            const int d = effects::DistTable[static_cast<size_t>((100 - j) * effects::DIST_COLUMNS + std::abs(160 - k))];
            const float product = factor * static_cast<float>(d);
            const double sum = static_cast<double>(t) + static_cast<double>(product);
            const int phase = std::fabs(sum) < 4.0e18 ? static_cast<int>(static_cast<int64_t>(sum) & 0xFF) : 0;
            const float scaled = amplitude * static_cast<float>(effects::SineTable[static_cast<size_t>(phase)]);
            int32_t shift;
            if (!(scaled > -1.0e6f)) {
                shift = -320;
            } else if (!(scaled < 1.0e6f)) {
                shift = 319;
            } else {
                shift = std::clamp(static_cast<int32_t>(scaled) >> 8, -320, 319);
            }
            dst[n] = src[n + shift];
            dst[64000 - n] = src[64000 - n + shift];
        }
    }
    for (int k = 0; k < 320; ++k) {
        dst[k] = 0;
        dst[199 * 320 + k] = 0;
    }
}

}  // namespace plain_forms
