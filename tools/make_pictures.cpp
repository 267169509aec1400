// Generates the show's pictures:
//   1.jpg .. 8.jpg  the eight 320x200 backgrounds, one per scene, the eighth
//                   closing the show (baseline JFIF, 4:2:0, libjpeg defaults)
//   koodi.pcx       code credit "Vexel"        (one plane, palette, version 5)
//   musa.pcx        music credit "Lumo"        (three planes)
//   mika.pcx        title of the first mesh scene  (one plane, palette)
//   miksi.pcx       title of the torus scene       (three planes)
//   missa.pcx       title of the sphere scene      (one plane, palette)
//
// Title pictures: a pixel whose blue is 0 is transparent in the show, so every
// pixel of the lettering has blue of at least 1 and the rest is 0. Each title
// is sized so that it stays wholly on screen along its sine path; the bounds
// are checked here and the generator refuses to write a title that would not
// fit.
//
// The scenes lay the meshes' outlines and the titles over the backgrounds at
// half strength, so the places where they move are kept dark.
//
// Usage: make_pictures OUTDIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/quit.h"
#include "control/show.h"
#include "lib/font.h"
#include "lib/jpeg_writer.h"
#include "lib/pcx_writer.h"
#include "lib/raster.h"

namespace {

using tools::Canvas;
using tools::Hex;
using tools::Mask;
using tools::Rgb;

constexpr int W = 320, H = 200;

std::string g_dir;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Smooth(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// Vertical gradient through colour stops (position 0..1, colour).
Rgb Gradient(const std::vector<std::pair<float, Rgb>>& stops, float t) {
    if (t <= stops.front().first) {
        return stops.front().second;
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].first) {
            const float k = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
            return tools::Mix(stops[i - 1].second, stops[i].second, k);
        }
    }
    return stops.back().second;
}

void Fail(const std::string& message) {
    std::printf("%s\n", message.c_str());
    platform::Quit(1);
}

void SaveJpeg(const char* name, const Canvas& c) {
    const std::vector<uint8_t> bytes = tools::JpegEncode(c.width, c.height, tools::ToPixels(c), 90);
    if (bytes.empty() || !tools::WriteBytes(g_dir + "/" + name, bytes)) {
        Fail(std::string("Cannot write ") + name);
    }
    std::printf("%s: %dx%d, %zu bytes\n", name, c.width, c.height, bytes.size());
}

// Scattered stars: small soft dots of varied brightness where keep(x, y) > 0.
void Stars(Canvas& c, int count, uint32_t seed, float brightness, float top, float bottom) {
    for (int i = 0; i < count; ++i) {
        const float x = tools::Hash01(static_cast<uint32_t>(i), 1, seed) * W;
        const float y = top + tools::Hash01(static_cast<uint32_t>(i), 2, seed) * (bottom - top);
        const float b = brightness * (0.25f + 0.75f * std::pow(tools::Hash01(static_cast<uint32_t>(i), 3, seed), 3.0f));
        const float tint = tools::Hash01(static_cast<uint32_t>(i), 4, seed);
        const Rgb colour = tools::Mix(Hex(0xFFE8C8), Hex(0xC8DCFF), tint);
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        if (ix < 0 || iy < 0 || ix >= c.width || iy >= c.height) {
            continue;
        }
        c.at(ix, iy) = tools::Add(c.at(ix, iy), tools::Scale(colour, b));
        if (b > 0.6f * brightness) {  // the brightest get a small cross
            const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& o : d) {
                const int px = ix + o[0], py = iy + o[1];
                if (px >= 0 && py >= 0 && px < c.width && py < c.height) {
                    c.at(px, py) = tools::Add(c.at(px, py), tools::Scale(colour, b * 0.35f));
                }
            }
        }
    }
}

// Lettering with a soft glow, centred on (cx, top).
void Lettering(Canvas& c, const std::string& text, const tools::TextStyle& style, int cx, int top,
               const std::function<Rgb(float, float)>& fill, Rgb outline, Rgb glow, float glow_strength) {
    const Mask m = tools::RenderText(text, style, 8);
    const int ox = cx - m.width / 2, oy = top - 8;
    if (glow_strength > 0.0f) {
        const Mask g = tools::Blur(tools::Dilate(m, 1.5f), 3);
        tools::Glow(c, g, ox, oy, tools::Scale(glow, glow_strength));
    }
    tools::Paint(c, tools::Dilate(m, 1.2f), ox, oy, outline);
    tools::PaintWith(c, m, ox, oy, fill);
}

// ---------------------------------------------------------------- backgrounds

// Where each mesh turns on the screen: the centre of its outline and the
// radius of the darkest, calmest core; the dark fades out over a wide soft
// edge round it, like light falling off, and the outline's far reaches lie
// in the inner part of that edge. The half-strength outlines read there.
struct Calm {
    float x, y, radius;
};
constexpr Calm CUBE_CALM{160.0f, 100.0f, 72.0f};
constexpr Calm TORUS_CALM{101.0f, 142.0f, 44.0f};
constexpr Calm SPHERE_CALM{85.0f, 144.0f, 44.0f};
constexpr Calm BAR_CALM{202.0f, 142.0f, 58.0f};

// Darkens the picture towards `shadow` inside the calm disc (to `depth` of
// the way, over a soft, cloudy edge of about `edge` pixels), and flattens its
// texture there.
void CalmDown(Canvas& c, Calm calm, Rgb shadow, float depth, float edge, uint32_t seed) {
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            const float d = std::hypot(fx - calm.x, fy - calm.y);
            const float wobble = 0.5f * edge * (tools::Fbm(fx / 30.0f, fy / 30.0f, 4, seed) - 0.5f);
            const float k = depth * Smooth(calm.radius + edge + wobble, calm.radius + 0.5f * wobble, d);
            c.at(x, y) = tools::Mix(c.at(x, y), shadow, k);
        }
    }
}


