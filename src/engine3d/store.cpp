// The object store's tables and counters, and the procedural starfield.
#include "engine3d/store.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace engine3d {

// Allocates scene records on the heap and files them in fixed tables indexed by number, with
// running counts as the next free slot. Each creator checks for room, allocates, then stores the
// pointer, and reports failure through refusal. An object is built in order: CreateObject claims
// the slot, its vertices follow, then the faces that point at those vertices, and the caller
// raises the object and face counts last. ResetStore frees by slot instead of by object count, so
// it also reaches an object that was begun but not counted.
std::array<SceneObject*, MAX_OBJECTS> objects{};
int32_t object_count = 0;
std::array<SceneVertex*, MAX_VERTICES> model_vertices{};
std::array<SceneVertex*, MAX_VERTICES> view_vertices{};
int32_t vertex_count = 0;
int32_t face_count = 0;
std::array<SceneFace*, MAX_DRAW_FACES> draw_list{};
int32_t draw_count = 0;
std::array<uint32_t*, MAX_OBJECTS> object_palette{};
std::array<images::Picture*, MAX_OBJECTS> object_texture{};
std::array<images::Picture*, MAX_OBJECTS> object_texture2{};

namespace {

uint32_t star_state = 1;  // never reseeded during a run
int32_t vertices_made = 0;  // one past the highest vertex index ever stored, for ResetStore

constexpr int STAR_RANGE = 980;  // coordinates -490..489
constexpr int STAR_OFFSET = 490;

}  // namespace

uint32_t StarRandom() {
    // Unsigned arithmetic wraps modulo 2^32. From state 1 the new state is 1103527590 and the
    // result 16838; MakeStarfield turns that into 16838 % 980 - 490 = -312, the first star's x.
    star_state = star_state * 1103515245u + 12345u;
    return (star_state >> 16) & 0x7FFF;
}

bool print_progress = true;

namespace {

// Returns false in every case, so bool creators can return the call directly.
bool Refuse(platform::Refusal& refusal, const std::string& text) {
    refusal = platform::Refusal{text, platform::Stream::Out, 1};
    return false;
}

bool OutOfMemory(platform::Refusal& refusal, const char* what, int32_t number) {
    char text[80];
    std::snprintf(text, sizeof text, "Out of memory allocating %s %d\n", what, number);
    return Refuse(refusal, text);
}

}  // namespace

// The slot stays number object_count until the caller raises that count; a second call before then
// would overwrite the pointer.
SceneObject* CreateObject(std::string_view name, uint8_t type, const std::string& who, platform::Refusal& refusal) {
    const int32_t number = object_count;
    if (number >= MAX_OBJECTS) {
        Refuse(refusal, who + ": the store holds at most " + std::to_string(MAX_OBJECTS) + " objects\n");
        return nullptr;
    }
    const size_t length = name.size();
    if (length > NAME_CAPACITY - 1) {
        Refuse(refusal, who + ": object names hold at most " + std::to_string(NAME_CAPACITY - 1) + " characters\n");
        return nullptr;
    }
    SceneObject* object = new (std::nothrow) SceneObject;
    if (!object) {
        OutOfMemory(refusal, "object", number);
        return nullptr;
    }
    objects[number] = object;
    // A string_view need not end in NUL, so the bytes are copied by length and the terminator is
    // added by hand.
    std::memcpy(object->name, name.data(), length);
    object->name[length] = '\0';
    // The cast loses nothing, because CreateVertex stops vertex_count at 65535.
    object->first_vertex = static_cast<uint16_t>(vertex_count);
    object->end_vertex = static_cast<uint16_t>(vertex_count);
    object->face_type = type;
    object->two_sided = type == FACE_OUTLINE ? 1 : 0;
    return object;
}

bool CreateVertex(const SceneVertex& model, const std::string& who, platform::Refusal& refusal) {
    if (vertex_count >= MAX_VERTICES) {
        return Refuse(refusal, who + ": the store holds at most " + std::to_string(MAX_VERTICES) + " vertices\n");
    }
    // This limit is met before MAX_VERTICES. The last index handed out is 65534, which lets an
    // end_vertex of one past it still fit 16 bits.
    if (vertex_count >= MAX_VERTEX_INDEX) {
        return Refuse(refusal, who + ": vertex indices end at " + std::to_string(MAX_VERTEX_INDEX) + "\n");
    }
    SceneVertex* object_space = new (std::nothrow) SceneVertex(model);
    SceneVertex* view_space = object_space ? new (std::nothrow) SceneVertex(model) : nullptr;
    // Covers failure of either allocation; deleting a null object_space does nothing.
    if (!view_space) {
        delete object_space;
        return OutOfMemory(refusal, "vertex", vertex_count);
    }
    model_vertices[vertex_count] = object_space;
    view_vertices[vertex_count] = view_space;
    ++vertex_count;
    if (vertex_count > vertices_made) vertices_made = vertex_count;
    return true;
}

