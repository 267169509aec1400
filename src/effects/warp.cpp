// The ripple warp and its tables.
//
// Warp32 walks the upper half (rows 1 to 99) and writes each computed pixel
// twice: at its own index n and at the point-mirrored index 64000 - n, with
// the same shift. The shift depends on the pixel only through its distance d,
// so it is worked out once per call for every d; the rest is table reads and
// copies.
//
// Where the processor has AVX2 and every shift lies in -8..8 (the timeline's
// -5..5 among them), a row and its mirror are copied eight pixels at a time
// from a per-row plan (see RowPlan); a row whose plan does not fit, and any
// other shifts, take the plain loop. Both give the same pixels. The browser
// build follows the same plan with WebAssembly's 128-bit vectors.
#include "effects/warp.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/cpu.h"

#if AFTERIMAGE_X86
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define AFTERIMAGE_WASM_SIMD 1
#else
#define AFTERIMAGE_WASM_SIMD 0
#endif

namespace effects {

std::array<uint8_t, DIST_COLUMNS * DIST_ROWS> DistTable{};
std::array<int32_t, SINE_ENTRIES> SineTable{};

namespace {

constexpr int DIST_VALUES = 256;  // every byte DistTable can hold (it holds 0 to 188)
constexpr int CENTRE_X = 160;
constexpr int CENTRE_Y = 100;
constexpr int HALF_ROWS = 99;  // rows 1 to 99 and their mirrors 101 to 198 (plus 199's first pixel)
constexpr int SINE_SHIFT = 8;  // the sine is scaled by 256

// The fetch stays inside the frame for every n of rows 1 to 99 and its
// mirror as long as the shift lies in this range.
constexpr int32_t MIN_SHIFT = -display::FRAME_WIDTH;
constexpr int32_t MAX_SHIFT = display::FRAME_WIDTH - 1;

// trunc(t + factor * d) & 0xFF. The product is rounded to single precision;
// the sum is formed in double, which holds it exactly, and truncated in 64
// bits, so a time near the counter's limit cannot overflow. A value that
// cannot be truncated (not finite, or absurdly large) gives phase 0.
int32_t Phase(int32_t t, float factor, int d) {
    const float product = factor * static_cast<float>(d);
    const double sum = static_cast<double>(t) + static_cast<double>(product);
    if (!(std::fabs(sum) < 4.0e18)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(sum) & (SINE_PERIOD - 1));
}

// trunc(amplitude * sine) >> 8 (arithmetic, so rounding toward minus
// infinity), held to the range that keeps every fetch inside the frame.
int32_t Shift(float amplitude, int32_t sine) {
    const float scaled = amplitude * static_cast<float>(sine);
    if (!(scaled > -1.0e6f)) return MIN_SHIFT;  // also a NaN amplitude
    if (!(scaled < 1.0e6f)) return MAX_SHIFT;
    const int32_t shift = static_cast<int32_t>(scaled) >> SINE_SHIFT;
    return shift < MIN_SHIFT ? MIN_SHIFT : (shift > MAX_SHIFT ? MAX_SHIFT : shift);
}

// One shift per distance, once per call.
struct Shifts {
    std::array<int32_t, DIST_VALUES> at;
    bool near;  // every entry in -8..8
};

void MakeShiftsPlain(int32_t t, float amplitude, float factor, Shifts& shifts) {
    bool near = true;
    for (int d = 0; d < DIST_VALUES; ++d) {
        const int32_t shift = Shift(amplitude, SineTable[static_cast<size_t>(Phase(t, factor, d))]);
        shifts.at[static_cast<size_t>(d)] = shift;
        near = near && shift >= -8 && shift <= 8;
    }
    shifts.near = near;
}

#if AFTERIMAGE_X86

// Phase and Shift for eight distances at a time, with the same roundings:
// the product in single precision, the sum in double, both truncations
// toward zero. The 32-bit truncation is exact only while every sum lies
// within +-2^31; false (nothing usable written) when one does not.
AFTERIMAGE_AVX2 bool MakeShiftsWide(int32_t t, float amplitude, float factor, Shifts& shifts) {
    const __m256 factor8 = _mm256_set1_ps(factor);
    const __m256 amplitude8 = _mm256_set1_ps(amplitude);
    const __m256d time4 = _mm256_set1_pd(static_cast<double>(t));
    const __m256d limit = _mm256_set1_pd(2147483647.0);
    const __m256d neg_limit = _mm256_set1_pd(-2147483648.0);
    const __m256 low_limit = _mm256_set1_ps(-1.0e6f);
    const __m256 high_limit = _mm256_set1_ps(1.0e6f);
    const __m256i min_shift = _mm256_set1_epi32(MIN_SHIFT);
    const __m256i max_shift = _mm256_set1_epi32(MAX_SHIFT);
    const __m256i phase_mask = _mm256_set1_epi32(SINE_PERIOD - 1);
    __m256i d = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256d outside = _mm256_setzero_pd();
    __m256i lo_all = _mm256_set1_epi32(8), hi_all = _mm256_set1_epi32(-8);
    for (int first = 0; first < DIST_VALUES; first += 8, d = _mm256_add_epi32(d, _mm256_set1_epi32(8))) {
        const __m256 product = _mm256_mul_ps(factor8, _mm256_cvtepi32_ps(d));
        const __m256d sum_lo = _mm256_add_pd(time4, _mm256_cvtps_pd(_mm256_castps256_ps128(product)));
        const __m256d sum_hi = _mm256_add_pd(time4, _mm256_cvtps_pd(_mm256_extractf128_ps(product, 1)));
        // Not below -2^31 and below 2^31 - 1 (NaN fails both).
        outside = _mm256_or_pd(outside, _mm256_cmp_pd(sum_lo, neg_limit, _CMP_NGE_UQ));
        outside = _mm256_or_pd(outside, _mm256_cmp_pd(sum_hi, neg_limit, _CMP_NGE_UQ));
        outside = _mm256_or_pd(outside, _mm256_cmp_pd(sum_lo, limit, _CMP_NLT_UQ));
        outside = _mm256_or_pd(outside, _mm256_cmp_pd(sum_hi, limit, _CMP_NLT_UQ));
        const __m256i whole = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(sum_lo)),
                                                      _mm256_cvttpd_epi32(sum_hi), 1);
        const __m256i phase = _mm256_and_si256(whole, phase_mask);
        const __m256i sine = _mm256_i32gather_epi32(SineTable.data(), phase, 4);
        const __m256 scaled = _mm256_mul_ps(amplitude8, _mm256_cvtepi32_ps(sine));
        const __m256 above_low = _mm256_cmp_ps(scaled, low_limit, _CMP_GT_OQ);
        const __m256 below_high = _mm256_cmp_ps(scaled, high_limit, _CMP_LT_OQ);
        __m256i shift = _mm256_srai_epi32(_mm256_cvttps_epi32(scaled), SINE_SHIFT);
        shift = _mm256_min_epi32(_mm256_max_epi32(shift, min_shift), max_shift);
        shift = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(max_shift), _mm256_castsi256_ps(shift), below_high));
        shift = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(min_shift), _mm256_castsi256_ps(shift), above_low));
        lo_all = _mm256_min_epi32(lo_all, shift);
        hi_all = _mm256_max_epi32(hi_all, shift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(shifts.at.data() + first), shift);
    }
    if (_mm256_movemask_pd(outside) != 0) return false;
    const __m256i out_of_near = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(-8), lo_all),
                                                _mm256_cmpgt_epi32(hi_all, _mm256_set1_epi32(8)));
    shifts.near = _mm256_testz_si256(out_of_near, out_of_near) != 0;
    return true;
}