// 1: the opening. A striped sun sets behind dark hills over a glowing grid;
// the show's name across the top. The credits slide over the lower left and
// the middle right.
Canvas Background1() {
    Canvas c = tools::MakeCanvas(W, H);
    constexpr float horizon = 122.0f;
    const std::vector<std::pair<float, Rgb>> sky = {
        {0.0f, Hex(0x05031A)}, {0.45f, Hex(0x1E0A3C)}, {0.8f, Hex(0x5A1450)}, {1.0f, Hex(0x9A2E4E)}};
    tools::Shade(c, [&](float x, float y) {
        if (y < horizon) {
            return Gradient(sky, y / horizon);
        }
        // Floor: a grid in perspective, fading into haze at the horizon.
        const float depth = (y - horizon) + 1.0f;
        const float z = 400.0f / depth;
        const float wx = (x - 160.0f) * z / 60.0f;
        const float fx = std::fabs(wx - std::round(wx));
        const float fz = std::fabs(z / 3.0f - std::round(z / 3.0f));
        const float lw = 0.05f;
        const float line = std::max(Smooth(lw * 2.0f, 0.0f, fx) * Clamp01(depth / 25.0f),
                                    Smooth(0.06f * z / 3.0f + 0.02f, 0.0f, fz * 1.0f) * Clamp01(depth / 10.0f));
        const float haze = std::exp(-depth / 14.0f);
        Rgb base = tools::Mix(Hex(0x0C0418), Hex(0x3A0C36), haze);
        base = tools::Add(base, tools::Scale(Hex(0xD0309A), line * (0.28f + 0.5f * haze)));
        return base;
    });
    // The sun: a disc with a warm gradient, cut by bands that widen downwards.
    const float sx = 92.0f, sy = 104.0f, sr = 46.0f;
    Mask sun = tools::MakeMask(W, H);
    tools::MaskDisc(sun, sx, sy, sr);
    for (int y = 0; y < H; ++y) {
        const float fy = static_cast<float>(y) + 0.5f;
        const float k = (fy - (sy - 6.0f)) / sr;  // below the middle only
        if (k <= 0.0f) {
            continue;
        }
        const float period = 9.0f;
        const float phase = std::fmod(fy - sy, period) / period;
        const float gap = 0.15f + 0.55f * k;
        if (phase < gap) {
            for (int x = 0; x < W; ++x) {
                sun.ref(x, y) = 0.0f;
            }
        }
    }
    for (int y = static_cast<int>(horizon); y < H; ++y) {  // the sun sets behind the floor
        for (int x = 0; x < W; ++x) {
            sun.ref(x, y) = 0.0f;
        }
    }
    const Mask halo = tools::Blur(sun, 8);
    tools::Glow(c, halo, 0, 0, Hex(0x8A2A40));
    tools::PaintWith(c, sun, 0, 0, [&](float, float y) {
        return Gradient({{0.0f, Hex(0xFFE27A)}, {0.5f, Hex(0xFF8A3C)}, {1.0f, Hex(0xE02C6A)}}, (y - (sy - sr)) / (2 * sr));
    });
    // Hills in front of the sun, two layers of ridges.
    for (int layer = 0; layer < 2; ++layer) {
        Mask hills = tools::MakeMask(W, H);
        for (int x = 0; x < W; ++x) {
            const float fx = static_cast<float>(x);
            const float ridge = horizon - (layer == 0 ? 22.0f : 10.0f) *
                                              tools::Fbm(fx / (layer == 0 ? 45.0f : 25.0f), 3.0f + layer, 4, 71u + layer);
            for (int y = 0; y < static_cast<int>(horizon) + 1; ++y) {
                hills.ref(x, y) = Clamp01(static_cast<float>(y) + 1.0f - ridge);
            }
        }
        tools::Paint(c, hills, 0, 0, layer == 0 ? Hex(0x1A0828) : Hex(0x0D0416));
    }
    // A bright line on the horizon.
    for (int x = 0; x < W; ++x) {
        const int y = static_cast<int>(horizon);
        c.at(x, y) = tools::Add(c.at(x, y), tools::Scale(Hex(0xFF5AB4), 0.35f));
    }
    Stars(c, 90, 11u, 0.8f, 0.0f, 70.0f);
    tools::TextStyle title;
    title.font = tools::FONT_SANS_BOLD;
    title.pixel_height = 38;
    title.tracking = 2.0f;
    title.slant = 0.18f;
    Lettering(c, "AFTERIMAGE", title, 160, 10,
              [](float, float y) {
                  return Gradient({{10.0f, Hex(0xE8F4FF)}, {26.0f, Hex(0x6AB8FF)}, {27.0f, Hex(0x2A1858)},
                                   {40.0f, Hex(0xFF7AD8)}},
                                  y);
              },
              Hex(0x0A0620), Hex(0x7A3CFF), 0.9f);
    return c;
}

