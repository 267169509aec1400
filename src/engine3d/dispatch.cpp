// The rendering dispatch: for each face of the draw list, one switch on the
// face type works out the corners' values (EdgePoint); the type's row in
// FACE_KINDS names its scanner and its filler; the edge pass scans the three
// edges, then the row pass puts each row's two crossings in screen order
// and hands the span to the filler. Every row a face used is left empty for
// the next face.
//
// Outline faces (type 0) skip the buffers: each row's two crossings are
// worked out straight from the three edges, walked exactly as the edge
// scanner walks them, in the same edge order, so the first edge to reach a
// row still gives the first pixel blended. The buffers stay empty.
#include "engine3d/dispatch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "display/frame.h"
#include "engine3d/fillers.h"
#include "engine3d/store.h"

namespace engine3d {

namespace {

constexpr int32_t W = display::FRAME_WIDTH;
constexpr int32_t H = display::FRAME_HEIGHT;
constexpr uint32_t POINT_COLOUR = 0x000000FF;  // full blue
constexpr int32_t NORMAL_UV_CENTRE = 128;      // normal-derived u, v = n + 128

// Face colour of types 0 and 1: a and b count fully, c one third. The
// adjusted nz is written back, so faces sharing a vertex agree on it.
uint32_t FaceColour(SceneFace& face, bool both_sides) {
    for (SceneVertex* corner : {face.a, face.b, face.c}) {
        if (corner->nz > 0) corner->nz = both_sides ? -corner->nz : 0;
    }
    int32_t k = -face.a->nz + -face.b->nz + (-face.c->nz) / 3;
    if (k > 255) k = 255;
    return face.shade[k];
}

inline int32_t Intensity(const SceneVertex& v) { return std::max(0, -v.nz); }

// One edge of an outline face as the edge scanner walks it: rows first to
// last (already clipped to the screen), X (8.8) at row first, step dX.
struct OutlineEdge {
    int32_t first;
    int32_t last;
    uint32_t X;  // kept modulo 2^32, as the scanner's 32-bit sums are
    int32_t dX;
};

// The step ((x2 - x1) * 256) / (y2 - y1), dy > 0, truncated toward zero; in
// 32 bits where the operands fit, which gives the same quotient.
inline int32_t EdgeStep(int32_t x1, int32_t x2, int64_t dy) {
    const int64_t run = (static_cast<int64_t>(x2) - x1) * 256;
    if (run >= INT32_MIN && run <= INT32_MAX && dy <= INT32_MAX) {
        return static_cast<int32_t>(run) / static_cast<int32_t>(dy);
    }
    return static_cast<int32_t>(run / dy);
}

// False when the edge is horizontal or covers no screen row.
bool SetUpOutlineEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2, OutlineEdge& edge) {
    if (y1 == y2) return false;
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    edge.first = y1 + 1;
    edge.last = y2;
    if (edge.last < 0 || edge.first > H - 1) return false;
    edge.dX = EdgeStep(x1, x2, static_cast<int64_t>(y2) - y1);
    edge.X = static_cast<uint32_t>(x1) * 256u;
    if (edge.first < 0) {
        const int64_t skip = -static_cast<int64_t>(edge.first);
        edge.X += static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(edge.dX) * skip));
        edge.first = 0;
    }
    if (edge.last > H - 1) edge.last = H - 1;
    return true;
}

inline uint32_t OutlineXAt(const OutlineEdge& edge, int32_t r) {
    return edge.X + static_cast<uint32_t>(edge.dX) * static_cast<uint32_t>(r - edge.first);
}

inline void BlendOutlinePixel(uint32_t* row, int32_t x, uint32_t colour) {
    if (x > 0 && x < W - 1) row[x] = Blend(row[x], colour);
}

// Type 0: edges (a, b), (b, c), (a, c). Every row below the topmost corner
// down to the lowest is crossed by exactly two of them; the rows split into
// runs crossed by the same two, in which both are stepped together.
void DrawOutline(SceneFace& face, uint32_t* frame) {
    const uint32_t colour = FaceColour(face, true);
    const SceneVertex& a = *face.a;
    const SceneVertex& b = *face.b;
    const SceneVertex& c = *face.c;
    std::array<OutlineEdge, 3> edges{};
    const std::array<bool, 3> walked = {SetUpOutlineEdge(a.x, a.y, b.x, b.y, edges[0]),
                                        SetUpOutlineEdge(b.x, b.y, c.x, c.y, edges[1]),
                                        SetUpOutlineEdge(a.x, a.y, c.x, c.y, edges[2])};
    // With the corners' rows in order y0 <= y1 <= y2, rows y0 + 1 to y1 are
    // crossed by the two edges from y0's corner, rows y1 + 1 to y2 by the
    // two edges that end at y2's corner.
    int32_t y0 = a.y, y1 = b.y, y2 = c.y;
    if (y1 < y0) std::swap(y0, y1);
    if (y2 < y1) std::swap(y1, y2);
    if (y1 < y0) std::swap(y0, y1);
    const std::array<std::array<int64_t, 2>, 2> runs = {{{int64_t{y0} + 1, y1}, {int64_t{y1} + 1, y2}}};
    for (const auto& run : runs) {
        const int32_t lo = static_cast<int32_t>(std::max<int64_t>(run[0], 0));
        const int32_t hi = static_cast<int32_t>(std::min<int64_t>(run[1], H - 1) + 1);
        if (lo >= hi) continue;
        // The first edge to reach these rows fills the left entries, the
        // last the right ones.
        int first = -1, second = -1;
        for (int e = 0; e < 3; ++e) {
            if (!walked[e] || edges[e].first > lo || edges[e].last < lo) continue;
            if (first < 0) {
                first = e;
            } else {
                second = e;
            }
        }
        if (second < 0) continue;  // one crossing only: not drawn
        uint32_t X1 = OutlineXAt(edges[first], lo);
        uint32_t X2 = OutlineXAt(edges[second], lo);
        const uint32_t d1 = static_cast<uint32_t>(edges[first].dX);
        const uint32_t d2 = static_cast<uint32_t>(edges[second].dX);
        uint32_t* row = frame + lo * W;
        for (int32_t r = lo; r < hi; ++r, row += W, X1 += d1, X2 += d2) {
            const int32_t x1 = static_cast<int32_t>(X1) >> FIXED_SHIFT;
            const int32_t x2 = static_cast<int32_t>(X2) >> FIXED_SHIFT;
            // A crossing that reads as EDGE_EMPTY leaves the row with one.
            if (x1 == EDGE_EMPTY || x2 == EDGE_EMPTY) continue;
            BlendOutlinePixel(row, x1, colour);
            BlendOutlinePixel(row, x2, colour);
        }
    }
}

