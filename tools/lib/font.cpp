// FreeType lettering: lays out a line with the font's advances and kerning,
// rasterises each glyph as an 8-bit anti-aliased bitmap and gathers the
// coverage into one mask.
#include "lib/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/quit.h"

namespace tools {

namespace {

// Turns a line of text into a coverage mask in two passes. The first decodes the characters, moves
// a fractional pen along the baseline and keeps a copy of each rendered glyph with its pen
// position. The ink bounds of those copies, slant included, then fix the mask's size and origin.
// The second pass adds the glyphs' coverage to the mask. Baseline coordinates have y growing
// downwards, whereas FreeType's top offsets grow upwards, hence the sign changes.
std::vector<uint32_t> DecodeUtf8(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            // The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9. The length tests in these branches keep
            // the reads inside the string.
            cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            len = 2;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Holds its own copy of the pixels because FreeType reuses the face's glyph slot on the next load.
struct Glyph {
    int left = 0, top = 0;  // bitmap origin relative to the pen on the baseline
    int width = 0, rows = 0;
    // Coverage 0 to 255, width bytes per row with no padding.
    std::vector<uint8_t> bits;
    // Pen x in pixels when the glyph was placed; the fraction is kept for the second pass.
    float pen = 0.0f;
};

}  // namespace

Mask RenderText(const std::string& utf8, const TextStyle& style, int pad) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, style.font, 0, &face) != 0) {
        std::printf("Cannot read font %s\n", style.font);
        platform::Quit(1);
    }
    // A width of 0 tells FreeType to use the height for both directions.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(style.pixel_height));
    std::vector<Glyph> glyphs;
    float pen = 0.0f;
    FT_UInt previous = 0;
    for (uint32_t cp : DecodeUtf8(utf8)) {
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        // Index 0 is the font's missing glyph, so no kerning is applied at the start of the line
        // or after such a glyph.
        if (previous != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kern{};
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern);
            // FreeType counts in 1/64 pixel: a kern.x of -128 pulls the pen back 2 pixels.
            pen += static_cast<float>(kern.x) / 64.0f;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            continue;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        Glyph g;
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.pen = pen;
        g.bits.resize(static_cast<size_t>(g.width) * g.rows);
        for (int y = 0; y < g.rows; ++y) {
            for (int x = 0; x < g.width; ++x) {
                // Source rows are pitch bytes apart, which can be more than the width, so the rows
                // are copied pixel by pixel into the tight layout.
                g.bits[static_cast<size_t>(y) * g.width + x] = bm.buffer[y * bm.pitch + x];
            }
        }
        glyphs.push_back(std::move(g));
        pen += static_cast<float>(face->glyph->advance.x) / 64.0f + style.tracking;
        previous = index;
    }
    const int ascent = static_cast<int>(std::ceil(static_cast<float>(face->size->metrics.ascender) / 64.0f));
    // Ink bounds in baseline coordinates, shear included.
    float minx = 1e9f, maxx = -1e9f;
    // The bounds start inverted, so the first inked glyph replaces them; if there is none, minx
    // stays above maxx and the test below catches it.
    int miny = 1 << 30, maxy = -(1 << 30);
    for (const Glyph& g : glyphs) {
        // Blanks have no ink to measure; their advance already shows in the pen of the glyphs
        // after them.
        if (g.width == 0) {
            continue;
        }
        const float x0 = g.pen + static_cast<float>(g.left);
        const float x1 = x0 + static_cast<float>(g.width);
        // With slant 0.25, top 20 and 24 rows, the top edge moves by 5 and the bottom edge by -1,
        // so the box grows 1 pixel to the left and 5 to the right.
        const float s_top = style.slant * static_cast<float>(g.top);
        const float s_bottom = style.slant * static_cast<float>(g.top - g.rows);
        minx = std::min(minx, x0 + std::min(s_top, s_bottom));
        maxx = std::max(maxx, x1 + std::max(s_top, s_bottom));
        miny = std::min(miny, -g.top);
        maxy = std::max(maxy, g.rows - g.top);
    }
    (void)ascent;
    // Text without ink still yields a small blank mask, so callers get valid dimensions.
    if (glyphs.empty() || minx > maxx) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return MakeMask(2 * pad + 1, 2 * pad + 1);
    }
    // Maps baseline coordinates to mask columns: minx -1.3 with pad 2 gives ox 4, so the leftmost
    // ink starts at 2.7, inside the column after the padding.
    const int ox = pad - static_cast<int>(std::floor(minx));
    const int oy = pad - miny;
    // The extra column takes the right-hand share of a last pixel that falls between two columns.
    Mask m = MakeMask(static_cast<int>(std::ceil(maxx)) - static_cast<int>(std::floor(minx)) + 2 * pad + 1,
                      maxy - miny + 2 * pad);
    for (const Glyph& g : glyphs) {
        for (int y = 0; y < g.rows; ++y) {
            const float above = static_cast<float>(g.top - y);  // height above the baseline
            const float shift = style.slant * above;
            for (int x = 0; x < g.width; ++x) {
                const float v = static_cast<float>(g.bits[static_cast<size_t>(y) * g.width + x]) / 255.0f;
                if (v <= 0.0f) {
                    continue;
                }
                // Split the sheared pixel between its two neighbours.
                const float fx = static_cast<float>(ox) + g.pen + static_cast<float>(g.left + x) + shift;
                const int ix = static_cast<int>(std::floor(fx));
                const float frac = fx - static_cast<float>(ix);
                const int iy = oy - g.top + y;
                if (iy < 0 || iy >= m.height) {
                    continue;
                }
                if (ix >= 0 && ix < m.width) {
                    // At fx 10.25, column 10 gets three quarters of the coverage and column 11 one
                    // quarter. Adding lets neighbouring shares build up to full coverage, and the
                    // cap keeps overlapping glyphs at 1.
                    m.ref(ix, iy) = std::min(1.0f, m.ref(ix, iy) + v * (1.0f - frac));
                }
                if (ix + 1 >= 0 && ix + 1 < m.width) {
                    m.ref(ix + 1, iy) = std::min(1.0f, m.ref(ix + 1, iy) + v * frac);
                }
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return m;
}

}  // namespace tools
