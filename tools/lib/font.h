// Lettering for the picture generator: text rendered through FreeType from a
// TrueType font into a coverage mask.
#pragma once

#include <string>

#include "lib/raster.h"

namespace tools {

// The fonts the generator uses, from Debian's fonts-dejavu-core.
inline constexpr const char* FONT_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* FONT_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* FONT_SERIF_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
inline constexpr const char* FONT_MONO_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

struct TextStyle {
    const char* font = FONT_SANS_BOLD;
    int pixel_height = 24;   // em size in pixels
    float tracking = 0.0f;   // extra pixels between letters
    float slant = 0.0f;      // horizontal shear (italic look), x += slant * (baseline - y)
};

// Renders UTF-8 text; the mask is just large enough for the ink plus pad
// pixels on every side. Ends the generator with a message when the font
// cannot be read.
Mask RenderText(const std::string& utf8, const TextStyle& style, int pad = 0);

}  // namespace tools