// 2: first mesh scene. A dark teal honeycomb with a soft light behind the
// middle, where the cube turns; the title sits along the top.
Canvas Background2() {
    Canvas c = tools::MakeCanvas(W, H);
    tools::Shade(c, [](float x, float y) {
        // Hexagonal cells: distance to the nearest cell centre in a skewed lattice.
        const float s = 14.0f;
        const float qx = x / (s * 1.7320508f), qy = y / s;
        float best = 1e9f, second = 1e9f;
        const float row = std::floor(qy);
        for (int dy = -1; dy <= 2; ++dy) {
            const float ry = row + static_cast<float>(dy);
            const float offset = std::fmod(std::fabs(ry), 2.0f) * 0.5f;
            const float col = std::floor(qx - offset);
            for (int dx = -1; dx <= 2; ++dx) {
                const float cx = (col + static_cast<float>(dx) + offset) * s * 1.7320508f;
                const float cy = ry * s * 1.5f / 1.5f;
                const float d = std::hypot(x - cx, (y - cy) * 1.1547f);
                if (d < best) {
                    second = best;
                    best = d;
                } else if (d < second) {
                    second = d;
                }
            }
        }
        const float edge = Smooth(1.6f, 0.0f, second - best);
        const float n = tools::Fbm(x / 60.0f, y / 60.0f, 4, 23u);
        const float r = std::hypot(x - 160.0f, y - 104.0f) / 180.0f;
        Rgb base = Gradient({{0.0f, Hex(0x04161C)}, {1.0f, Hex(0x020A0E)}}, r);
        base = tools::Add(base, tools::Scale(Hex(0x0E3A3A), 0.8f * (1.0f - r) * n));
        base = tools::Add(base, tools::Scale(Hex(0x2AA89A), edge * (0.12f + 0.25f * n * n)));
        return base;
    });
    // Light points on a few cell corners, brighter towards the edges.
    for (int i = 0; i < 70; ++i) {
        const float x = tools::Hash01(static_cast<uint32_t>(i), 5, 29u) * W;
        const float y = tools::Hash01(static_cast<uint32_t>(i), 6, 29u) * H;
        const float r = std::hypot(x - 160.0f, y - 104.0f) / 180.0f;
        if (r < 0.35f) {
            continue;
        }
        Mask dot = tools::MakeMask(W, H);
        tools::MaskDisc(dot, x, y, 1.0f);
        tools::Glow(c, tools::Blur(dot, 2), 0, 0, tools::Scale(Hex(0x7AFFE0), 1.4f * r));
        tools::Glow(c, dot, 0, 0, tools::Scale(Hex(0xA0FFF0), 0.5f * r));
    }
    // Thin bands top and bottom, like a display's frame.
    for (int x = 0; x < W; ++x) {
        for (int y : {3, 196}) {
            c.at(x, y) = tools::Add(c.at(x, y), tools::Scale(Hex(0x1E8A80), 0.6f));
        }
    }
    CalmDown(c, CUBE_CALM, Hex(0x010405), 0.92f, 60.0f, 31u);
    return c;
}

// 3: the torus. Violet clouds with a large ringed disc rising in the upper
// right; the torus turns in the lower left, the title in the lower right.
Canvas Background3() {
    Canvas c = tools::MakeCanvas(W, H);
    tools::Shade(c, [](float x, float y) {
        const float n = tools::Fbm(x / 90.0f, y / 70.0f, 5, 41u);
        const float m = tools::Fbm(x / 40.0f + 7.0f, y / 40.0f, 4, 43u);
        Rgb base = Gradient({{0.0f, Hex(0x0A0620)}, {0.6f, Hex(0x06041A)}, {1.0f, Hex(0x030210)}}, y / H);
        base = tools::Add(base, tools::Scale(Hex(0x4A1C6A), std::pow(n, 2.2f) * 0.9f));
        base = tools::Add(base, tools::Scale(Hex(0x1A2A7A), std::pow(m, 3.0f) * 0.6f));
        return base;
    });
    Stars(c, 120, 47u, 0.7f, 0.0f, 200.0f);
    // The disc: shaded sphere seen with a light from the left, with rings.
    const float px = 250.0f, py = 52.0f, pr = 40.0f;
    Mask disc = tools::MakeMask(W, H);
    tools::MaskDisc(disc, px, py, pr);
    tools::Glow(c, tools::Blur(disc, 10), 0, 0, Hex(0x3A1A5A));
    tools::PaintWith(c, disc, 0, 0, [&](float x, float y) {
        const float dx = (x - px) / pr, dy = (y - py) / pr;
        const float dz = std::sqrt(std::max(0.0f, 1.0f - dx * dx - dy * dy));
        const float light = Clamp01(-0.6f * dx - 0.45f * dy + 0.65f * dz);
        const float bands = 0.5f + 0.5f * std::sin(dy * 14.0f + 2.0f * tools::Fbm(dx * 3.0f, dy * 8.0f, 3, 53u));
        const Rgb surface = tools::Mix(Hex(0x6A3A9A), Hex(0xD08AE0), bands * 0.6f);
        return tools::Scale(surface, 0.08f + 0.9f * light);
    });
    for (int ring = 0; ring < 3; ++ring) {
        Mask rings = tools::MakeMask(W, H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - px), dy = (static_cast<float>(y) + 0.5f - py);
                // tilted ellipse
                const float ex = dx * 0.94f + dy * 0.34f, ey = (-dx * 0.34f + dy * 0.94f) * 4.2f;
                const float d = std::sqrt(ex * ex + ey * ey);
                const float radius = 58.0f + 8.0f * static_cast<float>(ring);
                const float cover = Clamp01(1.4f - std::fabs(d - radius) * 0.6f);
                const bool behind = ey < 0.0f && dx * dx + dy * dy < pr * pr;
                rings.ref(x, y) = behind ? 0.0f : cover;
            }
        }
        tools::Glow(c, rings, 0, 0, tools::Scale(Hex(0xB08AD8), 0.45f - 0.1f * static_cast<float>(ring)));
    }
    CalmDown(c, TORUS_CALM, Hex(0x030109), 0.92f, 70.0f, 37u);
    return c;
}

