// The 3D Studio ASC reader: triangle meshes into the object store, with
// smooth vertex normals and the palette or textures their face type needs.
//
// The reader prints only its progress lines: a refusal comes back as a value
// with the exact text to print, and the caller decides what to do.
//
// Takes: "Named object:" blocks whose next line begins "Tri-mesh,", an
// optional "Mapped" line, "Vertex list:", "Vertex N: X: Y: Z: [U: V:]" lines,
// a "Face list" line and "Face N: A: B: C: AB: BC: CA:" lines. Other blocks
// (cameras, lights) and lines are skipped. Refuses, with a message naming the
// file and the limit: anything but a regular file of at most
// platform::MAX_ASC_BYTES, more than the store holds (objects,
// vertices, faces per object, vertex indices, name length), a corner outside
// its object's vertices, a coordinate outside +-COORD_LIMIT, a vertex or face
// line whose numbers cannot be read, a texture that is not 256 wide with at
// least 256 rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/refusal.h"

namespace engine3d {

constexpr int ASC_LINE_LIMIT = 254;  // longer lines continue as the next line
// Largest model coordinate magnitude: keeps the face-normal cross products
// (8 * 16383^2 < 2^31) and the transform within 32-bit arithmetic.
constexpr int COORD_LIMIT = 16383;

// Reads every triangle mesh of the file at path (relative to dir_fd when
// that is not -1) into the store. False when refused, with refusal filled;
// what was made before the refusal stays in the store.
[[nodiscard]] bool asc_read(const char* path, uint8_t type, const char* texture, uint8_t r, uint8_t g, uint8_t b,
                            const char* texture2, platform::Refusal& refusal, int dir_fd = -1);

// The same on text already in memory; path names it in messages.
[[nodiscard]] bool asc_read_text(const char* path, const char* data, size_t size, uint8_t type,
                                 const char* texture, uint8_t r, uint8_t g, uint8_t b, const char* texture2,
                                 platform::Refusal& refusal);

}  // namespace engine3d
