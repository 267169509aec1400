// The object store: every 3D object of the show, its vertices (object-space
// and view-space copies) and faces, the per-object palettes and textures, and
// the per-frame draw list. Records are allocated one by one at start-up and
// kept until the program ends. Also owns the starfield and its generator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/refusal.h"
#include "images/picture.h"

namespace engine3d {

constexpr int MAX_OBJECTS = 20;
constexpr int MAX_VERTICES = 100000;
constexpr int MAX_FACES_PER_OBJECT = 50000;
constexpr int MAX_DRAW_FACES = 50000;
constexpr int MAX_VERTEX_INDEX = 65535;  // first_vertex and end_vertex are 16-bit
constexpr int NAME_CAPACITY = 50;        // 49 characters and the NUL
constexpr int STAR_COUNT = 300;

// Face types (SceneFace::type).
constexpr uint8_t FACE_OUTLINE = 0;
constexpr uint8_t FACE_FLAT = 1;
constexpr uint8_t FACE_GOURAUD = 2;
constexpr uint8_t FACE_ENVMAP = 3;
constexpr uint8_t FACE_TEXTURE = 4;
constexpr uint8_t FACE_TEXTURE_GOURAUD = 5;
constexpr uint8_t FACE_TEXTURE_ENV = 6;
constexpr uint8_t FACE_POINT = 10;

// One vertex; the object-space and the view-space copy share this layout.
struct SceneVertex {
    int32_t x = 0;   // model x / screen column
    int32_t y = 0;   // model y / screen row
    int32_t z = 0;   // model z / view depth (larger is farther)
    int32_t nx = 0;  // normal, scaled integer (rotated in view space)
    int32_t ny = 0;
    int32_t nz = 0;  // view space: negative faces the viewer
    uint8_t u = 0;   // texture coordinates 0..255
    uint8_t v = 0;
};

// One triangle; its corners are view-space records.
struct SceneFace {
    SceneVertex* a = nullptr;
    SceneVertex* b = nullptr;
    SceneVertex* c = nullptr;
    uint8_t type = 0;
    const uint32_t* shade = nullptr;    // palette (types 0, 1, 2, 5) or environment texture (type 6)
    const uint32_t* texture = nullptr;  // first texture (types 3..6)
};

struct SceneObject {
    char name[NAME_CAPACITY] = {};
    uint8_t mapped = 0;
    // The asc reader refuses more. Only the first num_faces are ever read,
    // so the table is left as it comes: zeroing 400 KB an object was most of
    // the meshes' share of start-up, and the pages it never uses are never
    // touched.
    std::array<SceneFace*, MAX_FACES_PER_OBJECT> faces;
    uint8_t face_type = 0;
    int32_t angle_x = 0;
    int32_t angle_y = 0;
    int32_t angle_z = 0;
    uint16_t first_vertex = 0;
    uint16_t end_vertex = 0;
    uint16_t num_faces = 0;
    uint8_t two_sided = 0;
};

// Objects by number. Creating a 21st object is refused.
extern std::array<SceneObject*, MAX_OBJECTS> objects;
extern int32_t object_count;

// Vertices by index. An index above MAX_VERTEX_INDEX is refused when created.
extern std::array<SceneVertex*, MAX_VERTICES> model_vertices;
extern std::array<SceneVertex*, MAX_VERTICES> view_vertices;
extern int32_t vertex_count;
extern int32_t face_count;

// Faces to draw this frame. TransformObject stops appending when it is full.
extern std::array<SceneFace*, MAX_DRAW_FACES> draw_list;
extern int32_t draw_count;

// Per object number: palette (256 entries), first and second texture, or null.
extern std::array<uint32_t*, MAX_OBJECTS> object_palette;
extern std::array<images::Picture*, MAX_OBJECTS> object_texture;
extern std::array<images::Picture*, MAX_OBJECTS> object_texture2;

// Progress lines of the loaders ("Reading object", "Generating:") go to
// standard output while this is true; the data check turns them off.
extern bool print_progress;

// Record creation, the one place for the ASC reader and the starfield. Each
// refuses, returning null (false) with refusal filled: when the store is full
// ("<who>: the store holds at most 20 objects" and the like, who being the
// caller's "Cannot read FILE" or "Cannot create \"NAME\"") or when memory
// is short ("Out of memory allocating object|vertex|face %d").
//
// CreateObject makes object number object_count with its name and face type
// (two_sided for type 0), first_vertex = end_vertex = vertex_count; the
// caller counts it.
SceneObject* CreateObject(std::string_view name, uint8_t type, const std::string& who, platform::Refusal& refusal);
// CreateVertex stores both copies of vertex vertex_count, equal to model,
// and counts it.
bool CreateVertex(const SceneVertex& model, const std::string& who, platform::Refusal& refusal);
// CreateFace appends face to object's faces; its running index over all
// objects is face_count + object.num_faces.
bool CreateFace(SceneObject& object, const SceneFace& face, const std::string& who, platform::Refusal& refusal);

// Appends the 300-star point object. Returns false with refusal filled when
// the store has no room for it.
[[nodiscard]] bool MakeStarfield(platform::Refusal& refusal);

// The star generator: state <- state*1103515245 + 12345, returns bits 16..30.
uint32_t StarRandom();

// Frees every record and empties the store; the star generator starts over.
// For tests; the show never frees the store.
void ResetStore();

}  // namespace engine3d
