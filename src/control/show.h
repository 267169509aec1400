// The show, described once: the 18 files it reads and what each scene does
// with them (which object turns where, which background is copied when,
// which title slides along which path). Start-up, the timeline, the data
// check, the generators, the benchmarks and the tests all read these tables;
// nothing else names a show file or places a scene.
//
// Positions are the music's order-list positions. Objects and the warp sit
// at absolute positions; backgrounds, titles and the end are placed relative
// to the position at which the timeline starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine3d/store.h"

namespace control {

// ---------------------------------------------------------------- files

inline constexpr const char* MODULE_FILE = "ilmero.s3m";

// A mesh file and the arguments start-up reads it with: outlines (rendering
// type 0), no textures, the face colour the reader shades them from.
struct MeshColour {
    uint8_t red, green, blue;
};
struct MeshFile {
    const char* name;
    MeshColour colour;
};
inline constexpr uint8_t MESH_FACE_TYPE = engine3d::FACE_OUTLINE;
inline constexpr const char* MESH_TEXTURE = "";  // none, for both texture arguments

inline constexpr MeshColour MOSS_GREEN{30, 50, 30};
inline constexpr MeshColour BRICK_RED{50, 30, 30};
inline constexpr MeshColour DEEP_BLUE{20, 20, 70};
inline constexpr MeshColour NIGHT_BLUE{10, 10, 70};

// Objects 0 to 3 of the store, in this order; the starfield follows.
inline constexpr std::array<MeshFile, 4> MESH_FILES = {{
    {"poksi.asc", MOSS_GREEN},   // a cube with a raised plate on each side
    {"torus.asc", BRICK_RED},    // a torus
    {"sphere.asc", DEEP_BLUE},   // a sphere
    {"poksi2.asc", NIGHT_BLUE},  // a square bar twisted a quarter turn
}};
inline constexpr int32_t STARFIELD_OBJECT = 4;
static_assert(STARFIELD_OBJECT == static_cast<int32_t>(MESH_FILES.size()));

// Backgrounds 1 to 8 at index 0 to 7, each 320x200.
inline constexpr int BACKGROUND_COUNT = 8;
inline constexpr std::array<const char*, BACKGROUND_COUNT> BACKGROUND_FILES = {
    "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg", "7.jpg", "8.jpg",
};

// Overlays (titles) 1 to 5 at index 0 to 4.
inline constexpr int OVERLAY_COUNT = 5;
inline constexpr std::array<const char*, OVERLAY_COUNT> OVERLAY_FILES = {
    "koodi.pcx",  // code credit
    "musa.pcx",   // music credit
    "mika.pcx",   // title of the cube scene
    "miksi.pcx",  // title of the torus scene
    "missa.pcx",  // title of the sphere scene
};

// All of them, in the order start-up reads them.
inline constexpr int SHOW_FILE_COUNT = 1 + static_cast<int>(MESH_FILES.size()) + BACKGROUND_COUNT + OVERLAY_COUNT;
constexpr std::array<const char*, SHOW_FILE_COUNT> ShowFilesInOrder() {
    std::array<const char*, SHOW_FILE_COUNT> files{};
    std::size_t at = 0;
    files[at++] = MODULE_FILE;
    for (const MeshFile& mesh : MESH_FILES) files[at++] = mesh.name;
    for (const char* name : BACKGROUND_FILES) files[at++] = name;
    for (const char* name : OVERLAY_FILES) files[at++] = name;
    return files;
}
inline constexpr std::array<const char*, SHOW_FILE_COUNT> SHOW_FILES = ShowFilesInOrder();
static_assert(SHOW_FILE_COUNT == 18);

// ---------------------------------------------------------------- scenes

// The frame loop ends once the position reaches START + END_OFFSET; the
// final picture (background 8) stays until START + FINAL_OFFSET.
inline constexpr uint32_t END_OFFSET = 28;
inline constexpr uint32_t FINAL_OFFSET = 29;
inline constexpr int FINAL_BACKGROUND = 7;
// A module needs this many orders for the show to reach its end.
inline constexpr uint32_t ORDERS_NEEDED = FINAL_OFFSET + 1;

// 3D windows, at absolute positions.
struct ObjectWindow {
    uint32_t first, last;  // positions, inclusive
    int32_t object;        // object number in the store
    int32_t tx, ty, tz;    // translation
};
inline constexpr std::array<ObjectWindow, 5> OBJECT_WINDOWS = {{
    {4, 7, 0, 0, 0, 50},                 // "poksi.asc"
    {8, 11, 1, -70, 50, 50},             // "torus.asc"
    {12, 15, 2, -60, 35, -50},           // "sphere.asc"
    {16, 23, STARFIELD_OBJECT, 0, 0, 50},  // the starfield
    {24, 27, 3, 50, 50, 50},             // "poksi2.asc"
}};

// The window in which an object turns (every object has exactly one).
constexpr const ObjectWindow* WindowOfObject(int32_t object) {
    for (const ObjectWindow& window : OBJECT_WINDOWS) {
        if (window.object == object) return &window;
    }
    return nullptr;
}

// Background switches, at positions relative to the start: while the
// position is START + offset and the row is below row_limit, the background
// is copied into BackFrame every frame. Each switch begins a scene, named
// here for the chapters of a captured video; the final picture, at
// END_OFFSET, is the last scene.
struct BackgroundSwitch {
    uint32_t offset;
    uint32_t row_limit;
    int32_t background;  // index 0 to 7 (background 1 to 8)
    const char* scene;
};
inline constexpr std::array<BackgroundSwitch, 7> BACKGROUND_SWITCHES = {{
    {0, 15, 0, "Opening"},
    {4, 14, 1, "The cube"},
    {8, 14, 2, "The torus"},
    {12, 14, 3, "The sphere"},
    {16, 14, 4, "The starfield"},
    {20, 14, 5, "The city"},
    {24, 14, 6, "The twisted bar"},
}};
inline constexpr const char* FINAL_SCENE = "The final picture";

// The show's still (a video's cover): the frame at this tick of the 70 Hz
// clock from the show's start, the city rippling under the stars.
inline constexpr uint32_t POSTER_TICK = 11800;

// One coordinate of an overlay's path: offset + trunc(amplitude * f(deg)),
// f being cos for x and sin for y, deg = T / 7 (unsigned integer division)
// when divide_by_7, else scale * T in double precision.
struct OverlayPath {
    int32_t offset;
    double amplitude;
    bool divide_by_7;
    double scale;
};

// The path never leaves offset - amplitude .. offset + amplitude.
constexpr int32_t PathLeast(const OverlayPath& path) { return path.offset - static_cast<int32_t>(path.amplitude); }
constexpr int32_t PathMost(const OverlayPath& path) { return path.offset + static_cast<int32_t>(path.amplitude); }

// Overlay windows, at positions relative to the start. The first window has
// no lower end: it holds every position below START + 2.
struct OverlayWindow {
    bool from_below;      // true: every position below START + last + 1
    uint32_t first, last;  // offsets, inclusive
    int32_t overlay;       // index 0 to 4 (overlay 1 to 5)
    OverlayPath x, y;
};
inline constexpr std::array<OverlayWindow, 5> OVERLAY_WINDOWS = {{
    {true, 0, 1, 0, {15, 10.0, true, 0.0}, {130, 8.0, false, 1.0}},      // "koodi.pcx"
    {false, 2, 3, 1, {165, 10.0, true, 0.0}, {80, 8.0, false, 1.0}},     // "musa.pcx"
    {false, 4, 7, 2, {10, 5.0, false, 1.2}, {19, 18.0, false, 0.8}},     // "mika.pcx"
    {false, 8, 11, 3, {170, 12.0, false, 0.2}, {135, 4.0, false, 1.1}},  // "miksi.pcx"
    {false, 12, 15, 4, {180, 12.0, false, 0.2}, {155, 4.0, false, 1.1}}, // "missa.pcx"
}};

// The window in which an overlay slides (every overlay has exactly one).
constexpr const OverlayWindow* WindowOfOverlay(int32_t overlay) {
    for (const OverlayWindow& window : OVERLAY_WINDOWS) {
        if (window.overlay == overlay) return &window;
    }
    return nullptr;
}

// The warp stretch, at absolute positions, and its arguments.
inline constexpr uint32_t WARP_FIRST = 16;
inline constexpr uint32_t WARP_LAST = 23;
inline constexpr float WARP_AMPLITUDE = 5.0f;
inline constexpr float WARP_FACTOR = 3.0f;

}  // namespace control
