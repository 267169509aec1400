// Nearest-neighbour scaling: each output row is made once from its source
// row and copied for the following output rows that take the same one.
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

// One row at any width: column x takes source column x * width / out_width.
template <typename Pixel>
void StretchRow(const Pixel* __restrict in, int width, int out_width, Pixel* __restrict out) {
    int column = 0, rest = 0;  // x * width = column * out_width + rest
    for (int x = 0; x < out_width; ++x) {
        out[x] = in[column];
        rest += width;
        while (rest >= out_width) {
            rest -= out_width;
            ++column;
        }
    }
}

template <typename Pixel>
void MakeRow(const Pixel* in, int width, int out_width, Pixel* row) {
    if (out_width == width) {
        std::memcpy(row, in, static_cast<size_t>(width) * sizeof(Pixel));
        return;
    }
    if (out_width % width != 0) {
        StretchRow(in, width, out_width, row);
        return;
    }
    // The usual factors get a loop of their own that the compiler unrolls.
    const int factor = out_width / width;
    if (factor == 2) WidenRow<2>(in, width, factor, row);
    else if (factor == 3) WidenRow<3>(in, width, factor, row);
    else if (factor == 4) WidenRow<4>(in, width, factor, row);
    else if (factor == 5) WidenRow<5>(in, width, factor, row);
    else WidenRow<0>(in, width, factor, row);
}

template <typename Pixel>
void Scale(const Pixel* src, int width, int height, int out_width, int out_height, Pixel* dst) {
    const size_t row_bytes = static_cast<size_t>(out_width) * sizeof(Pixel);
    int made = -1;  // the source row of the last row made
    const Pixel* last = nullptr;
    for (int y = 0; y < out_height; ++y) {
        const int source = static_cast<int>(static_cast<int64_t>(y) * height / out_height);
        Pixel* row = dst + static_cast<size_t>(y) * out_width;
        if (source == made) {
            std::memcpy(row, last, row_bytes);
            continue;
        }
        MakeRow(src + static_cast<size_t>(source) * width, width, out_width, row);
        made = source;
        last = row;
    }
}

}  // namespace

void ScaleNearest32(const uint32_t* src, int width, int height, int out_width, int out_height, uint32_t* dst) {
    Scale(src, width, height, out_width, out_height, dst);
}

void ScaleNearest8(const uint8_t* src, int width, int height, int out_width, int out_height, uint8_t* dst) {
    Scale(src, width, height, out_width, out_height, dst);
}

}  // namespace platform
