// Dequantisation, the direct inverse DCT, the level shift and the colour
// output. Every floating-point value becomes an integer by truncation toward
// zero; the constants and precisions are part of the result.
#include "images/jpeg_transform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

#include "base/cpu.h"

// A loop written once and built twice, plainly and for AVX2.
#define AFTERIMAGE_LOOP inline __attribute__((always_inline))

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

int32_t LevelShift(int32_t sample) { return static_cast<int32_t>(static_cast<uint32_t>(sample) + LEVEL_SHIFT); }

// The samples of a block from the terms of its non-zero coefficients
// (value[t] where mask has bit t, t = u * 8 + v: ascending t is the plain
// sum's order, u outer, v inner), each (value * C(u) cos) * C(v) cos,
// summed in double precision from 0, then sum * 0.25 truncated (saturating
// as TruncateToInt32) and level shifted: rows[y][x]. Four rows at a time,
// so their sums stay in registers. Built plainly, for AVX2 and for AVX-512,
// the widest chosen where the processor has it; all round every product
// and sum alike.
using Weights = std::array<std::array<double, 8>, 8>;
using SampleRows = std::array<std::array<int32_t, 8>, 8>;

AFTERIMAGE_LOOP void SumTermsLoop(uint64_t mask, const double* value, const Weights& weight, const Weights& weight_t,
                                  SampleRows& rows) {
    for (int y0 = 0; y0 < 8; y0 += 4) {
        double acc[4][8];
        for (auto& row : acc) {
            for (double& sum : row) sum = 0.0;
        }
        for (uint64_t m = mask; m != 0; m &= m - 1) {
            const int t = __builtin_ctzll(m);
            const double* cu = weight_t[t >> 3].data();  // cu[x] = C(u) cos for sample column x
            double p[8];
            for (int x = 0; x < 8; ++x) p[x] = value[t] * cu[x];
            for (int j = 0; j < 4; ++j) {
                const double cv = weight[y0 + j][t & 7];
                for (int x = 0; x < 8; ++x) acc[j][x] = acc[j][x] + p[x] * cv;
            }
        }
        for (int j = 0; j < 4; ++j) {
            for (int x = 0; x < 8; ++x) {
                double scaled = acc[j][x] * 0.25;
                scaled = scaled < -2147483648.0 ? -2147483648.0 : scaled;
                scaled = scaled > 2147483647.0 ? 2147483647.0 : scaled;
                rows[y0 + j][x] =
                    static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) + LEVEL_SHIFT);
            }
        }
    }
}

void SumTermsPlain(uint64_t mask, const double* value, const Weights& weight, const Weights& weight_t,
                   SampleRows& rows) {
    SumTermsLoop(mask, value, weight, weight_t, rows);
}