#endif

// Row j of the upper half and its mirror, one pixel at a time, for a row
// the vector forms cannot plan. mirror_row is 64000 - row - 320: the mirror
// of column k is mirror_row + 320 - k.
inline void WarpRowPairPlain(const Shifts& shifts, int j, const uint32_t* src, uint32_t* dst) {
    const uint8_t* dist_row = &DistTable[static_cast<size_t>((CENTRE_Y - j) * DIST_COLUMNS)];
    const ptrdiff_t row = j * display::FRAME_WIDTH;
    const ptrdiff_t mirror_row = display::FRAME_PIXELS - row - display::FRAME_WIDTH;
    for (ptrdiff_t k = 0; k < display::FRAME_WIDTH; ++k) {
        const ptrdiff_t shift = shifts.at[dist_row[k < CENTRE_X ? CENTRE_X - k : k - CENTRE_X]];
        dst[row + k] = src[row + k + shift];
        dst[mirror_row + 320 - k] = src[mirror_row + 320 - k + shift];
    }
}

// The plain loop: one table read per four pixels, one read per pixel.
void WarpRowsPlain(const Shifts& shifts, const uint32_t* src, uint32_t* dst) {
    for (int j = 1; j <= HALF_ROWS; ++j) {
        const uint8_t* dist_row = &DistTable[static_cast<size_t>((CENTRE_Y - j) * DIST_COLUMNS)];
        const ptrdiff_t row = j * display::FRAME_WIDTH;        // pixel (k, j) is row + k
        const ptrdiff_t mirror = display::FRAME_PIXELS - row;  // its mirror is mirror - k
        for (ptrdiff_t k = 0; k < display::FRAME_WIDTH; ++k) {
            const ptrdiff_t shift = shifts.at[dist_row[k < CENTRE_X ? CENTRE_X - k : k - CENTRE_X]];
            dst[row + k] = src[row + k + shift];
            dst[mirror - k] = src[mirror - k + shift];
        }
    }
}