// 4: the sphere. Dunes at dusk under an amber sky, a low sun on the right;
// the sphere turns over the dark dunes in the lower left.
Canvas Background4() {
    Canvas c = tools::MakeCanvas(W, H);
    constexpr float horizon = 112.0f;
    const float sunx = 236.0f, suny = 96.0f;
    tools::Shade(c, [&](float x, float y) {
        if (y < horizon) {
            Rgb sky = Gradient({{0.0f, Hex(0x0A0A24)}, {0.5f, Hex(0x3A1E30)}, {0.85f, Hex(0x9A4A28)},
                                {1.0f, Hex(0xE08A3A)}},
                               y / horizon);
            const float d = std::hypot(x - sunx, (y - suny) * 1.3f);
            sky = tools::Add(sky, tools::Scale(Hex(0xFF9A40), 0.55f * std::exp(-d / 40.0f)));
            // a few long thin clouds
            const float cl = tools::Fbm(x / 120.0f, y / 6.0f, 4, 61u);
            sky = tools::Mix(sky, tools::Scale(Hex(0x2A1420), 1.0f), Smooth(0.55f, 0.75f, cl) * (y / horizon) * 0.8f);
            return sky;
        }
        return Hex(0x000000);
    });
    // Sun disc, half sunk.
    Mask sun = tools::MakeMask(W, H);
    tools::MaskDisc(sun, sunx, suny + 8.0f, 20.0f);
    tools::Paint(c, sun, 0, 0, Hex(0xFFD890));
    // Dunes: several layers, each a ridge line with a lit and a shaded side.
    for (int layer = 0; layer < 4; ++layer) {
        const float base = horizon - 8.0f + 26.0f * static_cast<float>(layer);
        const float amp = 14.0f + 6.0f * static_cast<float>(layer);
        const float k = static_cast<float>(layer) / 3.0f;
        for (int x = 0; x < W; ++x) {
            const float fx = static_cast<float>(x);
            const float ridge =
                base - amp * tools::Fbm(fx / (70.0f + 20.0f * layer) + 3.0f * layer, 1.0f + layer, 4, 67u + layer);
            for (int y = 0; y < H; ++y) {
                const float fy = static_cast<float>(y) + 0.5f;
                const float cover = Clamp01(fy - ridge);
                if (cover <= 0.0f) {
                    continue;
                }
                const float lit = std::exp(-(fy - ridge) / 12.0f) *
                                  (0.5f + 0.5f * tools::Fbm(fx / 18.0f + 5.0f * layer, (fy - ridge) / 5.0f, 3, 79u));
                const float far = 1.0f - k;
                Rgb sand = tools::Mix(Hex(0x140A0C), Hex(0x3A2218), far * 0.7f);
                sand = tools::Add(sand, tools::Scale(Hex(0xC06A2A), lit * (0.25f + 0.35f * far)));
                // rim light on the crest
                sand = tools::Add(sand, tools::Scale(Hex(0xFFA050), 0.5f * far * std::exp(-(fy - ridge) * 1.2f)));
                c.at(x, y) = tools::Mix(c.at(x, y), sand, cover);
            }
        }
    }
    Stars(c, 40, 71u, 0.55f, 0.0f, 40.0f);
    CalmDown(c, SPHERE_CALM, Hex(0x040203), 0.92f, 70.0f, 73u);
    return c;
}

// A thin line of light across the canvas from (x0, y0) to (x1, y1): adds
// colour with a crisp one-pixel core (for the warp's ripple to bend).
void LightLine(Canvas& c, float x0, float y0, float x1, float y1, Rgb colour) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len = std::hypot(dx, dy);
    if (len <= 0.0f) {
        return;
    }
    const int steps = static_cast<int>(len * 3.0f) + 1;
    std::map<int, float> cover;  // pixel index -> coverage
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const int x = static_cast<int>(std::floor(x0 + dx * t)), y = static_cast<int>(std::floor(y0 + dy * t));
        if (x >= 0 && y >= 0 && x < c.width && y < c.height) {
            cover[y * c.width + x] = 1.0f;
        }
    }
    for (const auto& [i, k] : cover) {
        c.p[static_cast<size_t>(i)] = tools::Add(c.p[static_cast<size_t>(i)], tools::Scale(colour, k));
    }
}

// 5: the starfield, first half of the warp. A corridor of light: a grid of
// lines on a floor and a ceiling running towards a vanishing point in the
// middle of the screen. The stars fly all over the screen, thickest round
// the middle, and they are a dim blue: the picture is black wherever most
// of them pass, and the grid shows only in bands along the top and the
// bottom edge (`black` rows either side of the middle stay black), where
// its lines fade in towards the edge. Their many near-vertical lines are
// what the ripple bends.
Canvas Background5() {
    Canvas c = tools::MakeCanvas(W, H, Hex(0x000000));
    constexpr float vx = 160.0f, vy = 100.0f;
    constexpr float gap = 16.0f;     // rows between the vanishing point and floor or ceiling
    constexpr int rails = 60;        // lines each side of the middle
    constexpr float spread = 14.0f;  // columns between lines at the screen's edge row
    constexpr float black = 66.0f;   // rows either side of the middle without a line
    constexpr float light = 0.55f;   // the lines' brightness at the screen's edge
    for (int side = 0; side < 2; ++side) {
        const float edge = side == 0 ? 199.0f : 0.0f;  // the row the lines run out at
        const float start = side == 0 ? vy + gap : vy - gap;
        const Rgb colour = tools::Scale(side == 0 ? Hex(0x60F0FF) : Hex(0xFF70E0), light);
        // How much of a line shows at row y: none within `black` rows of the
        // middle, rising to all of it at the screen's edge.
        auto shown = [&](float y) { return Clamp01((std::fabs(y - vy) - black) / (std::fabs(edge - vy) - black)); };
        // Rails toward the vanishing point, from the screen's edge row.
        for (int k = -rails; k <= rails; ++k) {
            const float xe = vx + spread * static_cast<float>(k);
            constexpr int pieces = 48;
            for (int i = 0; i < pieces; ++i) {
                const float y0 = edge + (start - edge) * static_cast<float>(i) / pieces;
                const float y1 = edge + (start - edge) * static_cast<float>(i + 1) / pieces;
                const float apart = spread * std::fabs(y0 - vy) / std::fabs(edge - vy);
                const float fade = Clamp01((apart - 2.5f) / 2.5f) * shown(y0);
                if (fade > 0.0f) {
                    LightLine(c, vx + (xe - vx) * (y0 - vy) / (edge - vy), y0, vx + (xe - vx) * (y1 - vy) / (edge - vy),
                              y1, tools::Scale(colour, fade));
                }
            }
        }
        // Cross lines, closer together towards the horizon, while at least
        // six rows apart.
        float last = edge;
        for (int j = 1; j < 14; ++j) {
            const float z = static_cast<float>(j) * 0.7f;
            const float y = vy + (edge - vy) / (1.0f + z * 0.55f);
            if (std::fabs(y - last) < 6.0f || shown(y) <= 0.0f) {
                break;
            }
            LightLine(c, 0.0f, y, 319.0f, y, tools::Scale(colour, 0.7f * shown(y)));
            last = y;
        }
    }
    return c;
}