#if AFTERIMAGE_X86
// The same sums four samples wide. A term of the first coefficient row
// (u = 0, where C(0) is the weight of every sample column) has one product
// per sample row, formed once. (weight_t[v][y] is weight[y][v].)
AFTERIMAGE_AVX2 void SumTermsAvx2(uint64_t mask, const double* value, const Weights& weight, const Weights& weight_t,
                                  SampleRows& rows) {
    const __m256d low_limit = _mm256_set1_pd(-2147483648.0);
    const __m256d high_limit = _mm256_set1_pd(2147483647.0);
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256i shift = _mm256_set1_epi32(LEVEL_SHIFT);
    for (int y0 = 0; y0 < 8; y0 += 4) {
        // The terms of u = 0 come first; they give every sample of a row the
        // same sum, formed for the four rows at once.
        __m256d first = _mm256_setzero_pd();
        for (uint64_t m = mask & 0xFF; m != 0; m &= m - 1) {
            const int t = __builtin_ctzll(m);
            const __m256d p = _mm256_set1_pd(value[t] * INV_SQRT2);
            first = _mm256_add_pd(first, _mm256_mul_pd(p, _mm256_loadu_pd(&weight_t[t][y0])));
        }
        __m256d acc[4][2];
        acc[0][0] = acc[0][1] = _mm256_permute4x64_pd(first, 0x00);
        acc[1][0] = acc[1][1] = _mm256_permute4x64_pd(first, 0x55);
        acc[2][0] = acc[2][1] = _mm256_permute4x64_pd(first, 0xAA);
        acc[3][0] = acc[3][1] = _mm256_permute4x64_pd(first, 0xFF);
        for (uint64_t m = mask & ~uint64_t{0xFF}; m != 0; m &= m - 1) {
            const int t = __builtin_ctzll(m);
            const double* cu = weight_t[t >> 3].data();
            const __m256d w = _mm256_broadcast_sd(value + t);
            const __m256d p0 = _mm256_mul_pd(w, _mm256_loadu_pd(cu));
            const __m256d p1 = _mm256_mul_pd(w, _mm256_loadu_pd(cu + 4));
            for (int j = 0; j < 4; ++j) {
                const __m256d cv = _mm256_broadcast_sd(&weight[y0 + j][t & 7]);
                acc[j][0] = _mm256_add_pd(acc[j][0], _mm256_mul_pd(p0, cv));
                acc[j][1] = _mm256_add_pd(acc[j][1], _mm256_mul_pd(p1, cv));
            }
        }
        for (int j = 0; j < 4; ++j) {
            __m128i half[2];
            for (int i = 0; i < 2; ++i) {
                const __m256d scaled = _mm256_mul_pd(acc[j][i], quarter);
                half[i] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(scaled, low_limit), high_limit));
            }
            const __m256i samples = _mm256_add_epi32(_mm256_set_m128i(half[1], half[0]), shift);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[y0 + j].data()), samples);
        }
    }
}

AFTERIMAGE_AVX512 void SumTermsAvx512(uint64_t mask, const double* value, const Weights& weight,
                                      const Weights& weight_t, SampleRows& rows) {
    SumTermsLoop(mask, value, weight, weight_t, rows);
}
#endif

void SumTerms(uint64_t mask, const double* value, const Weights& weight, const Weights& weight_t, SampleRows& rows) {
#if AFTERIMAGE_X86
    if (platform::HasAvx512()) return SumTermsAvx512(mask, value, weight, weight_t, rows);
    if (platform::HasAvx2()) return SumTermsAvx2(mask, value, weight, weight_t, rows);
#endif
    SumTermsPlain(mask, value, weight, weight_t, rows);
}

// One row of pixels from its luma and the chroma products under each
// pixel, as jpeg_ycc_to_rgb converts them.
AFTERIMAGE_LOOP void ConvertRowLoop(int count, const int32_t* luma, const double* red, const double* green_b,
                                    const double* green_r, const double* blue, uint32_t* out) {
    for (int i = 0; i < count; ++i) {
        const double y = luma[i];
        float r = static_cast<float>(y + red[i]);
        float g = static_cast<float>(y - green_b[i] - green_r[i]);
        float b = static_cast<float>(y + blue[i]);
        r = r < 0.0f ? 0.0f : r;
        g = g < 0.0f ? 0.0f : g;
        b = b < 0.0f ? 0.0f : b;
        r = r > 255.0f ? 255.0f : r;
        g = g > 255.0f ? 255.0f : g;
        b = b > 255.0f ? 255.0f : b;
        out[i] = static_cast<uint32_t>(static_cast<int32_t>(r)) << 16 |
                 static_cast<uint32_t>(static_cast<int32_t>(g)) << 8 | static_cast<uint32_t>(static_cast<int32_t>(b));
    }
}

void ConvertRowPlain(int count, const int32_t* luma, const double* red, const double* green_b,
                     const double* green_r, const double* blue, uint32_t* out) {
    ConvertRowLoop(count, luma, red, green_b, green_r, blue, out);
}

#if AFTERIMAGE_X86
AFTERIMAGE_AVX2 void ConvertRowAvx2(int count, const int32_t* luma, const double* red, const double* green_b,
                                    const double* green_r, const double* blue, uint32_t* out) {
    ConvertRowLoop(count, luma, red, green_b, green_r, blue, out);
}
#endif