#if AFTERIMAGE_X86 || AFTERIMAGE_WASM_SIMD

// Row j of the upper half and its mirror share one shift per column:
// shift[k] (k = 0 to 320) is the shift at dx = |160 - k|; pixel row + k for
// k = 0 to 319 and mirror pixel mirror_row + k for k = 1 to 320, where
// mirror_row = 64000 - row - 320, both take shift[k]. They are copied in
// blocks of eight columns. Each block fetches from at most five source
// positions further on than its smallest shift m, so two loads from
// base + m and base + m + 4 hold all its pixels and an in-lane permute
// picks them: pick = (column & 3) + shift - m, 0 to 7, bit 2 choosing the
// second load.
struct RowPlan {
    alignas(32) std::array<int8_t, 320> pick;
    alignas(32) std::array<int8_t, 320> least;  // byte 8b: the smallest shift of block b
    int8_t last;                                 // the shift of column 320 (dx 160)
};

constexpr int BLOCKS = display::FRAME_WIDTH / 8;
constexpr int CHUNKS = CENTRE_X / 16;  // sixteen distance columns at a time, each half

// The shifts per distance as bytes, padded with 16 entries for the
// sixteen-byte table reads.
using NearShifts = std::array<int8_t, DIST_VALUES + 16>;

void MakeNearShifts(const Shifts& shifts, NearShifts& near) {
    near.fill(0);
    for (int d = 0; d < DIST_VALUES; ++d) near[static_cast<size_t>(d)] = static_cast<int8_t>(shifts.at[static_cast<size_t>(d)]);
}

#endif

#if AFTERIMAGE_X86

// The shifts of sixteen neighbouring distance columns from first (the lowest
// dx) on, looked up in the sixteen shifts from the first one's distance on;
// far collects the offsets, which must stay below 16.
AFTERIMAGE_AVX2 inline __m128i LookUp(const int8_t* near, const uint8_t* dist_row, int first, __m128i& far) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dist_row + first));
    const int base = dist_row[first];
    const __m128i offset = _mm_sub_epi8(d, _mm_set1_epi8(static_cast<char>(base)));
    far = _mm_or_si128(far, offset);
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + base));
    return _mm_shuffle_epi8(table, _mm_and_si128(offset, _mm_set1_epi8(15)));
}

