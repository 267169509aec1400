// The window's fit of the picture (see window_scale.h).
#include "host/window_scale.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace platform {
namespace {

// Where output sample i of `out` falls on a prescaled axis of `scaled`
// samples, each source sample covering `factor` of them: the two source
// samples either side and the weight of the second, in 1/256ths.
struct Tap {
    int first = 0;
    int second = 0;
    uint32_t weight = 0;
};

std::vector<Tap> Taps(int out, int scaled, int factor) {
    std::vector<Tap> taps(static_cast<size_t>(out));
    for (int i = 0; i < out; ++i) {
        // Centre of output sample i on the prescaled axis, less half a
        // sample, in 1/256ths: ((2i + 1) * scaled / (2 * out) - 1/2) * 256.
        const int64_t pos = (static_cast<int64_t>(2 * i + 1) * scaled * 256) / (2 * static_cast<int64_t>(out)) - 128;
        int64_t a = pos >= 0 ? pos / 256 : -1;
        uint32_t w = pos >= 0 ? static_cast<uint32_t>(pos % 256) : 0;
        int64_t b = a + 1;
        if (a < 0) a = 0;
        if (b > scaled - 1) b = scaled - 1;
        if (a > scaled - 1) a = scaled - 1;
        Tap& t = taps[static_cast<size_t>(i)];
        t.first = static_cast<int>(a) / factor;
        t.second = static_cast<int>(b) / factor;
        t.weight = t.first == t.second ? 0 : w;
    }
    return taps;
}

inline uint32_t Blend(uint32_t p, uint32_t q, uint32_t w) {
    if (w == 0) return p;
    const uint32_t v = 256 - w;
    const uint32_t rb = (((p & 0xFF00FF) * v + (q & 0xFF00FF) * w + 0x800080) >> 8) & 0xFF00FF;
    const uint32_t g = (((p & 0x00FF00) * v + (q & 0x00FF00) * w + 0x008000) >> 8) & 0x00FF00;
    return rb | g;
}

}  // namespace

WindowFit FitPicture(int window_width, int window_height, int picture_width, int picture_height) {
    WindowFit fit;
    if (window_width <= 0 || window_height <= 0 || picture_width <= 0 || picture_height <= 0) return fit;
    // Whole factors a*n across and b*n down give 4:3 when
    // picture_width * a * 3 == picture_height * b * 4.
    const int64_t across = 4LL * picture_height, down = 3LL * picture_width;
    const int64_t g = std::gcd(across, down);
    const int64_t a = across / g, b = down / g;
    const int64_t n = std::min(window_width / (picture_width * a), window_height / (picture_height * b));
    if (n >= 1) {
        fit.factor_x = static_cast<int>(a * n);
        fit.factor_y = static_cast<int>(b * n);
        fit.width = picture_width * fit.factor_x;
        fit.height = picture_height * fit.factor_y;
        fit.whole = true;
    } else {
        fit.width = window_width;
        fit.height = window_height;
        if (static_cast<int64_t>(window_width) * 3 > static_cast<int64_t>(window_height) * 4) {
            fit.width = static_cast<int>(static_cast<int64_t>(window_height) * 4 / 3);
        } else {
            fit.height = static_cast<int>(static_cast<int64_t>(window_width) * 3 / 4);
        }
        fit.factor_x = std::max(1, fit.width / picture_width);
        fit.factor_y = std::max(1, fit.height / picture_height);
        fit.whole = fit.width == picture_width * fit.factor_x && fit.height == picture_height * fit.factor_y;
    }
    fit.x = (window_width - fit.width) / 2;
    fit.y = (window_height - fit.height) / 2;
    return fit;
}

void SharpScale(const uint32_t* picture, int picture_width, int picture_height, const WindowFit& fit, uint32_t* out,
                int out_pitch) {
    if (fit.width <= 0 || fit.height <= 0) return;
    const std::vector<Tap> across = Taps(fit.width, picture_width * fit.factor_x, fit.factor_x);
    const std::vector<Tap> down = Taps(fit.height, picture_height * fit.factor_y, fit.factor_y);
    // Each picture row blended across once, then the window's rows from them.
    std::vector<uint32_t> rows(static_cast<size_t>(picture_height) * fit.width);
    for (int y = 0; y < picture_height; ++y) {
        const uint32_t* src = picture + static_cast<size_t>(y) * picture_width;
        uint32_t* row = rows.data() + static_cast<size_t>(y) * fit.width;
        for (int x = 0; x < fit.width; ++x) {
            const Tap& t = across[static_cast<size_t>(x)];
            row[x] = Blend(src[t.first], src[t.second], t.weight);
        }
    }
    for (int y = 0; y < fit.height; ++y) {
        const Tap& t = down[static_cast<size_t>(y)];
        uint32_t* dst = out + static_cast<size_t>(fit.y + y) * out_pitch + fit.x;
        const uint32_t* first = rows.data() + static_cast<size_t>(t.first) * fit.width;
        if (t.weight == 0) {
            std::memcpy(dst, first, static_cast<size_t>(fit.width) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* second = rows.data() + static_cast<size_t>(t.second) * fit.width;
        for (int x = 0; x < fit.width; ++x) dst[x] = Blend(first[x], second[x], t.weight);
    }
}

}  // namespace platform
