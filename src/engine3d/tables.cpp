// Sine and cosine tables, degree conversion and the shading palettes.
#include "engine3d/tables.h"

#include <cmath>

namespace engine3d {

// Fills the degree-indexed sine and cosine tables, which hold zeros until MakeTables has run, and
// builds colour ramps that do not depend on them.
std::array<float, 360> cos_tab{};
std::array<float, 360> sin_tab{};

namespace {
constexpr double PI = 3.141592653589793;
}

float DegToRad(float degrees) { return static_cast<float>(static_cast<double>(degrees) * PI / 180.0); }

void MakeTables() {
    for (int i = 0; i < 360; ++i) {
        const double rad = DegToRad(static_cast<float>(i));
        // The angle was already rounded to single, so cos_tab[90] is about -4.4e-8, not exactly 0.
        cos_tab[i] = static_cast<float>(std::cos(rad));
        sin_tab[i] = static_cast<float>(std::sin(rad));
    }
}

void gPalette32(uint32_t* Apalette, uint8_t r, uint8_t g, uint8_t b) {
    const int FACE_RED = r;
    const int FACE_GREEN = g;
    const int FACE_BLUE = b;
    for (int loop = 0; loop < PALETTE_SIZE; ++loop) {
        // Rises from 0 at entry 0 to 1 at entry 248; the cosine is even, so
        // entries 249..255 mirror 247..241.
        const float intensity = static_cast<float>(std::cos((248 - loop) / 496.0 * PI));
        // The high power confines the highlight to entries near 248, where it adds 80 and drives
        // each channel to 255 whatever the colour. At entry 124 it is practically 0, so c = 63
        // gives 44, then 176.
        const double highlight = std::pow(static_cast<double>(intensity), REFLECT) * LIGHT;
        auto component = [&](int c) -> uint32_t {
            int t = static_cast<int>(c * AMBIENT / 63.0 + c * static_cast<double>(intensity) + highlight);
            t *= 4;  // 0..63 scale to 0..252
            // Without the clamp a channel would spill into its neighbour when packed.
            if (t > 255) t = 255;
            return static_cast<uint32_t>(t);
        };
        const uint32_t blue = component(FACE_BLUE);
        const uint32_t green = component(FACE_GREEN);
        const uint32_t red = component(FACE_RED);
        Apalette[loop] = red << 16 | green << 8 | blue;
    }
}

}  // namespace engine3d