// Fills plan for DistTable row dy from near (shift per distance, every one
// in -8..8, padded with 16 entries). Returns false where the row cannot be
// copied in blocks (a block's shifts more than four apart, or distances of
// sixteen neighbouring columns more than fifteen apart); nothing read is
// then outside the tables.
AFTERIMAGE_AVX2 bool PlanRow(const int8_t* near, int dy, RowPlan& plan) {
    const uint8_t* dist_row = &DistTable[static_cast<size_t>(dy * DIST_COLUMNS)];
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i column = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0,
                                            1, 2, 3, 0, 1, 2, 3);
    const __m256i first_byte = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                                8, 8, 8, 8, 8, 8, 8, 8);
    __m128i far = _mm_setzero_si128();
    __m256i wide = _mm256_setzero_si256();
    for (int c = 0; c < CHUNKS; ++c) {
        // Columns 16c on (dx = 160 - 16c down to 145 - 16c) in the low half,
        // columns 160 + 16c on (dx = 16c on) in the high half.
        const __m128i left = _mm_shuffle_epi8(LookUp(near, dist_row, CENTRE_X - 15 - 16 * c, far), reverse);
        const __m128i right = LookUp(near, dist_row, 16 * c, far);
        const __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(left), right, 1);
        __m256i m = _mm256_min_epi8(s, _mm256_srli_epi64(s, 8));
        m = _mm256_min_epi8(m, _mm256_srli_epi64(m, 16));
        m = _mm256_min_epi8(m, _mm256_srli_epi64(m, 32));
        m = _mm256_shuffle_epi8(m, first_byte);
        const __m256i pick = _mm256_add_epi8(_mm256_sub_epi8(s, m), column);
        wide = _mm256_or_si256(wide, pick);
        _mm_store_si128(reinterpret_cast<__m128i*>(plan.pick.data() + 16 * c), _mm256_castsi256_si128(pick));
        _mm_store_si128(reinterpret_cast<__m128i*>(plan.pick.data() + CENTRE_X + 16 * c), _mm256_extracti128_si256(pick, 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(plan.least.data() + 16 * c), _mm256_castsi256_si128(m));
        _mm_store_si128(reinterpret_cast<__m128i*>(plan.least.data() + CENTRE_X + 16 * c), _mm256_extracti128_si256(m, 1));
    }
    plan.last = near[dist_row[CENTRE_X]];
    return _mm_testz_si128(far, _mm_set1_epi8(static_cast<char>(0xF0))) != 0 &&
           _mm256_testz_si256(wide, _mm256_set1_epi8(static_cast<char>(0xF8))) != 0;
}

AFTERIMAGE_AVX2 inline __m256 FetchBlock(const uint32_t* at, __m256i pick, __m256 second) {
    const __m256 low = _mm256_loadu_ps(reinterpret_cast<const float*>(at));
    const __m256 high = _mm256_loadu_ps(reinterpret_cast<const float*>(at + 4));
    return _mm256_blendv_ps(_mm256_permutevar_ps(low, pick), _mm256_permutevar_ps(high, pick), second);
}

AFTERIMAGE_AVX2 void WarpRowsNear(const Shifts& shifts, const uint32_t* src, uint32_t* dst) {
    alignas(32) NearShifts near;
    MakeNearShifts(shifts, near);

    // The mirror blocks of row j also write mirror_row + 0, which is pixel
    // (0, 100) for j = 99 and the mirror of column 0 of row j + 1 otherwise,
    // written again when that row is done.
    const uint32_t centre = dst[display::FRAME_PIXELS / 2];
    RowPlan plan;
    for (int j = 1; j <= HALF_ROWS; ++j) {
        const ptrdiff_t row = j * display::FRAME_WIDTH;
        const ptrdiff_t mirror_row = display::FRAME_PIXELS - row - display::FRAME_WIDTH;
        if (!PlanRow(near.data(), CENTRE_Y - j, plan)) {
            WarpRowPairPlain(shifts, j, src, dst);
            continue;
        }
        for (int b = 0; b < BLOCKS; ++b) {
            __m128i p8;
            std::memcpy(&p8, plan.pick.data() + 8 * b, 8);
            const __m256i pick = _mm256_cvtepi8_epi32(p8);
            const __m256 second = _mm256_castsi256_ps(_mm256_slli_epi32(pick, 29));
            const ptrdiff_t at = 8 * b + plan.least[static_cast<size_t>(8 * b)];
            _mm256_storeu_ps(reinterpret_cast<float*>(dst + row + 8 * b), FetchBlock(src + row + at, pick, second));
            _mm256_storeu_ps(reinterpret_cast<float*>(dst + mirror_row + 8 * b),
                             FetchBlock(src + mirror_row + at, pick, second));
        }
        const ptrdiff_t last = mirror_row + display::FRAME_WIDTH;
        dst[last] = src[last + plan.last];
    }
    dst[display::FRAME_PIXELS / 2] = centre;
}