void ConvertRow(int count, const int32_t* luma, const double* red, const double* green_b, const double* green_r,
                const double* blue, uint32_t* out) {
#if AFTERIMAGE_X86
    if (platform::HasAvx2()) return ConvertRowAvx2(count, luma, red, green_b, green_r, blue, out);
#endif
    ConvertRowPlain(count, luma, red, green_b, green_r, blue, out);
}

// The usual MCU -- luma at the largest factors, 1x1 chroma, each chroma
// sample under 1 or 2 pixels across (4:4:4, 4:2:2, 4:2:0) -- eight pixels
// at a time with AVX2 (four, then one by one, at the frame's right edge):
// the same double sums, the same rounding to single precision, the same
// clamps and truncations as jpeg_ycc_to_rgb.
#if AFTERIMAGE_X86
// Clamps four sums of each channel to 0-255 after their rounding to single
// precision, truncates them and packs them as pixels.
AFTERIMAGE_AVX2 inline __m256i PackPixels(__m128 r0, __m128 r1, __m128 g0, __m128 g1, __m128 b0, __m128 b1) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256i r = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_set_m128(r1, r0), zero), top));
    const __m256i g = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_set_m128(g1, g0), zero), top));
    const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_set_m128(b1, b0), zero), top));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(g, 8)), b);
}

// Four pixels' sums in double precision from their luma and the chroma
// products under them, rounded to single precision.
AFTERIMAGE_AVX2 inline void FourSums(const int32_t* luma, const double* red, const double* green_b,
                                     const double* green_r, const double* blue, __m128& r, __m128& g, __m128& b) {
    const __m256d y = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)));
    r = _mm256_cvtpd_ps(_mm256_add_pd(y, _mm256_loadu_pd(red)));
    g = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_sub_pd(y, _mm256_loadu_pd(green_b)), _mm256_loadu_pd(green_r)));
    b = _mm256_cvtpd_ps(_mm256_add_pd(y, _mm256_loadu_pd(blue)));
}

AFTERIMAGE_AVX2 void OutputUsualMcu(int width, int height, uint32_t* out) {
    const JpegState& s = jpeg_state;
    // The chroma products of each sample row, spread over the MCU's pixel
    // columns (each sample under h_max of them): [sample row][pixel column].
    alignas(32) double cb_green[8][16], cb_blue[8][16], cr_red[8][16], cr_green[8][16];
    const bool doubled = s.h_max == 2;
    const __m256d offset = _mm256_set1_pd(128.0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; x += 4) {
            const __m256d blue_diff = _mm256_sub_pd(
                _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.sample_rows[0][0][1][y][x]))),
                offset);
            const __m256d red_diff = _mm256_sub_pd(
                _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.sample_rows[0][0][2][y][x]))),
                offset);
            const __m256d products[4] = {_mm256_mul_pd(_mm256_set1_pd(0.34414), blue_diff),
                                         _mm256_mul_pd(_mm256_set1_pd(1.772), blue_diff),
                                         _mm256_mul_pd(_mm256_set1_pd(1.402), red_diff),
                                         _mm256_mul_pd(_mm256_set1_pd(0.71414), red_diff)};
            double* rows[4] = {cb_green[y], cb_blue[y], cr_red[y], cr_green[y]};
            for (int i = 0; i < 4; ++i) {
                if (doubled) {
                    _mm256_store_pd(rows[i] + 2 * x, _mm256_permute4x64_pd(products[i], 0x50));      // a a b b
                    _mm256_store_pd(rows[i] + 2 * x + 4, _mm256_permute4x64_pd(products[i], 0xFA));  // c c d d
                } else {
                    _mm256_store_pd(rows[i] + x, products[i]);
                }
            }
        }
    }
    for (int my = 0; my < height; ++my) {
        const int cy = my / s.v_max;
        const double* red_row = cr_red[cy];
        const double* green_b_row = cb_green[cy];
        const double* green_r_row = cr_green[cy];
        const double* blue_row = cb_blue[cy];
        uint32_t* line = out + static_cast<size_t>(my) * JPEG_WIDTH;
        // Luma of pixel column i: sample i % 8 of that row of block i / 8.
        const auto luma = [my](int i) { return jpeg_state.sample_rows[i / 8][my / 8][0][my % 8].data() + i % 8; };
        int i = 0;
        for (; i + 8 <= width; i += 8) {
            __m128 r0, g0, b0, r1, g1, b1;
            const int32_t* at = luma(i);
            FourSums(at, red_row + i, green_b_row + i, green_r_row + i, blue_row + i, r0, g0, b0);
            FourSums(at + 4, red_row + i + 4, green_b_row + i + 4, green_r_row + i + 4, blue_row + i + 4, r1, g1, b1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + i), PackPixels(r0, r1, g0, g1, b0, b1));
        }
        if (i + 4 <= width) {
            __m128 r0, g0, b0;
            FourSums(luma(i), red_row + i, green_b_row + i, green_r_row + i, blue_row + i, r0, g0, b0);
            const __m256i pixels = PackPixels(r0, r0, g0, g0, b0, b0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm256_castsi256_si128(pixels));
            i += 4;
        }
        for (; i < width; ++i) {
            const int cx = doubled ? i / 2 : i;
            const Rgb8 rgb = jpeg_ycc_to_rgb(*luma(i), s.sample_rows[0][0][1][cy][cx], s.sample_rows[0][0][2][cy][cx]);
            line[i] = (uint32_t{rgb.r} << 16) | (uint32_t{rgb.g} << 8) | uint32_t{rgb.b};
        }
    }
}
#endif  // x86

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
    // coef_t[u][v] holds natural position v * 8 + u.
    for (k = 0; k < 64; ++k) {
        const int natural = jpeg_state.zigzag[k];
        jpeg_state.zigzag_t[k] = static_cast<uint8_t>((natural % 8) * 8 + natural / 8);
    }
}

