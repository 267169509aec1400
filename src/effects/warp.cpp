// The ripple warp and its tables.
//
// Warp32 walks the upper half (rows 1 to 99) and writes each computed pixel
// twice: at its own index n and at the point-mirrored index 64000 - n, with
// the same shift. The shift depends on the pixel only through its distance d
// (0 to 188), so it is worked out once per call for every d; the inner loop
// is then table reads and copies.
#include "effects/warp.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace effects {

std::array<uint8_t, DIST_COLUMNS * DIST_ROWS> DistTable{};
std::array<int32_t, SINE_ENTRIES> SineTable{};

namespace {

constexpr int MAX_DISTANCE = 188;  // trunc(sqrt(160^2 + 99^2))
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

// Stores two neighbouring pixels, lo at at[0] and hi at at[1], in one write.
inline void Put2(uint32_t* at, uint32_t lo, uint32_t hi) {
    const uint64_t pair = uint64_t{lo} | (uint64_t{hi} << 32);
    std::memcpy(at, &pair, sizeof pair);
}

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
    std::array<ptrdiff_t, MAX_DISTANCE + 1> shift_at{};
    for (int d = 0; d <= MAX_DISTANCE; ++d) {
        shift_at[static_cast<size_t>(d)] = Shift(amplitude, SineTable[static_cast<size_t>(Phase(t, factor, d))]);
    }

    for (int j = 1; j <= HALF_ROWS; ++j) {
        const uint8_t* dist_row = &DistTable[static_cast<size_t>((CENTRE_Y - j) * DIST_COLUMNS)];
        const ptrdiff_t row = j * display::FRAME_WIDTH;    // pixel (k, j) is row + k
        const ptrdiff_t mirror = display::FRAME_PIXELS - row;  // its mirror is mirror - k

        // Columns 0 (dx 160), 1 and 319 (dx 159) and 160 (dx 0) one by one.
        for (ptrdiff_t k : {ptrdiff_t{0}, ptrdiff_t{1}, ptrdiff_t{319}, ptrdiff_t{CENTRE_X}}) {
            const ptrdiff_t shift = shift_at[dist_row[k < CENTRE_X ? CENTRE_X - k : k - CENTRE_X]];
            dst[row + k] = src[row + k + shift];
            dst[mirror - k] = src[mirror - k + shift];
        }
        // Columns k and 320 - k have the same dx, so one distance serves
        // four pixels (both columns and their mirrors); two neighbouring
        // columns k, k + 1 go out as one 64-bit store per pair.
        for (ptrdiff_t k = 2; k < CENTRE_X; k += 2) {
            const ptrdiff_t s0 = shift_at[dist_row[CENTRE_X - k]];      // columns k and 320 - k
            const ptrdiff_t s1 = shift_at[dist_row[CENTRE_X - 1 - k]];  // columns k + 1 and 319 - k
            Put2(dst + row + k, src[row + k + s0], src[row + k + 1 + s1]);
            Put2(dst + row + 319 - k, src[row + 319 - k + s1], src[row + 320 - k + s0]);
            Put2(dst + mirror - k - 1, src[mirror - k - 1 + s1], src[mirror - k + s0]);
            Put2(dst + mirror - 320 + k, src[mirror - 320 + k + s0], src[mirror - 319 + k + s1]);
        }
    }

    for (int k = 0; k < display::FRAME_WIDTH; ++k) {
        dst[k] = 0;
        dst[display::FRAME_PIXELS - display::FRAME_WIDTH + k] = 0;
    }
}

void ResetWarpTables() {
    DistTable.fill(0);
    SineTable.fill(0);
}

}  // namespace effects
