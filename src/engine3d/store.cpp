// The object store's tables and counters, and the procedural starfield.
#include "engine3d/store.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/quit.h"

namespace engine3d {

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

constexpr int STAR_RANGE = 980;  // coordinates -490..489
constexpr int STAR_OFFSET = 490;

}  // namespace

uint32_t StarRandom() {
    star_state = star_state * 1103515245u + 12345u;
    return (star_state >> 16) & 0x7FFF;
}

void MakeStarfield() {
    const char* name = "Starfield";
    const int32_t number = object_count;
    if (number >= MAX_OBJECTS) {
        std::printf("Cannot create \"%s\": the store holds at most %d objects\n", name, MAX_OBJECTS);
        platform::Quit(1);
    }
    if (vertex_count + STAR_COUNT > MAX_VERTEX_INDEX) {
        std::printf("Cannot create \"%s\": vertex indices end at %d\n", name, MAX_VERTEX_INDEX);
        platform::Quit(1);
    }
    SceneObject* object = new (std::nothrow) SceneObject;
    if (!object) {
        std::printf("Out of memory allocating object %d\n", number);
        platform::Quit(1);
    }
    objects[number] = object;
    object->first_vertex = static_cast<uint16_t>(vertex_count);
    std::strcpy(object->name, name);
    std::printf("Generating: \"%s\"\n", object->name);

    for (int star = 0; star < STAR_COUNT; ++star) {
        SceneVertex* model = new (std::nothrow) SceneVertex;
        SceneVertex* view = model ? new (std::nothrow) SceneVertex : nullptr;
        if (!view) {
            std::printf("Out of memory allocating vertex %d\n", vertex_count);
            platform::Quit(1);
        }
        model_vertices[vertex_count] = model;
        view_vertices[vertex_count] = view;
        const int32_t x = static_cast<int32_t>(StarRandom() % STAR_RANGE) - STAR_OFFSET;
        const int32_t y = static_cast<int32_t>(StarRandom() % STAR_RANGE) - STAR_OFFSET;
        const int32_t z = static_cast<int32_t>(StarRandom() % STAR_RANGE) - STAR_OFFSET;
        *model = SceneVertex{x, y, z, 0, 0, 0, 0, 0};
        *view = *model;
        ++vertex_count;
    }
    object->end_vertex = static_cast<uint16_t>(vertex_count);
    object->face_type = FACE_POINT;
    object->two_sided = 1;

    for (int k = 0; k < STAR_COUNT; ++k) {
        SceneFace* face = new (std::nothrow) SceneFace;
        if (!face) {
            std::printf("Out of memory allocating face %d\n", face_count + k);
            platform::Quit(1);
        }
        SceneVertex* star = view_vertices[object->first_vertex + k];
        *face = SceneFace{star, star, star, object->face_type, nullptr, nullptr};
        object->faces[k] = face;
    }
    object->num_faces = STAR_COUNT;
    face_count += STAR_COUNT;
    ++object_count;
}

void ResetStore() {
    for (int n = 0; n < MAX_OBJECTS; ++n) {
        if (objects[n]) {
            for (int k = 0; k < objects[n]->num_faces; ++k) delete objects[n]->faces[k];
            delete objects[n];
        }
        delete[] object_palette[n];
        images::FreePicture(object_texture[n]);
        images::FreePicture(object_texture2[n]);
    }
    for (int i = 0; i < MAX_VERTICES; ++i) {
        delete model_vertices[i];
        delete view_vertices[i];
    }
    objects.fill(nullptr);
    model_vertices.fill(nullptr);
    view_vertices.fill(nullptr);
    draw_list.fill(nullptr);
    object_palette.fill(nullptr);
    object_texture.fill(nullptr);
    object_texture2.fill(nullptr);
    object_count = vertex_count = face_count = draw_count = 0;
    star_state = 1;
}

}  // namespace engine3d
