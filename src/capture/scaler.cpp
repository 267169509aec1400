// Nearest-neighbour scaling: each row is widened once and then copied for the
// remaining factor - 1 rows of its block.
#include "capture/scaler.h"

#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// One row widened FACTOR times (0: the factor given at run time).
template <int FACTOR, typename Pixel>
void WidenRow(const Pixel* __restrict in, int width, int factor, Pixel* __restrict out) {
    const int f = FACTOR ? FACTOR : factor;
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < f; ++k) out[x * f + k] = in[x];
    }
}

template <typename Pixel>
void Scale(const Pixel* src, int width, int height, int factor, Pixel* dst) {
    const size_t out_width = static_cast<size_t>(width) * factor;
    for (int y = 0; y < height; ++y) {
        const Pixel* in = src + static_cast<size_t>(y) * width;
        Pixel* row = dst + static_cast<size_t>(y) * factor * out_width;
        if (factor == 1) {
            std::memcpy(row, in, out_width * sizeof(Pixel));
            continue;
        }
        // The usual factors get a loop of their own that the compiler unrolls.
        if (factor == 2) WidenRow<2>(in, width, factor, row);
        else if (factor == 3) WidenRow<3>(in, width, factor, row);
        else if (factor == 4) WidenRow<4>(in, width, factor, row);
        else WidenRow<0>(in, width, factor, row);
        for (int k = 1; k < factor; ++k) std::memcpy(row + k * out_width, row, out_width * sizeof(Pixel));
    }
}

}  // namespace

void ScaleNearest32(const uint32_t* src, int width, int height, int factor, uint32_t* dst) {
    Scale(src, width, height, factor, dst);
}

void ScaleNearest8(const uint8_t* src, int width, int height, int factor, uint8_t* dst) {
    Scale(src, width, height, factor, dst);
}

}  // namespace platform