// How a filled face type is drawn: its scanner and its filler, and whether
// a row the first edge never reached is skipped before the right-side test.
struct FaceKind {
    void (*scan)(const EdgePoint&, const EdgePoint&);
    void (*fill)(const Span&);
    bool textured;
};

constexpr std::array<FaceKind, FACE_TEXTURE_ENV + 1> FACE_KINDS = {{
    {nullptr, nullptr, false},  // outline: drawn by DrawOutline
    {ScanEdge, SpanFlat, false},
    {ScanEdgeGouraud, SpanGouraud, false},
    {ScanEdgeTexture, SpanTexture, true},  // environment-mapped: u, v from the normals
    {ScanEdgeTexture, SpanTexture, true},
    {ScanEdgeTextureGouraud, SpanTextureGouraud, true},
    {ScanEdgeTextureEnv, SpanTextureEnv, true},
}};

inline Crossing LeftCrossing(int32_t r) {
    return {left_x[r], left_i[r], left_u[r], left_v[r], left_eu[r], left_ev[r]};
}
inline Crossing RightCrossing(int32_t r) {
    return {right_x[r], right_i[r], right_u[r], right_v[r], right_eu[r], right_ev[r]};
}

// A corner's values for every filled type at once: each scanner takes only
// the ones it carries. Normal-derived u, v are n + 128; the environment-
// mapped type takes them as its texture coordinates.
EdgePoint CornerPoint(const SceneVertex& c, bool uv_from_normal) {
    const int32_t nu = c.nx + NORMAL_UV_CENTRE;
    const int32_t nv = c.ny + NORMAL_UV_CENTRE;
    return {c.x, c.y, Intensity(c), uv_from_normal ? nu : c.u, uv_from_normal ? nv : c.v, nu, nv};
}

void DrawFace(SceneFace& face, uint32_t* frame) {
    const SceneVertex& a = *face.a;
    Span span;
    span.dest = frame;
    span.texture = face.texture;
    switch (face.type) {
        case FACE_OUTLINE:
            DrawOutline(face, frame);
            return;
        case FACE_POINT:
            // The transform keeps only points on the screen; checked again
            // here so a hand-made draw list cannot write outside the frame.
            if (a.x >= 0 && a.x < W && a.y >= 0 && a.y < H) frame[a.y * W + a.x] = POINT_COLOUR;
            return;
        case FACE_FLAT:
            span.colour = FaceColour(face, false);
            break;
        case FACE_GOURAUD:
        case FACE_TEXTURE_GOURAUD:
            span.palette = face.shade;
            break;
        case FACE_ENVMAP:
        case FACE_TEXTURE:
            break;
        case FACE_TEXTURE_ENV:
            span.environment = face.shade;
            break;
        default:
            return;  // types 7 to 9 draw nothing
    }
    const FaceKind& kind = FACE_KINDS[face.type];
    const bool uv_from_normal = face.type == FACE_ENVMAP;
    const std::array<EdgePoint, 3> p = {CornerPoint(a, uv_from_normal), CornerPoint(*face.b, uv_from_normal),
                                        CornerPoint(*face.c, uv_from_normal)};

    // Edges (a, b), (b, c) and the closing one between a and c. A scanner
    // walks an edge from its upper end whichever way it is given, so only the
    // order of the three edges counts: it decides which crossing of a row
    // lands in the left buffers.
    kind.scan(p[0], p[1]);
    kind.scan(p[1], p[2]);
    kind.scan(p[0], p[2]);

    const int32_t top = std::max(0, std::min({p[0].y, p[1].y, p[2].y}));
    const int32_t bottom = std::min(H - 1, std::max({p[0].y, p[1].y, p[2].y}));
    for (int32_t r = top; r <= bottom; ++r) {
        if (kind.textured && left_x[r] == EDGE_EMPTY) continue;
        if (right_x[r] != EDGE_EMPTY) {  // a row crossed by one edge only is not drawn
            span.y = r;
            span.left = LeftCrossing(r);
            span.right = RightCrossing(r);
            if (span.right.x < span.left.x) std::swap(span.left, span.right);
            kind.fill(span);
        }
        left_x[r] = EDGE_EMPTY;
        right_x[r] = EDGE_EMPTY;
    }
}

}  // namespace

void DrawFaces() {
    uint32_t* frame = display::RenderFrame;
    if (!frame) return;
    for (int32_t j = 0; j < draw_count; ++j) DrawFace(*draw_list[j], frame);
}

}  // namespace engine3d
