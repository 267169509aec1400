// The window's fit of the picture (see window_scale.h).
#include "host/window_scale.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace platform {
namespace {

using Tap = SharpScaler::Tap;

// Where each of `out` samples falls on a prescaled axis of `scaled`
// samples, each source sample covering `factor` of them.
std::vector<Tap> Taps(int out, int scaled, int factor) {
    std::vector<Tap> taps(static_cast<size_t>(out));
    for (int i = 0; i < out; ++i) {
        // Centre of output sample i on the prescaled axis, less half a
        // sample, in 1/256ths: ((2i + 1) * scaled / (2 * out) - 1/2) * 256.
        const int64_t pos = (static_cast<int64_t>(2 * i + 1) * scaled * 256) / (2 * static_cast<int64_t>(out)) - 128;
        // When `out` exceeds `scaled`, the outermost centres fall beyond the end samples. With
        // scaled 2, out 3 and factor 1, pos is -43, 128 and 298: the outer two clamp both
        // neighbours to one sample, and the middle one blends samples 0 and 1 evenly. A negative
        // pos always gives equal taps, so its remainder is never used as a weight.
        const int64_t a = pos >= 0 ? std::min<int64_t>(pos / 256, scaled - 1) : 0;
        const int64_t b = pos >= 0 ? std::min<int64_t>(pos / 256 + 1, scaled - 1) : 0;
        Tap& t = taps[static_cast<size_t>(i)];
        t.first = static_cast<int>(a) / factor;
        t.second = static_cast<int>(b) / factor;
        // Two samples inside one source pixel need no blend. With 320 pixels at factor 4 spread
        // over 1440, output 1 lies between samples 0 and 1, both of pixel 0; output 4 has pos 896,
        // between samples 3 and 4, so pixels 0 and 1 get 128/256 each.
        t.weight = t.first == t.second ? 0 : static_cast<uint32_t>(pos % 256);
    }
    return taps;
}

inline uint32_t Blend(uint32_t p, uint32_t q, uint32_t w) {
    if (w == 0) return p;
    const uint32_t v = 256 - w;
    // Red and blue share one multiplication: a channel reaches at most 255 * 256 + 128 = 65408,
    // below 2^16, so nothing carries into its neighbour. The added 128 per channel rounds to
    // nearest.
    const uint32_t rb = (((p & 0xFF00FF) * v + (q & 0xFF00FF) * w + 0x800080) >> 8) & 0xFF00FF;
    const uint32_t g = (((p & 0x00FF00) * v + (q & 0x00FF00) * w + 0x008000) >> 8) & 0x00FF00;
    return rb | g;
}

}  // namespace

WindowFit FitPicture(int window_width, int window_height, int picture_width, int picture_height) {
    WindowFit fit;
    // The empty fit has zero width and height, on which Scale draws nothing.
    if (window_width <= 0 || window_height <= 0 || picture_width <= 0 || picture_height <= 0) return fit;
    // Whole factors a*n across and b*n down give 4:3 when
    // picture_width * a * 3 == picture_height * b * 4.
    const int64_t across = 4LL * picture_height, down = 3LL * picture_width;
    // For 320x200, across is 800 and down 960; their divisor 160 leaves the smallest factors, 5
    // and 6. n then counts how often 1600x1200 fits the window, and is 0 when it does not.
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
        // A window wider than 4:3 is limited by its height: 1920x1080 gives an area of 1440x1080,
        // and 320x200 gets factors 4 and 5.
        if (static_cast<int64_t>(window_width) * 3 > static_cast<int64_t>(window_height) * 4) {
            fit.width = static_cast<int>(static_cast<int64_t>(window_height) * 4 / 3);
        } else {
            fit.height = static_cast<int>(static_cast<int64_t>(window_width) * 3 / 4);
        }
        // An area smaller than the picture would give factor 0, by which Taps divides.
        fit.factor_x = std::max(1, fit.width / picture_width);
        fit.factor_y = std::max(1, fit.height / picture_height);
        fit.whole = fit.width == picture_width * fit.factor_x && fit.height == picture_height * fit.factor_y;
    }
    fit.x = (window_width - fit.width) / 2;
    fit.y = (window_height - fit.height) / 2;
    return fit;
}