// 6: the warp's second half. A city at night under a black sky: towers with
// rows of lit windows and bright edges, a crisp skyline, and their
// reflections streaked down a dark river.
Canvas Background6() {
    Canvas c = tools::MakeCanvas(W, H);
    constexpr float shore = 150.0f;
    tools::Shade(c, [&](float, float y) {
        if (y < shore) {
            return Gradient({{0.0f, Hex(0x000002)}, {0.7f, Hex(0x04030C)}, {1.0f, Hex(0x120A1C)}}, y / shore);
        }
        return Hex(0x020308);
    });
    // Towers, back to front, each a block of windows.
    for (int layer = 0; layer < 2; ++layer) {
        float x = -6.0f + 9.0f * static_cast<float>(layer);
        uint32_t n = static_cast<uint32_t>(layer) * 100u;
        while (x < W) {
            const float w = 14.0f + 22.0f * tools::Hash01(n, 1, 151u + layer);
            const float h = (layer == 0 ? 85.0f : 45.0f) + (layer == 0 ? 50.0f : 45.0f) * tools::Hash01(n, 2, 151u + layer);
            const float top = shore - h;
            const Rgb body = layer == 0 ? Hex(0x0A0A18) : Hex(0x05050C);
            const Rgb lit = tools::Mix(Hex(0xFFE8A8), Hex(0xB0F0FF), tools::Hash01(n, 3, 151u + layer));
            const int x0 = static_cast<int>(x), x1 = static_cast<int>(x + w);
            for (int py = std::max(0, static_cast<int>(top)); py < static_cast<int>(shore); ++py) {
                for (int px = std::max(0, x0); px < std::min(W, x1); ++px) {
                    Rgb v = body;
                    const int wx = px - x0 - 2, wy = py - static_cast<int>(top) - 3;
                    const bool window = wx >= 0 && px < x1 - 2 && wy >= 0 && wx % 3 < 2 && wy % 4 < 2;
                    if (window && tools::Hash01(static_cast<uint32_t>(wx / 3 + 64 * (wy / 4)), n, 157u + layer) < 0.92f) {
                        v = lit;
                    }
                    if (px == x0 || px == x1 - 1) {
                        v = tools::Add(v, tools::Scale(lit, 0.5f));  // a bright edge on each tower
                    }
                    c.at(px, py) = v;
                }
            }
            // The skyline: a crisp roof line.
            for (int px = std::max(0, x0); px < std::min(W, x1); ++px) {
                if (top >= 0.0f) {
                    c.at(px, static_cast<int>(top)) = tools::Add(c.at(px, static_cast<int>(top)), tools::Scale(lit, 0.6f));
                }
            }
            x += w + 1.0f + 5.0f * tools::Hash01(n, 4, 151u + layer);
            ++n;
        }
    }
    // The river: each column's towers mirrored, streaked and dimmer with depth.
    for (int py = static_cast<int>(shore); py < H; ++py) {
        const int src = static_cast<int>(2.0f * shore - static_cast<float>(py)) - 1;
        const float k = 0.9f * std::exp(-(static_cast<float>(py) - shore) / 90.0f);
        for (int px = 0; px < W; ++px) {
            const int sx = std::clamp(px + static_cast<int>(2.0f * std::sin(static_cast<float>(py) * 0.9f)), 0, W - 1);
            c.at(px, py) = tools::Add(c.at(px, py), tools::Scale(c.at(sx, std::clamp(src, 0, H - 1)), k));
        }
    }
    LightLine(c, 0.0f, shore, 319.0f, shore, Hex(0x6A5A8A));
    Stars(c, 40, 103u, 0.5f, 0.0f, 50.0f);
    return c;
}

