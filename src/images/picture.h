// A loaded image: its size and an owned buffer of 32-bit 0x00RRGGBB pixels
// without row padding, drawn and copied through pixels_view.
#pragma once

#include <cstddef>
#include <cstdint>

namespace images {

struct Picture {
    uint8_t version = 0;            // PCX version byte (PCX only)
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 0;     // PCX bits per pixel per plane, informational
    uint8_t planes = 0;             // PCX colour planes
    uint32_t* palette = nullptr;    // owned; 256 entries 0x00RRGGBB, one-plane version-5 PCX only
    uint32_t* pixels = nullptr;     // owned; width*height pixels
    uint32_t* palette_view = nullptr;  // not owned; equals palette
    uint32_t* pixels_view = nullptr;   // not owned; equals pixels
};

// Allocates an empty record; null when memory is short.
Picture* NewPicture();

// Releases pixels, then palette, then the record. Null pointers are skipped.
void FreePicture(Picture* picture);

// A buffer of count pixels, all 0, for a picture's pixels: it starts on a
// 64-byte boundary, as the frames do, so that copying a background into a
// frame streams whole cache lines. Null when memory is short (or count is
// absurd); released by FreePicture (std::free).
uint32_t* NewPixels(size_t count);

}  // namespace images