const uint32_t* SharpScaler::Across(const uint32_t* picture, int picture_width, int row) {
    for (int i = 0; i < 2; ++i) {
        if (row_of_[i] == row) return rows_[i].data();
    }
    // The slot filled longer ago is replaced. Scale asks for rows in rising order, and a tap's
    // second row is at most one past its first, so loading the second leaves the first's pointer
    // intact.
    const int slot = next_;
    next_ ^= 1;
    row_of_[slot] = row;
    uint32_t* out = rows_[slot].data();
    const uint32_t* src = picture + static_cast<size_t>(row) * picture_width;
    const Tap* taps = across_.data();
    if (!blend_across_) {
        for (int x = 0; x < fit_.width; ++x) out[x] = src[taps[x].first];
    } else {
        for (int x = 0; x < fit_.width; ++x) out[x] = Blend(src[taps[x].first], src[taps[x].second], taps[x].weight);
    }
    return out;
}

void SharpScaler::Scale(const uint32_t* picture, int picture_width, int picture_height, const WindowFit& fit,
                        uint32_t* out, int out_pitch) {
    if (fit.width <= 0 || fit.height <= 0) return;
    if (picture_width != picture_width_ || picture_height != picture_height_ ||
        std::memcmp(&fit, &fit_, sizeof fit) != 0) {
        picture_width_ = picture_width;
        picture_height_ = picture_height;
        fit_ = fit;
        across_ = Taps(fit.width, picture_width * fit.factor_x, fit.factor_x);
        down_ = Taps(fit.height, picture_height * fit.factor_y, fit.factor_y);
        blend_across_ = std::any_of(across_.begin(), across_.end(), [](const Tap& t) { return t.weight != 0; });
        // Across writes fit.width pixels through a bare pointer, so the rows must have this size
        // before it runs.
        for (auto& row : rows_) row.assign(static_cast<size_t>(fit.width), 0);
    }
    // The cache knows rows by number only; without this reset, rows of the previous picture would
    // be reused.
    row_of_[0] = row_of_[1] = -1;  // a new picture
    const int width = fit.width;
    for (int y = 0; y < fit.height; ++y) {
        const Tap& t = down_[static_cast<size_t>(y)];
        uint32_t* dst = out + static_cast<size_t>(fit.y + y) * out_pitch + fit.x;
        const uint32_t* first = Across(picture, picture_width, t.first);
        if (t.weight == 0) {
            std::memcpy(dst, first, static_cast<size_t>(width) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* second = Across(picture, picture_width, t.second);
        // Channel by channel (the top byte is 0 in both rows); in blocks
        // the compiler turns into vector code.
        const auto* p = reinterpret_cast<const uint8_t*>(first);
        const auto* q = reinterpret_cast<const uint8_t*>(second);
        auto* d = reinterpret_cast<uint8_t*>(dst);
        // The weights sum to 256, so a blended byte is at most 65280 before rounding and fits 16
        // bits.
        const uint16_t w = static_cast<uint16_t>(t.weight), v = static_cast<uint16_t>(256 - t.weight);
        const int bytes = width * 4;
        int i = 0;
        for (; i + 32 <= bytes; i += 32) {
            for (int k = 0; k < 32; ++k) {
                d[i + k] = static_cast<uint8_t>((static_cast<uint16_t>(p[i + k] * v + q[i + k] * w) + 128u) >> 8);
            }
        }
        // The bytes left when the width is no multiple of 8 pixels, rounded as in the blocks.
        for (; i < bytes; ++i) d[i] = static_cast<uint8_t>((p[i] * v + q[i] * w + 128u) >> 8);
    }
}

}  // namespace platform