// 7: the last mesh. A dark chequered plain running to a glowing horizon
// under a night sky; the twisted bar turns low on the right.
Canvas Background7() {
    Canvas c = tools::MakeCanvas(W, H);
    constexpr float horizon = 92.0f;
    tools::Shade(c, [&](float x, float y) {
        if (y < horizon) {
            Rgb sky = Gradient({{0.0f, Hex(0x04040C)}, {0.7f, Hex(0x16122A)}, {0.93f, Hex(0x6A2A3A)},
                                {1.0f, Hex(0xE07A4A)}},
                               y / horizon);
            return sky;
        }
        const float depth = y - horizon + 0.5f;
        const float z = 600.0f / depth;
        const float wx = (x - 160.0f) * z / 90.0f;
        const float wz = z / 4.0f;
        const bool check = (static_cast<int>(std::floor(wx)) + static_cast<int>(std::floor(wz))) % 2 == 0;
        const float fog = std::exp(-depth / 18.0f);
        Rgb tile = check ? Hex(0x1A1826) : Hex(0x08080E);
        // Tiles smaller than a few pixels would alias into moire: they
        // blend to their mean towards the horizon.
        const float tile_px = std::min(depth * depth / 150.0f, 0.15f * depth);
        tile = tools::Mix(tools::Mix(Hex(0x1A1826), Hex(0x08080E), 0.5f), tile, Clamp01((tile_px - 1.5f) / 2.5f));
        // the horizon's glow reflected on the near tiles
        tile = tools::Add(tile, tools::Scale(Hex(0x5A2A2A), 0.25f * std::exp(-std::fabs(x - 160.0f) / 90.0f) *
                                                                    (check ? 1.0f : 0.4f)));
        return tools::Mix(tile, Hex(0xB05A4A), fog * 0.9f);
    });
    Stars(c, 70, 113u, 0.7f, 0.0f, 60.0f);
    // Distant towers on the horizon.
    Mask towers = tools::MakeMask(W, H);
    for (int i = 0; i < 14; ++i) {
        const float x = 8.0f + 22.0f * static_cast<float>(i) + 8.0f * tools::Hash01(static_cast<uint32_t>(i), 1, 127u);
        const float w = 4.0f + 6.0f * tools::Hash01(static_cast<uint32_t>(i), 2, 127u);
        const float h = 4.0f + 16.0f * std::pow(tools::Hash01(static_cast<uint32_t>(i), 3, 127u), 2.0f);
        tools::MaskPolygon(towers, {x, horizon, x + w, horizon, x + w, horizon - h, x, horizon - h});
    }
    tools::Paint(c, towers, 0, 0, Hex(0x140A16));
    CalmDown(c, BAR_CALM, Hex(0x020204), 0.92f, 70.0f, 117u);
    return c;
}

// 8: the close. An aurora over a dark ridge, the show's name and its credits.
Canvas Background8() {
    Canvas c = tools::MakeCanvas(W, H);
    tools::Shade(c, [](float x, float y) {
        Rgb base = Gradient({{0.0f, Hex(0x020414)}, {0.7f, Hex(0x081428)}, {1.0f, Hex(0x0C1A2A)}}, y / H);
        // Curtains of light: bands along a wavy line, streaked vertically.
        const float wave = 70.0f + 18.0f * std::sin(x / 45.0f) + 10.0f * tools::Fbm(x / 60.0f, 0.5f, 3, 131u);
        const float d = (y - wave);
        const float curtain = std::exp(-d * d / 500.0f) * (d < 0 ? 1.0f : 0.6f);
        const float streak = 0.55f + 0.45f * tools::Fbm(x / 4.0f, y / 80.0f, 3, 137u);
        base = tools::Add(base, tools::Scale(Hex(0x30E890), curtain * streak * 0.7f));
        base = tools::Add(base, tools::Scale(Hex(0xA040D0), std::exp(-(d + 30.0f) * (d + 30.0f) / 400.0f) * streak * 0.35f));
        return base;
    });
    Stars(c, 110, 139u, 0.8f, 0.0f, 150.0f);
    Mask ridge = tools::MakeMask(W, H);
    for (int x = 0; x < W; ++x) {
        const float top = 172.0f - 16.0f * tools::Fbm(static_cast<float>(x) / 40.0f, 2.0f, 4, 149u);
        for (int y = 0; y < H; ++y) {
            ridge.ref(x, y) = Clamp01(static_cast<float>(y) + 1.0f - top);
        }
    }
    tools::Paint(c, ridge, 0, 0, Hex(0x02040A));
    tools::TextStyle title;
    title.pixel_height = 40;
    title.tracking = 2.0f;
    title.slant = 0.18f;
    Lettering(c, "AFTERIMAGE", title, 160, 16,
              [](float, float y) {
                  return Gradient({{16.0f, Hex(0xFFFFFF)}, {34.0f, Hex(0x9AE8FF)}, {35.0f, Hex(0x1A2A58)},
                                   {48.0f, Hex(0x7AF0C0)}},
                                  y);
              },
              Hex(0x040818), Hex(0x40C0FF), 0.8f);
    tools::TextStyle small;
    small.font = tools::FONT_SANS;
    small.pixel_height = 13;
    small.tracking = 1.0f;
    Lettering(c, "thanks for watching", small, 160, 96, [](float, float) { return Hex(0xE8F0FF); }, Hex(0x040818),
              Hex(0x2A6AFF), 0.6f);
    tools::TextStyle credits;
    credits.font = tools::FONT_SANS_BOLD;
    credits.pixel_height = 14;
    credits.tracking = 1.0f;
    Lettering(c, "code  Vexel      music  Lumo", credits, 160, 126, [](float, float) { return Hex(0xFFD890); },
              Hex(0x100806), Hex(0xFF8A3A), 0.5f);
    return c;
}

// ---------------------------------------------------------------- titles

// A title picture: colours plus opacity, built from lettering.
struct Title {
    Canvas colour;
    Mask alpha;
};

// One line of a title: text, style, fill function of the title's own
// coordinates, and where its top-left lands.
struct TitleLine {
    std::string text;
    tools::TextStyle style;
    std::function<Rgb(float, float)> fill;
    Rgb outline;
    int x = 0, y = 0;
};

