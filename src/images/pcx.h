// PCX reader: ZSoft run-length encoded files with one 8-bit indexed plane
// (256-colour palette in the last 768 bytes when the version is 5) or three
// 8-bit planes (a red, a green and a blue line per row), converted to a
// Picture of 0x00RRGGBB pixels.
//
// Refused: a first byte other than 10, a size of zero or less, more than
// 4096 pixels in either direction, a plane count other than 1 or 3. Image
// data that ends early leaves the remaining pixels 0 (index 0 before the
// palette step). The bytes-per-line field is ignored: rows carry no padding.
#pragma once

#include <cstdio>

#include "images/picture.h"

namespace images {

constexpr int PCX_HEADER_BYTES = 128;
constexpr int PCX_READ_BUFFER_BYTES = 5120;  // the data is read in chunks of this size
constexpr int PCX_PALETTE_BYTES = 768;       // 256 x (red, green, blue) closing a version-5 file
constexpr int PCX_MAX_SIDE = 4096;           // larger pictures are refused

// Reads a PCX file into a new picture. Prints a message and returns null on
// any failure; never ends the program.
Picture* pcx_read32(const char* path);

// Body decoders for one and three planes: picture holds the header fields
// (a size already checked), file is open. Return false on failure, with the
// message printed; what they allocated stays in picture for FreePicture.
bool pcx_decode8(Picture* picture, std::FILE* file);
bool pcx_decode24(Picture* picture, std::FILE* file);

}  // namespace images
