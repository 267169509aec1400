// Edge scanners and span fillers. A scanner walks one edge from top to bottom
// in 8.8 fixed point and records, per row, the crossing's column and its
// attribute values; a filler draws one row between two crossings. Spans of
// any length are clipped to the screen before they are walked.
#include "engine3d/fillers.h"

#include <utility>

#include "display/frame.h"

namespace engine3d {

EdgeBuffer left_x, right_x;
EdgeBuffer left_i, right_i;
EdgeBuffer left_u, right_u;
EdgeBuffer left_v, right_v;
EdgeBuffer left_eu, right_eu;
EdgeBuffer left_ev, right_ev;

namespace {

// value + step * count, for the advance to a clipped start column.
inline int32_t Advance(int32_t value, int32_t step, int32_t count) {
    return static_cast<int32_t>(value + static_cast<int64_t>(step) * count);
}

constexpr int32_t W = display::FRAME_WIDTH;
constexpr int32_t LAST_ROW = EDGE_ROWS - 1;

// One interpolated attribute of an edge and the buffers it lands in.
struct EdgeAttr {
    int32_t s;  // value at (x1, y1)
    int32_t e;  // value at (x2, y2)
    EdgeBuffer* left;
    EdgeBuffer* right;
};

template <size_t N>
void Scan(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::array<EdgeAttr, N> attr) {
    if (y1 == y2) return;  // horizontal: nothing to record
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        for (EdgeAttr& a : attr) std::swap(a.s, a.e);
    }
    int32_t first = y1 + 1;  // the upper end point's own row is not walked
    int32_t last = y2;
    if (last < 0 || first > LAST_ROW) return;
    const int64_t dy = static_cast<int64_t>(y2) - y1;
    int32_t X = x1 * 256;
    const int32_t dX = static_cast<int32_t>((static_cast<int64_t>(x2) - x1) * 256 / dy);
    std::array<int32_t, N> A{}, dA{};
    for (size_t k = 0; k < N; ++k) {
        A[k] = attr[k].s * 256;
        dA[k] = static_cast<int32_t>((static_cast<int64_t>(attr[k].e) - attr[k].s) * 256 / dy);
    }
    if (first < 0) {
        // Start at row 0 with the value the walk would have had there. The
        // advance stays inside the edge (last >= 0), so it fits 32 bits.
        const int64_t skip = -static_cast<int64_t>(first);
        X = static_cast<int32_t>(X + dX * skip);
        for (size_t k = 0; k < N; ++k) A[k] = static_cast<int32_t>(A[k] + dA[k] * skip);
        first = 0;
    }
    if (last > LAST_ROW) last = LAST_ROW;
    for (int32_t r = first; r <= last; ++r) {
        if (left_x[r] == EDGE_EMPTY) {
            left_x[r] = X >> FIXED_SHIFT;
            for (size_t k = 0; k < N; ++k) (*attr[k].left)[r] = A[k];
        } else {
            right_x[r] = X >> FIXED_SHIFT;
            for (size_t k = 0; k < N; ++k) (*attr[k].right)[r] = A[k];
        }
        X += dX;
        for (size_t k = 0; k < N; ++k) A[k] += dA[k];
    }
}

// Texel (u, v) of a 256-wide texture from 8.8 coordinates. The mask keeps a
// stray coordinate inside the 256x256 texels; valid ones are 0..255 already.
inline uint32_t Texel(const uint32_t* texture, int32_t U, int32_t V) {
    return texture[(((V >> FIXED_SHIFT) & 255) << 8) | ((U >> FIXED_SHIFT) & 255)];
}

inline bool RowOnScreen(int32_t y) { return y >= 0 && y < display::FRAME_HEIGHT; }

}  // namespace

void ClearEdges() {
    left_x.fill(EDGE_EMPTY);
    right_x.fill(EDGE_EMPTY);
}

void ScanEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Scan<0>(x1, y1, x2, y2, {});
}

void ScanEdgeGouraud(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t i1, int32_t i2) {
    std::array<EdgeAttr, 1> attr = {{{i1, i2, &left_i, &right_i}}};
    Scan<1>(x1, y1, x2, y2, attr);
}

void ScanEdgeTexture(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t u1, int32_t u2, int32_t v1,
                     int32_t v2) {
    std::array<EdgeAttr, 2> attr = {{{u1, u2, &left_u, &right_u}, {v1, v2, &left_v, &right_v}}};
    Scan<2>(x1, y1, x2, y2, attr);
}

void ScanEdgeTextureGouraud(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t u1, int32_t u2, int32_t v1,
                            int32_t v2, int32_t i1, int32_t i2) {
    std::array<EdgeAttr, 3> attr = {{{u1, u2, &left_u, &right_u}, {v1, v2, &left_v, &right_v}, {i1, i2, &left_i, &right_i}}};
    Scan<3>(x1, y1, x2, y2, attr);
}

void ScanEdgeTextureEnv(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t u1, int32_t u2, int32_t v1,
                        int32_t v2, int32_t eu1, int32_t eu2, int32_t ev1, int32_t ev2) {
    std::array<EdgeAttr, 4> attr = {{{u1, u2, &left_u, &right_u},
                        {v1, v2, &left_v, &right_v},
                        {eu1, eu2, &left_eu, &right_eu},
                        {ev1, ev2, &left_ev, &right_ev}}};
    Scan<4>(x1, y1, x2, y2, attr);
}

