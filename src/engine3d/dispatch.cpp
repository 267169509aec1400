// The rendering dispatch: for each face of the draw list, the edge pass by
// face type, then the row pass that puts each row's two crossings in screen
// order and calls the type's span filler. Every row a face used is left
// empty for the next face.
#include "engine3d/dispatch.h"

#include <algorithm>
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

void SwapRow(int32_t r) {
    std::swap(left_x[r], right_x[r]);
    std::swap(left_i[r], right_i[r]);
    std::swap(left_u[r], right_u[r]);
    std::swap(left_v[r], right_v[r]);
    std::swap(left_eu[r], right_eu[r]);
    std::swap(left_ev[r], right_ev[r]);
}

void DrawFace(SceneFace& face, uint32_t* frame) {
    SceneVertex& a = *face.a;
    SceneVertex& b = *face.b;
    SceneVertex& c = *face.c;
    const uint8_t type = face.type;
    uint32_t colour = 0;

    switch (type) {
        case FACE_OUTLINE:
        case FACE_FLAT:
            colour = FaceColour(face, type == FACE_OUTLINE);
            ScanEdge(a.x, a.y, b.x, b.y);
            ScanEdge(b.x, b.y, c.x, c.y);
            ScanEdge(a.x, a.y, c.x, c.y);
            break;
        case FACE_GOURAUD:
            ScanEdgeGouraud(a.x, a.y, b.x, b.y, Intensity(a), Intensity(b));
            ScanEdgeGouraud(b.x, b.y, c.x, c.y, Intensity(b), Intensity(c));
            ScanEdgeGouraud(a.x, a.y, c.x, c.y, Intensity(a), Intensity(c));
            break;
        case FACE_ENVMAP: {
            auto eu = [](const SceneVertex& v) { return v.nx + NORMAL_UV_CENTRE; };
            auto ev = [](const SceneVertex& v) { return v.ny + NORMAL_UV_CENTRE; };
            ScanEdgeTexture(a.x, a.y, b.x, b.y, eu(a), eu(b), ev(a), ev(b));
            ScanEdgeTexture(b.x, b.y, c.x, c.y, eu(b), eu(c), ev(b), ev(c));
            ScanEdgeTexture(c.x, c.y, a.x, a.y, eu(c), eu(a), ev(c), ev(a));
            break;
        }
        case FACE_TEXTURE:
            ScanEdgeTexture(a.x, a.y, b.x, b.y, a.u, b.u, a.v, b.v);
            ScanEdgeTexture(b.x, b.y, c.x, c.y, b.u, c.u, b.v, c.v);
            ScanEdgeTexture(c.x, c.y, a.x, a.y, c.u, a.u, c.v, a.v);
            break;
        case FACE_TEXTURE_GOURAUD:
            ScanEdgeTextureGouraud(a.x, a.y, b.x, b.y, a.u, b.u, a.v, b.v, Intensity(a), Intensity(b));
            ScanEdgeTextureGouraud(b.x, b.y, c.x, c.y, b.u, c.u, b.v, c.v, Intensity(b), Intensity(c));
            ScanEdgeTextureGouraud(c.x, c.y, a.x, a.y, c.u, a.u, c.v, a.v, Intensity(c), Intensity(a));
            break;
        case FACE_TEXTURE_ENV: {
            auto eu = [](const SceneVertex& v) { return v.nx + NORMAL_UV_CENTRE; };
            auto ev = [](const SceneVertex& v) { return v.ny + NORMAL_UV_CENTRE; };
            ScanEdgeTextureEnv(a.x, a.y, b.x, b.y, a.u, b.u, a.v, b.v, eu(a), eu(b), ev(a), ev(b));
            ScanEdgeTextureEnv(b.x, b.y, c.x, c.y, b.u, c.u, b.v, c.v, eu(b), eu(c), ev(b), ev(c));
            ScanEdgeTextureEnv(c.x, c.y, a.x, a.y, c.u, a.u, c.v, a.v, eu(c), eu(a), ev(c), ev(a));
            break;
        }
        case FACE_POINT:
            // The transform keeps only points on the screen; checked again
            // here so a hand-made draw list cannot write outside the frame.
            if (a.x >= 0 && a.x < W && a.y >= 0 && a.y < H) frame[a.y * W + a.x] = POINT_COLOUR;
            return;
        default:
            return;  // types 7 to 9 draw nothing
    }

    const int32_t top = std::max(0, std::min({a.y, b.y, c.y}));
    const int32_t bottom = std::min(H - 1, std::max({a.y, b.y, c.y}));
    const bool textured = type >= FACE_ENVMAP;
    for (int32_t r = top; r <= bottom; ++r) {
        if (textured && left_x[r] == EDGE_EMPTY) continue;
        if (right_x[r] == EDGE_EMPTY) {
            left_x[r] = EDGE_EMPTY;  // crossed by one edge only: not drawn
            continue;
        }
        if (type == FACE_OUTLINE) {
            uint32_t* row = frame + r * W;
            for (int32_t x : {left_x[r], right_x[r]}) {
                if (x > 0 && x < W - 1) row[x] = Blend(row[x], colour);
            }
        } else {
            if (right_x[r] < left_x[r]) SwapRow(r);
            switch (type) {
                case FACE_FLAT:
                    SpanFlat(left_x[r], right_x[r], r, frame, colour);
                    break;
                case FACE_GOURAUD:
                    SpanGouraud(left_x[r], left_i[r], right_x[r], right_i[r], r, frame, face.shade);
                    break;
                case FACE_ENVMAP:
                case FACE_TEXTURE:
                    SpanTexture(left_x[r], left_u[r], left_v[r], right_x[r], right_u[r], right_v[r], r, face.texture,
                                frame);
                    break;
                case FACE_TEXTURE_GOURAUD:
                    SpanTextureGouraud(left_x[r], left_u[r], left_v[r], right_x[r], right_u[r], right_v[r], r,
                                       face.texture, frame, left_i[r], right_i[r], face.shade);
                    break;
                case FACE_TEXTURE_ENV:
                    SpanTextureEnv(left_x[r], left_u[r], left_v[r], right_x[r], right_u[r], right_v[r], r,
                                   face.texture, frame, left_eu[r], left_ev[r], right_eu[r], right_ev[r], face.shade);
                    break;
                default:
                    break;
            }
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
