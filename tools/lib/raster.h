// Raster helpers for the picture generator: a floating-point RGB canvas,
// coverage masks (lettering, shapes) with outline and glow operations, and
// deterministic value noise for procedural textures.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tools {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, float t);
Rgb Scale(Rgb a, float k);
Rgb Add(Rgb a, Rgb b);
// 0xRRGGBB to a colour of 0..1 components.
Rgb Hex(uint32_t rgb);

// A coverage mask, 0 (none) to 1 (full), row-major.
struct Mask {
    int width = 0, height = 0;
    std::vector<float> a;

    float at(int x, int y) const;  // 0 outside
    float& ref(int x, int y) { return a[static_cast<size_t>(y) * width + x]; }
};

Mask MakeMask(int width, int height);
// Round-kernel dilation by radius (grows the shape; used for outlines).
Mask Dilate(const Mask& m, float radius);
// Separable box blur applied three times (close to a gaussian).
Mask Blur(const Mask& m, int radius);
// Shifts a mask by whole pixels.
Mask Shift(const Mask& m, int dx, int dy);
// Anti-aliased disc, ring and convex polygon drawn into a mask (max of coverage).
void MaskDisc(Mask& m, float cx, float cy, float radius);
void MaskPolygon(Mask& m, const std::vector<float>& xy);  // x0,y0,x1,y1,... with 4x4 supersampling

struct Canvas {
    int width = 0, height = 0;
    std::vector<Rgb> p;

    Rgb& at(int x, int y) { return p[static_cast<size_t>(y) * width + x]; }
    const Rgb& at(int x, int y) const { return p[static_cast<size_t>(y) * width + x]; }
};

Canvas MakeCanvas(int width, int height, Rgb fill = {});
// Sets every pixel from a function of its centre.
void Shade(Canvas& c, const std::function<Rgb(float x, float y)>& f);
// Paints colour through a mask placed with its top-left at (ox, oy).
void Paint(Canvas& c, const Mask& m, int ox, int oy, Rgb colour, float opacity = 1.0f);
// Paints with a colour that depends on the canvas position.
void PaintWith(Canvas& c, const Mask& m, int ox, int oy, const std::function<Rgb(float x, float y)>& f,
               float opacity = 1.0f);
// Adds colour through a mask (light, glow).
void Glow(Canvas& c, const Mask& m, int ox, int oy, Rgb colour);

// 0x00RRGGBB pixels, components clamped and rounded.
std::vector<uint32_t> ToPixels(const Canvas& c);

// Deterministic 2D value noise in 0..1 (smooth), and fractal sums of it.
float Noise(float x, float y, uint32_t seed);
float Fbm(float x, float y, int octaves, uint32_t seed);
// Integer hash to 0..1.
float Hash01(uint32_t a, uint32_t b, uint32_t seed);

}  // namespace tools