#endif

#if AFTERIMAGE_WASM_SIMD

// The same plan with 128-bit vectors. i8x16.swizzle reads like the 128-bit
// byte shuffle of LookUp (an index of 16 or more picks 0, and the offsets
// are masked to 0..15 as there). A block of eight columns is two halves of
// four pixels; the half at base + 4h takes pixel column + pick, 0 to 7,
// from the vectors at base + 4h and base + 4h + 4, byte 4 * pick + b of
// the two together: one swizzle of each vector with that index and with
// the index less 16 (which picks 0 from the other), or'ed.
inline v128_t LookUp128(const int8_t* near, const uint8_t* dist_row, int first, v128_t& far) {
    const v128_t d = wasm_v128_load(dist_row + first);
    const int base = dist_row[first];
    const v128_t offset = wasm_i8x16_sub(d, wasm_i8x16_splat(static_cast<int8_t>(base)));
    far = wasm_v128_or(far, offset);
    const v128_t table = wasm_v128_load(near + base);
    return wasm_i8x16_swizzle(table, wasm_v128_and(offset, wasm_i8x16_splat(15)));
}

// The smallest shift of each block of eight in s, in all eight of its bytes.
inline v128_t BlockLeast(v128_t s) {
    v128_t m = wasm_i8x16_min(s, wasm_u64x2_shr(s, 8));
    m = wasm_i8x16_min(m, wasm_u64x2_shr(m, 16));
    m = wasm_i8x16_min(m, wasm_u64x2_shr(m, 32));
    return wasm_i8x16_swizzle(m, wasm_i8x16_make(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
}

// PlanRow with 128-bit vectors: the same plan, the same refusals.
bool PlanRow128(const int8_t* near, int dy, RowPlan& plan) {
    const uint8_t* dist_row = &DistTable[static_cast<size_t>(dy * DIST_COLUMNS)];
    const v128_t reverse = wasm_i8x16_make(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const v128_t column = wasm_i8x16_make(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    v128_t far = wasm_i8x16_splat(0);
    v128_t wide = wasm_i8x16_splat(0);
    for (int c = 0; c < CHUNKS; ++c) {
        const v128_t left = wasm_i8x16_swizzle(LookUp128(near, dist_row, CENTRE_X - 15 - 16 * c, far), reverse);
        const v128_t right = LookUp128(near, dist_row, 16 * c, far);
        const v128_t least_left = BlockLeast(left);
        const v128_t least_right = BlockLeast(right);
        const v128_t pick_left = wasm_i8x16_add(wasm_i8x16_sub(left, least_left), column);
        const v128_t pick_right = wasm_i8x16_add(wasm_i8x16_sub(right, least_right), column);
        wide = wasm_v128_or(wide, wasm_v128_or(pick_left, pick_right));
        wasm_v128_store(plan.pick.data() + 16 * c, pick_left);
        wasm_v128_store(plan.pick.data() + CENTRE_X + 16 * c, pick_right);
        wasm_v128_store(plan.least.data() + 16 * c, least_left);
        wasm_v128_store(plan.least.data() + CENTRE_X + 16 * c, least_right);
    }
    plan.last = near[dist_row[CENTRE_X]];
    return !wasm_v128_any_true(wasm_v128_and(far, wasm_i8x16_splat(static_cast<int8_t>(0xF0)))) &&
           !wasm_v128_any_true(wasm_v128_and(wide, wasm_i8x16_splat(static_cast<int8_t>(0xF8))));
}

// Four pixels from the eight at low and high (the vectors at base + 4h and
// base + 4h + 4) by byte index.
inline v128_t Pick4(v128_t low, v128_t high, v128_t index) {
    return wasm_v128_or(wasm_i8x16_swizzle(low, index),
                        wasm_i8x16_swizzle(high, wasm_i8x16_sub(index, wasm_i8x16_splat(16))));
}

inline void FetchBlock128(const uint32_t* at, v128_t index_low, v128_t index_high, uint32_t* out) {
    const v128_t a = wasm_v128_load(at);
    const v128_t b = wasm_v128_load(at + 4);
    const v128_t c = wasm_v128_load(at + 8);
    wasm_v128_store(out, Pick4(a, b, index_low));
    wasm_v128_store(out + 4, Pick4(b, c, index_high));
}

void WarpRowsNear128(const Shifts& shifts, const uint32_t* src, uint32_t* dst) {
    alignas(16) NearShifts near;
    MakeNearShifts(shifts, near);
    const v128_t byte = wasm_i8x16_make(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const v128_t spread_low = wasm_i8x16_make(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const v128_t spread_high = wasm_i8x16_make(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);

    // As in WarpRowsNear: the mirror blocks also write mirror_row + 0.
    const uint32_t centre = dst[display::FRAME_PIXELS / 2];
    RowPlan plan;
    for (int j = 1; j <= HALF_ROWS; ++j) {
        const ptrdiff_t row = j * display::FRAME_WIDTH;
        const ptrdiff_t mirror_row = display::FRAME_PIXELS - row - display::FRAME_WIDTH;
        if (!PlanRow128(near.data(), CENTRE_Y - j, plan)) {
            WarpRowPairPlain(shifts, j, src, dst);
            continue;
        }
        for (int b = 0; b < BLOCKS; ++b) {
            const v128_t pick = wasm_v128_load64_zero(plan.pick.data() + 8 * b);
            const v128_t index_low = wasm_i8x16_add(wasm_i8x16_shl(wasm_i8x16_swizzle(pick, spread_low), 2), byte);
            const v128_t index_high = wasm_i8x16_add(wasm_i8x16_shl(wasm_i8x16_swizzle(pick, spread_high), 2), byte);
            const ptrdiff_t at = 8 * b + plan.least[static_cast<size_t>(8 * b)];
            FetchBlock128(src + row + at, index_low, index_high, dst + row + 8 * b);
            FetchBlock128(src + mirror_row + at, index_low, index_high, dst + mirror_row + 8 * b);
        }
        const ptrdiff_t last = mirror_row + display::FRAME_WIDTH;
        dst[last] = src[last + plan.last];
    }
    dst[display::FRAME_PIXELS / 2] = centre;
}

#endif

}  // namespace

void MakeDistTable() {
    for (int dy = 0; dy < DIST_ROWS; ++dy) {
        for (int dx = 0; dx < DIST_COLUMNS; ++dx) {
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            DistTable[static_cast<size_t>(dy * DIST_COLUMNS + dx)] = static_cast<uint8_t>(static_cast<int>(d));
        }
    }
}

void MakeSineTable() {
    for (int i = 0; i < SINE_ENTRIES; ++i) {
        const double angle = static_cast<double>(i) * 3.141592653589793 * 0.0078125;
        SineTable[static_cast<size_t>(i)] = static_cast<int32_t>(256.0 * std::sin(angle));
    }
}

void Warp32(int32_t t, float amplitude, float factor, const uint32_t* src, display::Frame32 dst) {
    Shifts shifts;
#if AFTERIMAGE_X86
    const bool avx2 = platform::HasAvx2();
    if (!avx2 || !MakeShiftsWide(t, amplitude, factor, shifts)) MakeShiftsPlain(t, amplitude, factor, shifts);
    if (shifts.near && avx2) {
        WarpRowsNear(shifts, src, dst);
    } else {
        WarpRowsPlain(shifts, src, dst);
    }
#elif AFTERIMAGE_WASM_SIMD
    MakeShiftsPlain(t, amplitude, factor, shifts);
    if (shifts.near) {
        WarpRowsNear128(shifts, src, dst);
    } else {
        WarpRowsPlain(shifts, src, dst);
    }
#else
    MakeShiftsPlain(t, amplitude, factor, shifts);
    WarpRowsPlain(shifts, src, dst);
#endif
    std::memset(dst, 0, display::FRAME_WIDTH * sizeof(uint32_t));
    std::memset(dst + display::FRAME_PIXELS - display::FRAME_WIDTH, 0, display::FRAME_WIDTH * sizeof(uint32_t));
}

void ResetWarpTables() {
    DistTable.fill(0);
    SineTable.fill(0);
}

}  // namespace effects
