// Dequantisation, the direct inverse DCT, the level shift and the colour
// output. Every floating-point value becomes an integer by truncation toward
// zero; the constants and precisions are part of the result.
#include "images/jpeg_transform.h"

#include <cmath>

namespace images {

bool jpeg_clamp_samples = false;

namespace {

constexpr double PI_OVER_16 = 0.19634954;
constexpr double INV_SQRT2 = 0.707106781;  // C(0); the table's cos 0 is not used
constexpr int32_t LEVEL_SHIFT = 128;

// Only a damaged file drives a sum past 32 bits; it saturates instead of
// leaving the conversion undefined.
int32_t TruncateToInt32(double value) {
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint8_t ClampChannel(float value) {
    if (value < 0.0f) value = 0.0f;
    if (value > 255.0f) value = 255.0f;
    return static_cast<uint8_t>(value);
}

int32_t ClampSample(int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

}  // namespace

void jpeg_build_zigzag() {
    // Walk the anti-diagonals of the 8x8 block, alternating direction.
    int k = 0;
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        for (int i = 0; i <= diagonal; ++i) {
            const int step = diagonal % 2 == 0 ? diagonal - i : i;  // row on even diagonals runs up
            const int row = step;
            const int column = diagonal - step;
            if (row < 8 && column < 8) jpeg_state.zigzag[k++] = row * 8 + column;
        }
    }
}

void jpeg_build_cos_table() {
    for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u) {
            const int n = (2 * x + 1) * u;
            jpeg_state.cos_table[x][u] = static_cast<float>(std::cos(n * PI_OVER_16));
        }
    }
}

void jpeg_dequantise(int c) {
    JpegState& s = jpeg_state;
    const auto& table = s.quant[s.components[c].quant_table];
    for (int k = 0; k < 64; ++k) {
        // A 32-bit product, wrapping as the hardware does for a damaged file.
        s.coef_nat[s.zigzag[k]] =
            static_cast<int32_t>(static_cast<uint32_t>(s.coef_zz[k]) * static_cast<uint32_t>(table[k]));
    }
}

void jpeg_transpose() {
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) jpeg_state.coef_t[u][v] = jpeg_state.coef_nat[v * 8 + u];
    }
}

int32_t jpeg_idct_sample(int x, int y) {
    const JpegState& s = jpeg_state;
    double cu[8];
    double cv[8];
    cu[0] = INV_SQRT2;
    cv[0] = INV_SQRT2;
    for (int k = 1; k < 8; ++k) {
        cu[k] = s.cos_table[x][k];
        cv[k] = s.cos_table[y][k];
    }
    double sum = 0.0;
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) sum = sum + s.coef_t[u][v] * cu[u] * cv[v];
    }
    return TruncateToInt32(sum * 0.25);
}

void jpeg_idct_block(int c, int h, int v) {
    auto& block = jpeg_state.sample_store[h][v][c];
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) block[x][y] = jpeg_idct_sample(x, y);
    }
}

void jpeg_level_shift(int c, int h, int v) {
    for (auto& column : jpeg_state.sample_store[h][v][c]) {
        for (int32_t& sample : column) {
            sample = static_cast<int32_t>(static_cast<uint32_t>(sample) + LEVEL_SHIFT);
        }
    }
}

void jpeg_output_block(int h, int v) {
    const JpegState& s = jpeg_state;
    const uint32_t column = static_cast<uint32_t>(s.mcu_index) % s.mcus_per_row;
    const uint32_t row = static_cast<uint32_t>(s.mcu_index) / s.mcus_per_row;
    const uint64_t left = uint64_t{8} * s.h_max * column + 8u * h;
    const uint64_t top = uint64_t{8} * s.v_max * row + 8u * v;

    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The sample of component c under MCU pixel (mx, my): component
            // position mx * h_factor / h_max, that is mx / h_ratio for whole
            // ratios. With Y at the largest factors and 1x1 chroma (4:4:4,
            // 4:2:2, 4:2:0) Y is sample (x, y) of block (h, v) and each
            // chroma sample covers h_max x v_max pixels of the only block;
            // any other sampling is upsampled the same way, and the block
            // and position always stay inside the sample store.
            const int mx = 8 * h + x;
            const int my = 8 * v + y;
            int32_t value[JPEG_COMPONENTS];
            for (int c = 0; c < JPEG_COMPONENTS; ++c) {
                const int cx = mx * s.components[c].h_factor / s.h_max;
                const int cy = my * s.components[c].v_factor / s.v_max;
                value[c] = s.sample_store[cx / 8][cy / 8][c][cx % 8][cy % 8];
                if (jpeg_clamp_samples) value[c] = ClampSample(value[c]);
            }
            const Rgb8 rgb = jpeg_ycc_to_rgb(value[0], value[1], value[2]);

            const uint64_t px = left + x;
            const uint64_t py = top + y;
            if (px < s.frame_width && py < s.frame_height) {
                s.picture->pixels[py * JPEG_WIDTH + px] =
                    (uint32_t{rgb.r} << 16) | (uint32_t{rgb.g} << 8) | uint32_t{rgb.b};
            }
        }
    }
}

Rgb8 jpeg_ycc_to_rgb(int32_t y, int32_t cb, int32_t cr) {
    const double luma = y;
    const double blue_diff = static_cast<double>(cb) - 128.0;
    const double red_diff = static_cast<double>(cr) - 128.0;
    const float r = static_cast<float>(luma + 1.402 * red_diff);
    const float g = static_cast<float>(luma - 0.34414 * blue_diff - 0.71414 * red_diff);
    const float b = static_cast<float>(luma + 1.772 * blue_diff);
    return Rgb8{ClampChannel(r), ClampChannel(g), ClampChannel(b)};
}

}  // namespace images
