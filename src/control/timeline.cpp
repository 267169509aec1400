// The frame loop. Each frame: key test, rotation, the 3D object of the
// position read one frame earlier, the play status, background switch,
// overlay, 3D layer, the two blends, presentation (through the warp in
// positions 16 to 23). ComposeFrame is never cleared, so every frame builds
// on the last one and whatever moves leaves a trail fading to the background.
//
// The loop never waits; the music position decides what is drawn and
// FrameTicks, read afresh at every use, moves the overlays and the warp.
#include "control/timeline.h"

#include <cmath>
#include <cstring>

#include "capture/capture.h"
#include "control/demo.h"
#include "control/positions.h"
#include "display/frame.h"
#include "display/present.h"
#include "display/screenmode.h"
#include "effects/overlay.h"
#include "effects/warp.h"
#include "engine3d/dispatch.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "engine3d/transform.h"
#include "pc/keyboard.h"

namespace control {
namespace {

uint32_t Ticks() { return FrameTicks.load(std::memory_order_relaxed); }

int32_t PathValue(const OverlayPath& path, uint32_t ticks, bool cosine) {
    const float degrees = path.divide_by_7 ? static_cast<float>(ticks / 7u)
                                           : static_cast<float>(path.scale * static_cast<double>(ticks));
    const double radians = static_cast<double>(engine3d::DegToRad(degrees));
    const double wave = cosine ? std::cos(radians) : std::sin(radians);
    return path.offset + static_cast<int32_t>(path.amplitude * wave);
}

void Present(const uint32_t* frame) { display::PutScreen32(frame, display::screen_base); }

void CopyBackground(int32_t index) {
    const images::Picture* picture = backgrounds[static_cast<size_t>(index)];
    if (picture && picture->pixels_view) {
        std::memcpy(display::BackFrame, picture->pixels_view, display::FRAME_BYTES);
    }
}

// Object 0's angle fields hold the rotation; nothing else reads them.
struct Angles {
    int32_t x = 0, y = 0, z = 0;
};

void StoreAngles(const Angles& angles) {
    if (engine3d::object_count > 0 && engine3d::objects[0]) {
        engine3d::objects[0]->angle_x = angles.x;
        engine3d::objects[0]->angle_y = angles.y;
        engine3d::objects[0]->angle_z = angles.z;
    }
}

// The frame's record: the music as read this frame, and what it showed.
FrameChoice Chosen(FrameChoice choice, int32_t background) {
    choice.position = play_status.position;
    choice.pattern = play_status.pattern;
    choice.row = play_status.row;
    choice.sync = play_status.syncInfo;
    choice.background = background;
    return choice;
}

}  // namespace

const ObjectWindow* ObjectWindowAt(uint32_t position) {
    for (const ObjectWindow& window : OBJECT_WINDOWS) {
        if (position >= window.first && position <= window.last) return &window;
    }
    return nullptr;
}

int32_t BackgroundAt(uint32_t start_pos, uint32_t position, uint32_t row) {
    for (const BackgroundSwitch& entry : BACKGROUND_SWITCHES) {
        if (position == start_pos + entry.offset && row < entry.row_limit) return entry.background;
    }
    return -1;
}

const OverlayWindow* OverlayWindowAt(uint32_t start_pos, uint32_t position) {
    for (const OverlayWindow& window : OVERLAY_WINDOWS) {
        const bool above_first = window.from_below || position >= start_pos + window.first;
        if (above_first && position <= start_pos + window.last) return &window;
    }
    return nullptr;
}

const char* SceneAt(uint32_t start_pos, uint32_t position) {
    if (position < start_pos) return nullptr;
    if (position >= start_pos + END_OFFSET) return FINAL_SCENE;
    const char* scene = nullptr;
    for (const BackgroundSwitch& entry : BACKGROUND_SWITCHES) {
        if (position >= start_pos + entry.offset) scene = entry.scene;
    }
    return scene;
}

int32_t OverlayX(const OverlayWindow& window, uint32_t ticks) { return PathValue(window.x, ticks, true); }
int32_t OverlayY(const OverlayWindow& window, uint32_t ticks) { return PathValue(window.y, ticks, false); }

void RunTimeline() {
    ReadPlayStatus();
    const uint32_t start_pos = play_status.position;
    if (platform::CaptureActive()) {
        const double end = platform::KitOrderTime(module_handle, start_pos + FINAL_OFFSET);
        if (end > 0) platform::CaptureSetLength(static_cast<uint64_t>(end * 70.0));
        platform::CaptureSetTags(VideoTagsOfShow());
        platform::CaptureSetPosterTick(POSTER_TICK);
    }
    const char* scene = nullptr;  // the scene of the last frame, for the capture's chapters
    Angles angles;
    StoreAngles(angles);
    int32_t shown_background = -1;  // the one in BackFrame, for the positions record

    for (;;) {
        FrameChoice choice;
        engine3d::draw_count = 0;

        // The key stays in the buffer: the test does not read it.
        if (platform::KeyWaiting()) EndDemo();

        angles.x = AdvanceAngle(angles.x, ANGLE_X_STEP);
        angles.y = AdvanceAngle(angles.y, ANGLE_Y_STEP);
        angles.z = AdvanceAngle(angles.z, ANGLE_Z_STEP);
        StoreAngles(angles);

        // The object of the position read before this frame's status read.
        if (const ObjectWindow* window = ObjectWindowAt(play_status.position)) {
            if (window->object < engine3d::object_count && engine3d::objects[static_cast<size_t>(window->object)]) {
                engine3d::SetMatrix(angles.x, angles.y, angles.z, window->tx, window->ty, window->tz);
                engine3d::TransformObject(window->object);
                choice.object = window->object;
            }
        }

        ReadPlayStatus();
        const uint32_t position = play_status.position;
        const uint32_t row = play_status.row;
        choice.tick = Ticks();
        if (const char* now = SceneAt(start_pos, position); now && now != scene) {
            platform::CaptureChapter(choice.tick, now);
            scene = now;
        }

        const int32_t background = BackgroundAt(start_pos, position, row);
        if (background >= 0) {
            CopyBackground(background);
            shown_background = background;
        }

        if (const OverlayWindow* window = OverlayWindowAt(start_pos, position)) {
            const images::Picture* picture = overlays[static_cast<size_t>(window->overlay)];
            if (picture && picture->pixels_view) {
                const int32_t x = OverlayX(*window, Ticks());
                const int32_t y = OverlayY(*window, Ticks());
                effects::PutPic32(x, y, picture->width, picture->height, picture->pixels_view, display::ComposeFrame);
                choice.overlay = window->overlay;
            }
        }

        display::ClearFrame32(display::RenderFrame);
        engine3d::DrawFaces();

        effects::MixHalf32(display::ComposeFrame, display::BackFrame, display::ComposeFrame);
        effects::MixHalf32(display::RenderFrame, display::ComposeFrame, display::ComposeFrame);

        if (WarpAt(position)) {
            effects::Warp32(static_cast<int32_t>(Ticks()), WARP_AMPLITUDE, WARP_FACTOR, display::ComposeFrame,
                            display::RenderFrame);
            Present(display::RenderFrame);
        } else {
            Present(display::ComposeFrame);
        }
        RecordFrame(Chosen(choice, shown_background));

        if (!(position < start_pos + END_OFFSET)) break;
    }

    CopyBackground(FINAL_BACKGROUND);
    Present(display::BackFrame);
    RecordFrame(Chosen({.tick = Ticks()}, FINAL_BACKGROUND));
    // The hold also ends when the music wraps back below the position it
    // began at (a module that jumps back or ends before START + 29): that
    // position will not come.
    const uint32_t hold_from = play_status.position;
    while (play_status.position < start_pos + FINAL_OFFSET && play_status.position >= hold_from) ReadPlayStatus();
}

}  // namespace control
