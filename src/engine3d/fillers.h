// Edge buffers, edge scanners and span fillers: the two passes that turn a
// triangle into rows of pixels. Owns the twelve per-row edge buffers.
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

// Edge scanners: end points, then each attribute's value at the two ends.
void ScanEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ScanEdgeGouraud(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t i1, int32_t i2);
void ScanEdgeTexture(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t u1, int32_t u2, int32_t v1,
                     int32_t v2);
void ScanEdgeTextureGouraud(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t u1, int32_t u2, int32_t v1,
                            int32_t v2, int32_t i1, int32_t i2);
void ScanEdgeTextureEnv(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t u1, int32_t u2, int32_t v1,
                        int32_t v2, int32_t eu1, int32_t eu2, int32_t ev1, int32_t ev2);

// Span fillers: one row y of dest between whole columns xl <= xr; attribute
// values 8.8. Textures are 256 texels wide and at least 256 rows.
void SpanFlat(int32_t xl, int32_t xr, int32_t y, uint32_t* dest, uint32_t colour);
void SpanGouraud(int32_t xl, int32_t il, int32_t xr, int32_t ir, int32_t y, uint32_t* dest,
                 const uint32_t* palette);
void SpanTexture(int32_t xl, int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, int32_t y,
                 const uint32_t* texture, uint32_t* dest);
void SpanTextureGouraud(int32_t xl, int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, int32_t y,
                        const uint32_t* texture, uint32_t* dest, int32_t il, int32_t ir, const uint32_t* palette);
void SpanTextureEnv(int32_t xl, int32_t ul, int32_t vl, int32_t xr, int32_t ur, int32_t vr, int32_t y,
                    const uint32_t* texture, uint32_t* dest, int32_t eul, int32_t evl, int32_t eur, int32_t evr,
                    const uint32_t* environment);

}  // namespace engine3d