// Lays the lines out, adds a dark outline and a drop shadow, and crops the
// result to its ink plus a margin, width rounded up to even.
Title MakeTitle(const std::vector<TitleLine>& lines, Rgb shadow) {
    struct Placed {
        Mask fill, edge;
        int x, y;
    };
    std::vector<Placed> placed;
    int maxx = 0, maxy = 0;
    constexpr int pad = 4;
    for (const TitleLine& l : lines) {
        Placed p{tools::RenderText(l.text, l.style, pad), {}, l.x, l.y};
        p.edge = tools::Dilate(p.fill, 1.6f);
        maxx = std::max(maxx, l.x + p.fill.width + 3);
        maxy = std::max(maxy, l.y + p.fill.height + 3);
        placed.push_back(std::move(p));
    }
    Title t;
    t.colour = tools::MakeCanvas(maxx, maxy);
    t.alpha = tools::MakeMask(maxx, maxy);
    auto stamp = [&](const Mask& m, int ox, int oy, float k) {
        for (int y = 0; y < m.height; ++y) {
            for (int x = 0; x < m.width; ++x) {
                const int tx = ox + x, ty = oy + y;
                if (tx >= 0 && ty >= 0 && tx < maxx && ty < maxy) {
                    t.alpha.ref(tx, ty) = std::max(t.alpha.ref(tx, ty), m.at(x, y) * k);
                }
            }
        }
    };
    for (const Placed& p : placed) {  // shadow first, 2 pixels down and right
        tools::Paint(t.colour, p.edge, p.x + 2, p.y + 2, shadow);
        stamp(p.edge, p.x + 2, p.y + 2, 1.0f);
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        tools::Paint(t.colour, placed[i].edge, placed[i].x, placed[i].y, lines[i].outline);
        stamp(placed[i].edge, placed[i].x, placed[i].y, 1.0f);
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        tools::PaintWith(t.colour, placed[i].fill, placed[i].x, placed[i].y, lines[i].fill);
    }
    // Crop to the opaque part plus one pixel.
    int x0 = maxx, y0 = maxy, x1 = -1, y1 = -1;
    for (int y = 0; y < maxy; ++y) {
        for (int x = 0; x < maxx; ++x) {
            if (t.alpha.at(x, y) >= 0.5f) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    x0 = std::max(0, x0 - 1);
    y0 = std::max(0, y0 - 1);
    int cw = x1 + 2 - x0, ch = y1 + 2 - y0;
    cw += cw & 1;
    Title out;
    out.colour = tools::MakeCanvas(cw, ch);
    out.alpha = tools::MakeMask(cw, ch);
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            if (x0 + x < maxx && y0 + y < maxy) {
                out.colour.at(x, y) = t.colour.at(x0 + x, y0 + y);
                out.alpha.ref(x, y) = t.alpha.at(x0 + x, y0 + y);
            }
        }
    }
    return out;
}

// Opaque pixels keep their colour with blue raised to at least 1 (blue 0 is
// the show's transparent pixel); transparent ones become 0.
std::vector<uint32_t> TitlePixels(const Title& t) {
    std::vector<uint32_t> px = tools::ToPixels(t.colour);
    for (size_t i = 0; i < px.size(); ++i) {
        if (t.alpha.a[i] < 0.5f) {
            px[i] = 0;
        } else if ((px[i] & 0xFF) == 0) {
            px[i] |= 1;
        }
    }
    return px;
}

// Where a title may go: the extremes of its sine path's top-left corner.
struct Path {
    int xmin, xmax, ymin, ymax;
};

void CheckFits(const char* name, int width, int height, Path p) {
    // Column 0 is never drawn and row 200 ends the picture: every pixel must
    // land in columns 1..319 and rows 0..199 wherever the path takes it.
    if (p.xmin < 1 || p.xmax + width - 1 > 319 || p.ymin < 0 || p.ymax + height - 1 > 199) {
        Fail(std::string(name) + ": " + std::to_string(width) + "x" + std::to_string(height) +
             " leaves the screen on its path");
    }
}

// One plane with a palette: the most used colours (5 bits per channel) make
// the palette, every pixel takes the nearest entry. Index 0 is the
// transparent black; no other entry has blue 0.
std::vector<uint8_t> Quantise(const std::vector<uint32_t>& px, std::array<uint32_t, 256>& palette) {
    std::map<uint32_t, std::pair<uint32_t, std::array<uint64_t, 3>>> bins;  // bin -> count, colour sums
    for (uint32_t p : px) {
        if (p == 0) {
            continue;
        }
        const uint32_t bin = ((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31);
        auto& b = bins[bin];
        ++b.first;
        b.second[0] += (p >> 16) & 0xFF;
        b.second[1] += (p >> 8) & 0xFF;
        b.second[2] += p & 0xFF;
    }
    std::vector<std::pair<uint32_t, uint32_t>> order;  // (count, bin)
    for (const auto& [bin, b] : bins) {
        order.emplace_back(b.first, bin);
    }
    std::stable_sort(order.begin(), order.end(), [](auto a, auto b) { return a.first > b.first; });
    palette.fill(0);
    size_t used = 1;
    for (size_t i = 0; i < order.size() && used < 256; ++i, ++used) {
        const auto& b = bins[order[i].second];
        const uint32_t r = static_cast<uint32_t>(b.second[0] / b.first);
        const uint32_t g = static_cast<uint32_t>(b.second[1] / b.first);
        const uint32_t bl = std::max<uint32_t>(1, static_cast<uint32_t>(b.second[2] / b.first));
        palette[used] = r << 16 | g << 8 | bl;
    }
    std::vector<uint8_t> indices(px.size(), 0);
    std::map<uint32_t, uint8_t> memo;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t p = px[i];
        if (p == 0) {
            continue;
        }
        const auto found = memo.find(p);
        if (found != memo.end()) {
            indices[i] = found->second;
            continue;
        }
        int best = 1;
        long best_d = -1;
        for (size_t k = 1; k < used; ++k) {
            const long dr = static_cast<long>((p >> 16) & 0xFF) - static_cast<long>((palette[k] >> 16) & 0xFF);
            const long dg = static_cast<long>((p >> 8) & 0xFF) - static_cast<long>((palette[k] >> 8) & 0xFF);
            const long db = static_cast<long>(p & 0xFF) - static_cast<long>(palette[k] & 0xFF);
            const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (best_d < 0 || d < best_d) {
                best_d = d;
                best = static_cast<int>(k);
            }
        }
        indices[i] = static_cast<uint8_t>(best);
        memo.emplace(p, static_cast<uint8_t>(best));
    }
    return indices;
}

