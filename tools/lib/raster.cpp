// Raster helpers: canvas, masks, noise. All arithmetic in single precision
// with fixed loop orders, so pictures come out the same on every run.
#include "lib/raster.h"

#include <algorithm>
#include <cmath>

namespace tools {

// t is not clamped: 0 gives a, 1 gives b, and values beyond extrapolate.
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
// Sums may pass 1; they are cut only in ToPixels.
Rgb Add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Hex(uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f};
}

// Dilate, Blur and Shift read past the edges and count on getting 0 there. ref has no such test,
// so its coordinates must lie inside.
float Mask::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0.0f;
    }
    return a[static_cast<size_t>(y) * width + x];
}

Mask MakeMask(int width, int height) {
    Mask m;
    m.width = width;
    m.height = height;
    m.a.assign(static_cast<size_t>(width) * height, 0.0f);
    return m;
}

// Each pixel takes the largest neighbouring coverage after weighting by distance. The weight is 1
// up to radius - 0.5 and falls to 0 at radius + 0.5: with radius 1.5 a neighbour at distance 1
// counts fully, a diagonal one about 0.59 and one at distance 2 not at all. The result keeps the
// size of the input, so growth beyond the edge is lost unless the mask has padding, such as
// RenderText's pad.
Mask Dilate(const Mask& m, float radius) {
    Mask out = MakeMask(m.width, m.height);
    const int r = static_cast<int>(std::ceil(radius));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            float best = 0.0f;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx) {
                    const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                    const float w = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
                    best = std::max(best, m.at(x + dx, y + dy) * w);
                }
            }
            out.ref(x, y) = best;
        }
    }
    return out;
}

// Each pass sums rows from a into b, then columns from b back into a, so the result is in a after
// every pass. Splitting the box takes 2 * (2 * radius + 1) reads per pixel instead of the square
// of the window. Coverage can spread by up to 3 * radius pixels, and what crosses the edge is
// lost.
Mask Blur(const Mask& m, int radius) {
    Mask a = m;
    Mask b = MakeMask(m.width, m.height);
    // The full window is the divisor at the edges too, where outside pixels count as 0, so shapes
    // fade towards the border.
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                float s = 0.0f;
                for (int d = -radius; d <= radius; ++d) {
                    s += a.at(x + d, y);
                }
                b.ref(x, y) = s * norm;
            }
        }
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                float s = 0.0f;
                for (int d = -radius; d <= radius; ++d) {
                    s += b.at(x, y + d);
                }
                a.ref(x, y) = s * norm;
            }
        }
    }
    return a;
}

Mask Shift(const Mask& m, int dx, int dy) {
    Mask out = MakeMask(m.width, m.height);
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            // Reads backwards from the target, so positive offsets move the shape right and down.
            // Pixels pushed over an edge are dropped and the strip left behind is 0.
            out.ref(x, y) = m.at(x - dx, y - dy);
        }
    }
    return out;
}

void MaskDisc(Mask& m, float cx, float cy, float radius) {
    // The margin of 2 covers the soft edge and the truncation to int. Clipping to the mask leaves
    // an empty loop for a disc that lies wholly outside.
    const int x0 = std::max(0, static_cast<int>(cx - radius - 2));
    const int x1 = std::min(m.width - 1, static_cast<int>(cx + radius + 2));
    const int y0 = std::max(0, static_cast<int>(cy - radius - 2));
    const int y1 = std::min(m.height - 1, static_cast<int>(cy + radius + 2));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            // Distance is measured from the pixel centre, and the edge is one pixel wide: with
            // radius 3 a centre 2.5 away has coverage 1, one 3 away 0.5 and one 3.5 away 0.
            const float cover = std::clamp(radius + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            // Taking the maximum keeps overlapping shapes from adding up at their soft edges.
            m.ref(x, y) = std::max(m.ref(x, y), cover);
        }
    }
}

