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

void ScanEdge(const EdgePoint& p1, const EdgePoint& p2) { Scan<0>(p1.x, p1.y, p2.x, p2.y, {}); }

void ScanEdgeGouraud(const EdgePoint& p1, const EdgePoint& p2) {
    Scan<1>(p1.x, p1.y, p2.x, p2.y, {{{p1.i, p2.i, &left_i, &right_i}}});
}

void ScanEdgeTexture(const EdgePoint& p1, const EdgePoint& p2) {
    Scan<2>(p1.x, p1.y, p2.x, p2.y, {{{p1.u, p2.u, &left_u, &right_u}, {p1.v, p2.v, &left_v, &right_v}}});
}

void ScanEdgeTextureGouraud(const EdgePoint& p1, const EdgePoint& p2) {
    Scan<3>(p1.x, p1.y, p2.x, p2.y,
            {{{p1.u, p2.u, &left_u, &right_u}, {p1.v, p2.v, &left_v, &right_v}, {p1.i, p2.i, &left_i, &right_i}}});
}

void ScanEdgeTextureEnv(const EdgePoint& p1, const EdgePoint& p2) {
    Scan<4>(p1.x, p1.y, p2.x, p2.y,
            {{{p1.u, p2.u, &left_u, &right_u},
              {p1.v, p2.v, &left_v, &right_v},
              {p1.eu, p2.eu, &left_eu, &right_eu},
              {p1.ev, p2.ev, &left_ev, &right_ev}}});
}

void SpanFlat(const Span& span) {
    if (!RowOnScreen(span.y)) return;
    const int32_t xl = span.left.x < 0 ? 0 : span.left.x;
    const int32_t xr = span.right.x >= W ? W - 1 : span.right.x;
    if (xr - xl <= 0) return;
    uint32_t* p = span.dest + span.y * W;  // row start once per span
    for (int32_t x = xl; x < xr; ++x) p[x] = span.colour;  // right end not drawn
}

void SpanGouraud(const Span& span) {
    if (!RowOnScreen(span.y)) return;
    int32_t xl = span.left.x, xr = span.right.x;
    const int64_t n = static_cast<int64_t>(xr) - xl + 1;
    if (n <= 0 || n >= 32768) return;
    // Intensity and its step are 16-bit quantities (modulo 65536).
    const uint32_t step = static_cast<uint32_t>((static_cast<int64_t>(span.right.i) - span.left.i) / n) & 0xFFFF;
    uint32_t I = static_cast<uint32_t>(span.left.i) & 0xFFFF;
    if (xr >= W) xr = W - 1;
    if (xl < 0) {
        I = (I + step * static_cast<uint32_t>(-xl)) & 0xFFFF;
        xl = 0;
    }
    if (xr - xl + 1 <= 0) return;
    uint32_t* p = span.dest + span.y * W;
    for (int32_t x = xl; x <= xr; ++x) {  // both ends drawn
        p[x] = span.palette[I >> FIXED_SHIFT];
        I = (I + step) & 0xFFFF;
    }
}

namespace {

// The running 8.8 values of a textured span: start and step per pixel from
// the unclipped span of n pixels, advanced to column 0 when the span starts
// left of it. Returns false when nothing is to be drawn; else xl and xr are
// the clipped columns (xr itself is not drawn).
struct TexturedRun {
    int32_t xl, xr;
    int32_t U, V, du, dv;
};

bool StartTexturedRun(const Span& span, int64_t& n, TexturedRun& run) {
    run.xl = span.left.x;
    run.xr = span.right.x;
    if (run.xr <= 0 || !RowOnScreen(span.y)) return false;
    n = static_cast<int64_t>(run.xr) - run.xl + 1;
    if (n <= 0) return false;
    run.du = static_cast<int32_t>((static_cast<int64_t>(span.right.u) - span.left.u) / n);
    run.dv = static_cast<int32_t>((static_cast<int64_t>(span.right.v) - span.left.v) / n);
    run.U = span.left.u;
    run.V = span.left.v;
    return true;
}

// Clips a textured run on the right; false when nothing is left to draw.
bool ClipRight(TexturedRun& run) {
    if (run.xr >= W) run.xr = W - 1;
    return run.xr - run.xl >= 1;
}

}  // namespace

void SpanTexture(const Span& span) {
    int64_t n = 0;
    TexturedRun run{};
    if (!StartTexturedRun(span, n, run)) return;
    if (run.xl < 0) {  // -xl < n, so the advance stays between the end values
        run.U = Advance(run.U, run.du, -run.xl);
        run.V = Advance(run.V, run.dv, -run.xl);
        run.xl = 0;
    }
    if (!ClipRight(run)) return;
    uint32_t* p = span.dest + span.y * W;
    for (int32_t x = run.xl; x < run.xr; ++x) {
        p[x] = Texel(span.texture, run.U, run.V);
        run.U += run.du;
        run.V += run.dv;
    }
}

void SpanTextureGouraud(const Span& span) {
    int64_t n = 0;
    TexturedRun run{};
    if (!StartTexturedRun(span, n, run)) return;
    const uint32_t di = static_cast<uint32_t>((static_cast<int64_t>(span.right.i) - span.left.i) / n) & 0xFFFF;
    uint32_t I = static_cast<uint32_t>(span.left.i) & 0xFFFF;
    if (run.xl < 0) {
        run.U = Advance(run.U, run.du, -run.xl);
        run.V = Advance(run.V, run.dv, -run.xl);
        I = (I + di * static_cast<uint32_t>(-run.xl)) & 0xFFFF;
        run.xl = 0;
    }
    if (!ClipRight(run)) return;
    uint32_t* p = span.dest + span.y * W;
    for (int32_t x = run.xl; x < run.xr; ++x) {
        p[x] = Blend(Texel(span.texture, run.U, run.V), span.palette[I >> FIXED_SHIFT]);
        run.U += run.du;
        run.V += run.dv;
        I = (I + di) & 0xFFFF;
    }
}

void SpanTextureEnv(const Span& span) {
    int64_t n = 0;
    TexturedRun run{};
    if (!StartTexturedRun(span, n, run)) return;
    const int32_t deu = static_cast<int32_t>((static_cast<int64_t>(span.right.eu) - span.left.eu) / n);
    const int32_t dev = static_cast<int32_t>((static_cast<int64_t>(span.right.ev) - span.left.ev) / n);
    int32_t EU = span.left.eu, EV = span.left.ev;
    if (run.xl < 0) {
        run.U = Advance(run.U, run.du, -run.xl);
        run.V = Advance(run.V, run.dv, -run.xl);
        EU = Advance(EU, deu, -run.xl);
        EV = Advance(EV, dev, -run.xl);
        run.xl = 0;
    }
    if (!ClipRight(run)) return;
    uint32_t* p = span.dest + span.y * W;
    for (int32_t x = run.xl; x < run.xr; ++x) {
        p[x] = Blend(Texel(span.texture, run.U, run.V), Texel(span.environment, EU, EV));
        run.U += run.du;
        run.V += run.dv;
        EU += deu;
        EV += dev;
    }
}

}  // namespace engine3d