void SaveTitle(const char* name, const Title& t, bool palette8, Path path) {
    const int w = t.colour.width, h = t.colour.height;
    CheckFits(name, w, h, path);
    const std::vector<uint32_t> px = TitlePixels(t);
    std::vector<uint8_t> bytes;
    if (palette8) {
        std::array<uint32_t, 256> palette{};
        const std::vector<uint8_t> indices = Quantise(px, palette);
        bytes = tools::PcxEncode8(w, h, indices, palette, 5);
    } else {
        bytes = tools::PcxEncode24(w, h, px, 5);
    }
    if (!tools::WriteBytes(g_dir + "/" + name, bytes)) {
        Fail(std::string("Cannot write ") + name);
    }
    std::printf("%s: %dx%d, %s, %zu bytes\n", name, w, h, palette8 ? "8-bit palette" : "24-bit", bytes.size());
}

std::function<Rgb(float, float)> VerticalFill(std::vector<std::pair<float, Rgb>> stops) {
    return [stops = std::move(stops)](float, float y) { return Gradient(stops, y); };
}

// Chrome: a sky half over a dark horizon line and a warm ground half.
std::function<Rgb(float, float)> ChromeFill(float top, float bottom, Rgb sky, Rgb ground) {
    return [=](float, float y) {
        const float t = (y - top) / (bottom - top);
        return Gradient({{0.0f, Hex(0xFFFFFF)}, {0.48f, sky}, {0.5f, Hex(0x181830)}, {0.56f, ground},
                         {1.0f, tools::Mix(ground, Hex(0xFFFFFF), 0.6f)}},
                        t);
    };
}

tools::TextStyle Style(const char* font, int size, float tracking, float slant) {
    tools::TextStyle s;
    s.font = font;
    s.pixel_height = size;
    s.tracking = tracking;
    s.slant = slant;
    return s;
}

// The extremes of a title's path in the show: x = x0 + trunc(ax cos),
// y = y0 + trunc(ay sin).
Path PathOf(int overlay) {
    const control::OverlayWindow& w = *control::WindowOfOverlay(overlay);
    return {control::PathLeast(w.x), control::PathMost(w.x), control::PathLeast(w.y), control::PathMost(w.y)};
}

Title Koodi() {
    return MakeTitle(
        {
            {"code", Style(tools::FONT_SANS, 15, 1.0f, 0.0f), VerticalFill({{4, Hex(0x9AF0FF)}, {18, Hex(0x3A9AFF)}}),
             Hex(0x06081E), 4, 0},
            {"Vexel", Style(tools::FONT_SANS_BOLD, 40, 1.0f, 0.2f), ChromeFill(16, 50, Hex(0x5AB0FF), Hex(0xFF9A3A)),
             Hex(0x08061A), 22, 12},
        },
        Hex(0x020210));
}

Title Musa() {
    return MakeTitle(
        {
            {"music", Style(tools::FONT_SANS, 15, 1.0f, 0.0f), VerticalFill({{4, Hex(0xFFC8F0)}, {18, Hex(0xFF5AC0)}}),
             Hex(0x1A0616), 4, 0},
            {"Lumo", Style(tools::FONT_SANS_BOLD, 42, 1.0f, 0.2f), ChromeFill(16, 52, Hex(0xFF7AD8), Hex(0xFFD05A)),
             Hex(0x1A0618), 10, 12},
            {"\u266A \u266B \u266A", Style(tools::FONT_SANS, 22, 4.0f, 0.0f),
             VerticalFill({{56, Hex(0xFFE0A0)}, {74, Hex(0xFF8A5A)}}), Hex(0x1A0810), 34, 54},
        },
        Hex(0x080208));
}

Title Mika() {
    return MakeTitle({{"mik\u00e4?", Style(tools::FONT_SANS_BOLD, 46, 3.0f, 0.22f),
                       ChromeFill(4, 46, Hex(0x7AF0A0), Hex(0x3A8A4A)), Hex(0x041008), 0, 0}},
                     Hex(0x020804));
}

Title Miksi() {
    return MakeTitle({{"miksi?", Style(tools::FONT_SANS_BOLD, 33, 1.0f, 0.2f),
                       ChromeFill(4, 38, Hex(0xFF8A6A), Hex(0xB0302A)), Hex(0x140404), 0, 0}},
                     Hex(0x080202));
}

Title Missa() {
    return MakeTitle({{"miss\u00e4?", Style(tools::FONT_SANS_BOLD, 28, 1.0f, 0.22f),
                       ChromeFill(4, 30, Hex(0xFFE07A), Hex(0xE0802A)), Hex(0x140A02), 0, 0}},
                     Hex(0x080402));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_pictures OUTDIR\n");
        platform::Quit(2);
    }
    g_dir = argv[1];
    const auto& backgrounds = control::BACKGROUND_FILES;
    SaveJpeg(backgrounds[0], Background1());
    SaveJpeg(backgrounds[1], Background2());
    SaveJpeg(backgrounds[2], Background3());
    SaveJpeg(backgrounds[3], Background4());
    SaveJpeg(backgrounds[4], Background5());
    SaveJpeg(backgrounds[5], Background6());
    SaveJpeg(backgrounds[6], Background7());
    SaveJpeg(backgrounds[7], Background8());
    const auto& titles = control::OVERLAY_FILES;
    SaveTitle(titles[0], Koodi(), true, PathOf(0));
    SaveTitle(titles[1], Musa(), false, PathOf(1));
    SaveTitle(titles[2], Mika(), true, PathOf(2));
    SaveTitle(titles[3], Miksi(), false, PathOf(3));
    SaveTitle(titles[4], Missa(), true, PathOf(4));
    platform::Quit(0);
}