void MaskPolygon(Mask& m, const std::vector<float>& xy) {
    const size_t n = xy.size() / 2;
    // Fewer than three points enclose no area, so the mask is left as it was.
    if (n < 3) {
        return;
    }
    float minx = xy[0], maxx = xy[0], miny = xy[1], maxy = xy[1];
    for (size_t i = 0; i < n; ++i) {
        minx = std::min(minx, xy[2 * i]);
        maxx = std::max(maxx, xy[2 * i]);
        miny = std::min(miny, xy[2 * i + 1]);
        maxy = std::max(maxy, xy[2 * i + 1]);
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(minx)));
    const int x1 = std::min(m.width - 1, static_cast<int>(std::ceil(maxx)));
    const int y0 = std::max(0, static_cast<int>(std::floor(miny)));
    const int y1 = std::min(m.height - 1, static_cast<int>(std::ceil(maxy)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, evenly spaced
                    // about its centre.
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f;
                    bool in = false;  // even-odd crossing test
                    // j trails i by one vertex and starts at the last, which closes the outline
                    // without repeating the first point.
                    for (size_t i = 0, j = n - 1; i < n; j = i++) {
                        const float xi = xy[2 * i], yi = xy[2 * i + 1];
                        const float xj = xy[2 * j], yj = xy[2 * j + 1];
                        // The first test is true only if the edge spans the sample's height. It
                        // therefore also rules out yi == yj, so the division after && cannot be by
                        // zero.
                        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) {
                            in = !in;
                        }
                    }
                    inside += in ? 1 : 0;
                }
            }
            // 12 of 16 samples inside give a coverage of 0.75.
            m.ref(x, y) = std::max(m.ref(x, y), static_cast<float>(inside) / 16.0f);
        }
    }
}

Canvas MakeCanvas(int width, int height, Rgb fill) {
    Canvas c;
    c.width = width;
    c.height = height;
    c.p.assign(static_cast<size_t>(width) * height, fill);
    return c;
}

void Shade(Canvas& c, const std::function<Rgb(float x, float y)>& f) {
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            c.at(x, y) = f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        }
    }
}

// f receives canvas coordinates rather than mask coordinates, so a gradient stays in place when
// the mask moves. It is called only where the mask has coverage and lands on the canvas; offsets
// may be negative.
void PaintWith(Canvas& c, const Mask& m, int ox, int oy, const std::function<Rgb(float x, float y)>& f,
               float opacity) {
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const int cx = ox + x, cy = oy + y;
            const float a = m.at(x, y) * opacity;
            if (a <= 0.0f || cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) {
                continue;
            }
            c.at(cx, cy) = Mix(c.at(cx, cy), f(static_cast<float>(cx) + 0.5f, static_cast<float>(cy) + 0.5f), a);
        }
    }
}

void Paint(Canvas& c, const Mask& m, int ox, int oy, Rgb colour, float opacity) {
    PaintWith(c, m, ox, oy, [colour](float, float) { return colour; }, opacity);
}

void Glow(Canvas& c, const Mask& m, int ox, int oy, Rgb colour) {
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const int cx = ox + x, cy = oy + y;
            const float a = m.at(x, y);
            if (a <= 0.0f || cx < 0 || cy < 0 || cx >= c.width || cy >= c.height) {
                continue;
            }
            // Nothing is cut here, so overlapping glows keep their full strength until ToPixels.
            c.at(cx, cy) = Add(c.at(cx, cy), Scale(colour, a));
        }
    }
}

std::vector<uint32_t> ToPixels(const Canvas& c) {
    std::vector<uint32_t> out(c.p.size());
    auto channel = [](float v) {
        // Clamping comes before the conversion, so a bright component cannot spill into the
        // neighbouring channel's bits. 0.5 gives 128.0 and so 128.
        return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    for (size_t i = 0; i < c.p.size(); ++i) {
        out[i] = (channel(c.p[i].r) << 16) | (channel(c.p[i].g) << 8) | channel(c.p[i].b);
    }
    return out;
}

float Hash01(uint32_t a, uint32_t b, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the same inputs give the same hash on every
    // platform.
    uint32_t h = a * 0x8DA6B343u ^ b * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // A float holds 24-bit integers exactly, so the largest value, 0xFFFFFF, comes out as exactly
    // 1.
    return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
}

float Noise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    // The detour through int32_t matters for negative coordinates, because converting a negative
    // float straight to unsigned is undefined. Cell -1 becomes 0xFFFFFFFF, and ix + 1 then wraps
    // to cell 0, so the noise runs on smoothly across the axis.
    const auto ix = static_cast<uint32_t>(static_cast<int32_t>(fx));
    const auto iy = static_cast<uint32_t>(static_cast<int32_t>(fy));
    float tx = x - fx, ty = y - fy;
    // Eases the fraction so that the slope is 0 at the cell borders and no grid lines show: 0.25
    // becomes 0.15625, while 0 and 1 stay.
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
    const float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// octaves must be at least 1, since norm would otherwise be 0 in the final division. Three octaves
// weigh 0.5, 0.25 and 0.125, and dividing by their sum 0.875 brings the result back to 0..1.
float Fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += Noise(x, y, seed + static_cast<uint32_t>(i) * 977u) * amp;
        norm += amp;
        // A factor slightly off 2 and an offset keep the grids of successive octaves from lining
        // up.
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 9.7f;
        amp *= 0.5f;
    }
    return sum / norm;
}

}  // namespace tools
