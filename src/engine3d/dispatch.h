// The rendering dispatch: draws the draw list into RenderFrame, choosing by
// face type how corners are lit or textured and which scanner and filler
// draw the face.
#pragma once

namespace engine3d {

// Draws draw_list[0 .. draw_count-1] into display::RenderFrame, in order.
void DrawFaces();

}  // namespace engine3d
