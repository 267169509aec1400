// 3D engine speed on the shipped meshes: TransformObject per vertex,
// DrawFaces per face for every face type, and a whole frame of each object
// scene (transform, clear, draw), next to the other per-frame work of the
// show measured in the same run: a 64,000-pixel copy, a 50% frame blend
// (two a frame) and the warp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/quit.h"
#include "control/show.h"
#include "display/frame.h"
#include "effects/overlay.h"
#include "effects/warp.h"
#include "engine3d/asc.h"
#include "engine3d/dispatch.h"
#include "engine3d/fillers.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "engine3d/transform.h"
#include "lib/pcx_writer.h"

namespace {

using namespace engine3d;

const std::string kData = std::string(AFTERIMAGE_SOURCE_DIR) + "/data/";

// Loads the four shipped meshes with the given face type, then the starfield.
void LoadShow(uint8_t type) {
    static std::string texture;
    if (texture.empty()) {
        texture = (std::filesystem::temp_directory_path() / "bench-engine3d-texture.pcx").string();
        std::vector<uint32_t> pixels(256 * 256);
        for (int i = 0; i < 256 * 256; ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFF;
        tools::WriteBytes(texture, tools::PcxEncode24(256, 256, pixels));
    }
    platform::SetQuitThrows(true);
    ResetStore();
    MakeTables();
    ClearEdges();
    if (!display::RenderFrame) display::AllocFrame32(display::RenderFrame);
    // The reader's progress lines would interleave with the results.
    print_progress = false;
    platform::Refusal refusal;
    // The show's meshes, all in one colour so that every face type compares alike.
    const control::MeshColour colour = control::MESH_FILES[0].colour;
    for (const control::MeshFile& mesh : control::MESH_FILES) {
        if (!asc_read((kData + mesh.name).c_str(), type, texture.c_str(), colour.red, colour.green, colour.blue,
                      texture.c_str(), refusal)) {
            std::fprintf(stderr, "%s", refusal.text.c_str());
        }
    }
    if (!MakeStarfield(refusal)) std::fprintf(stderr, "%s", refusal.text.c_str());
}

void Angles(int frame, int& rx, int& ry, int& rz) {
    rx = (frame * 3) % 360;
    ry = (frame * 3) % 360;
    rz = (frame * 2) % 360;
}

void BM_TransformObject(benchmark::State& state) {
    LoadShow(0);
    const int n = static_cast<int>(state.range(0));
    int frame = 0;
    for (auto _ : state) {
        int rx, ry, rz;
        Angles(++frame, rx, ry, rz);
        draw_count = 0;
        SetMatrix(rx, ry, rz, 0, 0, 50);
        TransformObject(n);
        benchmark::DoNotOptimize(draw_count);
    }
    const int vertices = objects[n]->end_vertex - objects[n]->first_vertex;
    state.SetItemsProcessed(state.iterations() * vertices);  // per vertex
    state.SetLabel(std::string(objects[n]->name) + " " + std::to_string(vertices) + " vertices");
}
BENCHMARK(BM_TransformObject)->DenseRange(0, 4);

// DrawFaces per face: object 2 (the sphere) at a fixed angle, each face type.
void BM_DrawFaces(benchmark::State& state) {
    const uint8_t type = static_cast<uint8_t>(state.range(0));
    LoadShow(type);
    draw_count = 0;
    SetMatrix(20, 35, 10, 0, 0, 50);
    TransformObject(2);
    display::ClearFrame32(display::RenderFrame);
    for (auto _ : state) {
        DrawFaces();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * draw_count);  // per face drawn
    state.SetLabel("type " + std::to_string(type) + ", " + std::to_string(draw_count) + " faces");
}
BENCHMARK(BM_DrawFaces)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6);

void BM_DrawStarfield(benchmark::State& state) {
    LoadShow(0);
    draw_count = 0;
    SetMatrix(30, 60, 10, 0, 0, 50);
    TransformObject(4);
    for (auto _ : state) {
        DrawFaces();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * draw_count);
    state.SetLabel("type 10, " + std::to_string(draw_count) + " points");
}
BENCHMARK(BM_DrawStarfield);

// A whole frame of the engine's part in one object scene, as the show does it.
void BM_SceneFrame(benchmark::State& state) {
    LoadShow(0);
    const control::ObjectWindow& scene = control::OBJECT_WINDOWS[state.range(0)];
    int frame = 0;
    for (auto _ : state) {
        int rx, ry, rz;
        Angles(++frame, rx, ry, rz);
        draw_count = 0;
        SetMatrix(rx, ry, rz, scene.tx, scene.ty, scene.tz);
        TransformObject(scene.object);
        display::ClearFrame32(display::RenderFrame);
        DrawFaces();
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(objects[scene.object]->name));
}
BENCHMARK(BM_SceneFrame)->DenseRange(0, 4);

// References: the plain whole-frame passes every frame of the show makes.
void BM_ReferenceFrameCopy(benchmark::State& state) {
    std::vector<uint32_t> a(display::FRAME_PIXELS, 0x123456), b(display::FRAME_PIXELS);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), display::FRAME_BYTES);
        benchmark::DoNotOptimize(b.data());  // else the copy into an unread vector may be dropped
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceFrameCopy);

void BM_ReferenceMixHalf32(benchmark::State& state) {
    std::vector<uint32_t> a(display::FRAME_PIXELS + 4, 0x123456), b(display::FRAME_PIXELS + 4, 0x654321),
        c(display::FRAME_PIXELS + 4);
    for (auto _ : state) {
        effects::MixHalf32(a.data(), b.data(), c.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceMixHalf32);

void BM_ReferenceWarp32(benchmark::State& state) {
    effects::MakeDistTable();
    effects::MakeSineTable();
    std::vector<uint32_t> a(display::FRAME_PIXELS + 4, 0x123456), b(display::FRAME_PIXELS + 4);
    int32_t t = 0;
    for (auto _ : state) {
        effects::Warp32(++t, 5.0f, 3.0f, a.data(), b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceWarp32);

}  // namespace
