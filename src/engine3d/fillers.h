// Edge buffers, edge scanners and span fillers: the two passes that turn a
// triangle into rows of pixels. Owns the twelve per-row edge buffers.
//
// Both passes take records, one shape for all of them: a scanner takes the
// edge's two end points (EdgePoint: position and the plain attribute values
// there) and records the attributes it carries; a filler takes one Span (the
// row, its two crossings in screen order with 8.8 attributes, the
// destination and what the pixels come from) and reads what it needs.
#pragma once

#include <array>
#include <cstdint>

#include "display/frame.h"

namespace engine3d {

constexpr int32_t EDGE_EMPTY = 256000;  // no edge has reached the row
constexpr int FIXED_SHIFT = 8;          // 8.8 fixed point
constexpr int EDGE_ROWS = 200;

using EdgeBuffer = std::array<int32_t, EDGE_ROWS>;
extern EdgeBuffer left_x, right_x;
extern EdgeBuffer left_i, right_i;
extern EdgeBuffer left_u, right_u;
extern EdgeBuffer left_v, right_v;
extern EdgeBuffer left_eu, right_eu;
extern EdgeBuffer left_ev, right_ev;

// Sets every row of left_x and right_x to EDGE_EMPTY.
void ClearEdges();

// 50% blend: floor(p/2) + floor(q/2) per channel (display/frame.h).
constexpr uint32_t Blend(uint32_t p, uint32_t q) { return display::HalfMix(p, q); }

// One end of an edge: screen position and the attribute values there, as
// plain values (intensity, texture u and v, environment-map u and v).
struct EdgePoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t i = 0;
    int32_t u = 0;
    int32_t v = 0;
    int32_t eu = 0;
    int32_t ev = 0;
};

// Edge scanners. Each records the edge's x and the attributes it carries:
// ScanEdge none, ScanEdgeGouraud i, ScanEdgeTexture u and v,
// ScanEdgeTextureGouraud u, v and i, ScanEdgeTextureEnv u, v, eu and ev.
void ScanEdge(const EdgePoint& p1, const EdgePoint& p2);
void ScanEdgeGouraud(const EdgePoint& p1, const EdgePoint& p2);
void ScanEdgeTexture(const EdgePoint& p1, const EdgePoint& p2);
void ScanEdgeTextureGouraud(const EdgePoint& p1, const EdgePoint& p2);
void ScanEdgeTextureEnv(const EdgePoint& p1, const EdgePoint& p2);

// Where an edge crosses a row: the whole column and the 8.8 attributes.
struct Crossing {
    int32_t x = 0;
    int32_t i = 0;
    int32_t u = 0;
    int32_t v = 0;
    int32_t eu = 0;
    int32_t ev = 0;
};

// One row to fill: y (0..199) of dest, from left to right (left.x <= right.x,
// whole columns). Textures are 256 texels wide and at least 256 rows.
struct Span {
    int32_t y = 0;
    Crossing left;
    Crossing right;
    uint32_t* dest = nullptr;                // RenderFrame
    uint32_t colour = 0;                     // SpanFlat
    const uint32_t* palette = nullptr;       // SpanGouraud, SpanTextureGouraud
    const uint32_t* texture = nullptr;       // the three textured fillers
    const uint32_t* environment = nullptr;   // SpanTextureEnv
};

// Span fillers: colour; palette[I]; texel; blend(texel, palette[I]);
// blend(texel, environment texel).
void SpanFlat(const Span& span);
void SpanGouraud(const Span& span);
void SpanTexture(const Span& span);
void SpanTextureGouraud(const Span& span);
void SpanTextureEnv(const Span& span);

}  // namespace engine3d