bool CreateFace(SceneObject& object, const SceneFace& face, const std::string& who, platform::Refusal& refusal) {
    if (object.num_faces >= MAX_FACES_PER_OBJECT) {
        return Refuse(refusal, who + ": an object holds at most " + std::to_string(MAX_FACES_PER_OBJECT) + " faces\n");
    }
    SceneFace* record = new (std::nothrow) SceneFace(face);
    // face_count excludes the object being built, so adding num_faces gives the running number.
    if (!record) return OutOfMemory(refusal, "face", face_count + object.num_faces);
    object.faces[object.num_faces++] = record;
    return true;
}

bool MakeStarfield(platform::Refusal& refusal) {
    const char* name = "Starfield";
    const std::string who = std::string("Cannot create \"") + name + "\"";
    // The whole object must fit before anything is made or printed.
    if (object_count >= MAX_OBJECTS) {
        return Refuse(refusal, who + ": the store holds at most " + std::to_string(MAX_OBJECTS) + " objects\n");
    }
    // With 300 stars, a vertex_count of 65235 still fits and 65236 is refused.
    if (vertex_count + STAR_COUNT > MAX_VERTEX_INDEX) {
        return Refuse(refusal, who + ": vertex indices end at " + std::to_string(MAX_VERTEX_INDEX) + "\n");
    }
    SceneObject* object = CreateObject(name, FACE_POINT, who, refusal);
    if (!object) return false;
    object->two_sided = 1;
    if (print_progress) std::printf("Generating: \"%s\"\n", object->name);

    for (int star = 0; star < STAR_COUNT; ++star) {
        // Three separate statements fix the order of the draws as x, y, z; another order would
        // give a different sky from the same state.
        const int32_t x = static_cast<int32_t>(StarRandom() % STAR_RANGE) - STAR_OFFSET;
        const int32_t y = static_cast<int32_t>(StarRandom() % STAR_RANGE) - STAR_OFFSET;
        const int32_t z = static_cast<int32_t>(StarRandom() % STAR_RANGE) - STAR_OFFSET;
        if (!CreateVertex(SceneVertex{x, y, z, 0, 0, 0, 0, 0}, who, refusal)) return false;
    }
    object->end_vertex = static_cast<uint16_t>(vertex_count);

    // A point is a face whose three corners are the same vertex.
    for (int k = 0; k < STAR_COUNT; ++k) {
        // Faces take the view-space records, so the vertices must exist before this loop.
        SceneVertex* star = view_vertices[object->first_vertex + k];
        if (!CreateFace(*object, SceneFace{star, star, star, object->face_type, nullptr, nullptr}, who, refusal)) {
            return false;
        }
    }
    // Added after the last CreateFace, which would otherwise count this object's faces twice in
    // its running number.
    face_count += object->num_faces;
    ++object_count;
    return true;
}

void ResetStore() {
    for (int n = 0; n < MAX_OBJECTS; ++n) {
        if (objects[n]) {
            // Faces go before the object, since the object holds the only list that owns them.
            for (int k = 0; k < objects[n]->num_faces; ++k) delete objects[n]->faces[k];
            delete objects[n];
        }
        delete[] object_palette[n];
        images::FreePicture(object_texture[n]);
        images::FreePicture(object_texture2[n]);
    }
    for (int i = 0; i < vertices_made; ++i) {
        delete model_vertices[i];
        delete view_vertices[i];
        model_vertices[i] = view_vertices[i] = nullptr;
    }
    vertices_made = 0;
    objects.fill(nullptr);
    // The draw list owns nothing; its entries are dropped, not deleted.
    draw_list.fill(nullptr);
    object_palette.fill(nullptr);
    object_texture.fill(nullptr);
    object_texture2.fill(nullptr);
    object_count = vertex_count = face_count = draw_count = 0;
    // Back to the initial state, so the next starfield repeats the first one.
    star_state = 1;
}

}  // namespace engine3d