void SpanFlat(int32_t xl, int32_t xr, int32_t y, uint32_t* dest, uint32_t colour) {
    if (!RowOnScreen(y)) return;
    if (xl < 0) xl = 0;
    if (xr >= W) xr = W - 1;
    if (xr - xl <= 0) return;
    uint32_t* p = dest + y * W;  // row start once per span
    for (int32_t x = xl; x < xr; ++x) p[x] = colour;  // right end not drawn
}

void SpanGouraud(int32_t xl, int32_t il, int32_t xr, int32_t ir, int32_t y, uint32_t* dest,
                 const uint32_t* palette) {
    if (!RowOnScreen(y)) return;
    const int64_t n = static_cast<int64_t>(xr) - xl + 1;
    if (n <= 0 || n >= 32768) return;
    // Intensity and its step are 16-bit quantities (modulo 65536).
    const uint32_t step = static_cast<uint32_t>((static_cast<int64_t>(ir) - il) / n) & 0xFFFF;
    uint32_t I = static_cast<uint32_t>(il) & 0xFFFF;
    if (xr >= W) xr = W - 1;
    if (xl < 0) {
        I = (I + step * static_cast<uint32_t>(-xl)) & 0xFFFF;
        xl = 0;
    }
    if (xr - xl + 1 <= 0) return;
    uint32_t* p = dest + y * W;
    for (int32_t x = xl; x <= xr; ++x) {  // both ends drawn
        p[x] = palette[I >> FIXED_SHIFT];
        I = (I + step) & 0xFFFF;
    }
}

void SpanTexture(int32_t xl, int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, int32_t y,
                 const uint32_t* texture, uint32_t* dest) {
    if (xr <= 0 || !RowOnScreen(y)) return;
    const int64_t n = static_cast<int64_t>(xr) - xl + 1;
    if (n <= 0) return;
    const int32_t du = static_cast<int32_t>((static_cast<int64_t>(ur) - ul) / n);
    const int32_t dv = static_cast<int32_t>((static_cast<int64_t>(vr) - vl) / n);
    int32_t U = ul, V = vl;
    if (xl < 0) {  // -xl < n, so the advance stays between the end values
        U = Advance(U, du, -xl);
        V = Advance(V, dv, -xl);
        xl = 0;
    }
    if (xr >= W) xr = W - 1;
    if (xr - xl < 1) return;
    uint32_t* p = dest + y * W;
    for (int32_t x = xl; x < xr; ++x) {
        p[x] = Texel(texture, U, V);
        U += du;
        V += dv;
    }
}

void SpanTextureGouraud(int32_t xl, int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, int32_t y,
                        const uint32_t* texture, uint32_t* dest, int32_t il, int32_t ir, const uint32_t* palette) {
    if (xr <= 0 || !RowOnScreen(y)) return;
    const int64_t n = static_cast<int64_t>(xr) - xl + 1;
    if (n <= 0) return;
    const int32_t du = static_cast<int32_t>((static_cast<int64_t>(ur) - ul) / n);
    const int32_t dv = static_cast<int32_t>((static_cast<int64_t>(vr) - vl) / n);
    const uint32_t di = static_cast<uint32_t>((static_cast<int64_t>(ir) - il) / n) & 0xFFFF;
    int32_t U = ul, V = vl;
    uint32_t I = static_cast<uint32_t>(il) & 0xFFFF;
    if (xl < 0) {
        U = Advance(U, du, -xl);
        V = Advance(V, dv, -xl);
        I = (I + di * static_cast<uint32_t>(-xl)) & 0xFFFF;
        xl = 0;
    }
    if (xr >= W) xr = W - 1;
    if (xr - xl < 1) return;
    uint32_t* p = dest + y * W;
    for (int32_t x = xl; x < xr; ++x) {
        p[x] = Blend(Texel(texture, U, V), palette[I >> FIXED_SHIFT]);
        U += du;
        V += dv;
        I = (I + di) & 0xFFFF;
    }
}

void SpanTextureEnv(int32_t xl, int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, int32_t y,
                    const uint32_t* texture, uint32_t* dest, int32_t eul, int32_t evl, int32_t eur, int32_t evr,
                    const uint32_t* environment) {
    if (xr <= 0 || !RowOnScreen(y)) return;
    const int64_t n = static_cast<int64_t>(xr) - xl + 1;
    if (n <= 0) return;
    const int32_t du = static_cast<int32_t>((static_cast<int64_t>(ur) - ul) / n);
    const int32_t dv = static_cast<int32_t>((static_cast<int64_t>(vr) - vl) / n);
    const int32_t deu = static_cast<int32_t>((static_cast<int64_t>(eur) - eul) / n);
    const int32_t dev = static_cast<int32_t>((static_cast<int64_t>(evr) - evl) / n);
    int32_t U = ul, V = vl, EU = eul, EV = evl;
    if (xl < 0) {
        U = Advance(U, du, -xl);
        V = Advance(V, dv, -xl);
        EU = Advance(EU, deu, -xl);
        EV = Advance(EV, dev, -xl);
        xl = 0;
    }
    if (xr >= W) xr = W - 1;
    if (xr - xl < 1) return;
    uint32_t* p = dest + y * W;
    for (int32_t x = xl; x < xr; ++x) {
        p[x] = Blend(Texel(texture, U, V), Texel(environment, EU, EV));
        U += du;
        V += dv;
        EU += deu;
        EV += dev;
    }
}

}  // namespace engine3d