void jpeg_build_cos_table() {
    for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u) {
            const int n = (2 * x + 1) * u;
            jpeg_state.cos_table[x][u] = static_cast<float>(std::cos(n * PI_OVER_16));
        }
    }
    for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u) {
            const double w = u == 0 ? INV_SQRT2 : static_cast<double>(jpeg_state.cos_table[x][u]);
            jpeg_state.weight[x][u] = w;
            jpeg_state.weight_t[u][x] = w;
        }
    }
}

void jpeg_build_sample_maps() {
    JpegState& s = jpeg_state;
    for (int c = 0; c < JPEG_COMPONENTS; ++c) {
        for (int m = 0; m < 8 * JPEG_MAX_FACTOR; ++m) {
            s.map_x[c][m] = static_cast<uint8_t>(s.h_max ? m * s.components[c].h_factor / s.h_max : 0);
            s.map_y[c][m] = static_cast<uint8_t>(s.v_max ? m * s.components[c].v_factor / s.v_max : 0);
        }
    }
}

void jpeg_transform_block(int c, int h, int v, const double* value, uint64_t mask) {
    JpegState& s = jpeg_state;
    auto& rows = s.sample_rows[h][v][c];
    ++s.blocks_transformed;
    if ((mask & ~uint64_t{1}) == 0) {
        // DC only (or nothing): every sample is the same one term.
        const double sum = mask ? value[0] * INV_SQRT2 * INV_SQRT2 : 0.0;
        const int32_t sample = LevelShift(TruncateToInt32(sum * 0.25));
        for (auto& row : rows) row.fill(sample);
        return;
    }
    SumTerms(mask, value, s.weight, s.weight_t, rows);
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
        for (int32_t& sample : column) sample = LevelShift(sample);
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

void jpeg_output_mcu() {
    const JpegState& s = jpeg_state;
    const uint32_t column = static_cast<uint32_t>(s.mcu_index) % s.mcus_per_row;
    const uint32_t row = static_cast<uint32_t>(s.mcu_index) / s.mcus_per_row;
    const uint64_t left = uint64_t{8} * s.h_max * column;
    const uint64_t top = uint64_t{8} * s.v_max * row;
    if (left >= s.frame_width || top >= s.frame_height) return;
    const int width = static_cast<int>(std::min<uint64_t>(8u * s.h_max, s.frame_width - left));
    const int height = static_cast<int>(std::min<uint64_t>(8u * s.v_max, s.frame_height - top));
    constexpr int SIDE = 8 * JPEG_MAX_FACTOR;
    const bool usual = s.components[0].h_factor == s.h_max && s.components[0].v_factor == s.v_max &&
                       s.components[1].h_factor == 1 && s.components[1].v_factor == 1 &&
                       s.components[2].h_factor == 1 && s.components[2].v_factor == 1 && s.h_max <= 2 &&
                       s.v_max <= 2;
#if AFTERIMAGE_X86
    if (usual && platform::HasAvx2()) {
        OutputUsualMcu(width, height, s.picture->pixels + top * JPEG_WIDTH + left);
        return;
    }
#else
    (void)usual;
#endif

    // Each chroma sample's products, as the plain conversion forms them:
    // blue_diff = Cb - 128 gives 0.34414 * blue_diff (green) and 1.772 *
    // blue_diff (blue); red_diff = Cr - 128 gives 1.402 * red_diff (red) and
    // 0.71414 * red_diff (green). Each row spread over the MCU's pixel
    // columns: [sample row][pixel column].
    double cb_green[SIDE][SIDE], cb_blue[SIDE][SIDE], cr_red[SIDE][SIDE], cr_green[SIDE][SIDE];
    for (int y = 0; y < 8 * s.components[1].v_factor; ++y) {
        double green[SIDE], blue[SIDE];
        const int bv = y / 8;
        for (int x = 0; x < 8 * s.components[1].h_factor; ++x) {
            const double blue_diff = static_cast<double>(s.sample_rows[x / 8][bv][1][y % 8][x % 8]) - 128.0;
            green[x] = 0.34414 * blue_diff;
            blue[x] = 1.772 * blue_diff;
        }
        for (int mx = 0; mx < width; ++mx) {
            cb_green[y][mx] = green[s.map_x[1][mx]];
            cb_blue[y][mx] = blue[s.map_x[1][mx]];
        }
    }
    for (int y = 0; y < 8 * s.components[2].v_factor; ++y) {
        double red[SIDE], green[SIDE];
        const int bv = y / 8;
        for (int x = 0; x < 8 * s.components[2].h_factor; ++x) {
            const double red_diff = static_cast<double>(s.sample_rows[x / 8][bv][2][y % 8][x % 8]) - 128.0;
            red[x] = 1.402 * red_diff;
            green[x] = 0.71414 * red_diff;
        }
        for (int mx = 0; mx < width; ++mx) {
            cr_red[y][mx] = red[s.map_x[2][mx]];
            cr_green[y][mx] = green[s.map_x[2][mx]];
        }
    }

    // Luma at the largest factors (every supported sampling) is the blocks'
    // rows side by side.
    const bool luma_direct = s.components[0].h_factor == s.h_max && s.components[0].v_factor == s.v_max;
    int32_t luma[SIDE];
    for (int my = 0; my < height; ++my) {
        const int ly = s.map_y[0][my], by = s.map_y[1][my], ry = s.map_y[2][my];
        if (luma_direct) {
            for (int h = 0; h < s.h_max; ++h) {
                const auto& samples = s.sample_rows[h][my / 8][0][my % 8];
                for (int x = 0; x < 8; ++x) luma[8 * h + x] = samples[x];
            }
        } else {
            for (int mx = 0; mx < width; ++mx) {
                const int lx = s.map_x[0][mx];
                luma[mx] = s.sample_rows[lx / 8][ly / 8][0][ly % 8][lx % 8];
            }
        }
        ConvertRow(width, luma, cr_red[ry], cb_green[by], cr_green[ry], cb_blue[by],
                   s.picture->pixels + (top + static_cast<uint64_t>(my)) * JPEG_WIDTH + left);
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
