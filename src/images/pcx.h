// PCX reader: ZSoft run-length encoded files with one 8-bit indexed plane
// (256-colour palette in the last 768 bytes when the version is 5) or three
// 8-bit planes (a red, a green and a blue line per row), converted to a
// Picture of 0x00RRGGBB pixels.
//
// Refused: anything but a regular file of at most platform::MAX_PCX_BYTES,
// a first byte other than 10, a size of zero or less, more than 4096 pixels
// in either direction, a plane count other than 1 or 3. Image data that ends
// early leaves the remaining pixels 0 (index 0 before the palette step). The
// bytes-per-line field is ignored: rows carry no padding.
//
// The reader prints nothing: a refusal comes back as a value holding the
// exact text to print and its stream; the caller decides what to do.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/refusal.h"
#include "images/picture.h"

namespace images {

constexpr int PCX_HEADER_BYTES = 128;
constexpr int PCX_PALETTE_BYTES = 768;       // 256 x (red, green, blue) closing a version-5 file
constexpr int PCX_MAX_SIDE = 4096;           // larger pictures are refused

// The 128-byte file header, little-endian on disk, as one record: the reader
// copies it out of the file and the PCX writer in tools/ fills it in. The
// defaults are those of an 8-bit, run-length encoded version-5 file.
#pragma pack(push, 1)
struct PcxHeader {
    uint8_t manufacturer = 10;
    uint8_t version = 5;
    uint8_t encoding = 1;  // run-length
    uint8_t bits_per_pixel = 8;
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // the picture is xmax - xmin + 1 wide
    uint16_t hdpi = 72, vdpi = 72;
    uint8_t colormap[48] = {};  // the 16-colour palette, unused
    uint8_t reserved = 0;
    uint8_t planes = 1;
    uint16_t bytes_per_line = 0;  // ignored by the reader: rows carry no padding
    uint16_t palette_info = 1;
    uint8_t filler[58] = {};
};
#pragma pack(pop)
static_assert(sizeof(PcxHeader) == PCX_HEADER_BYTES);
static_assert(std::endian::native == std::endian::little, "the header is copied as it lies in the file");

// Reads a PCX file (relative to dir_fd when that is not -1) into a new
// picture. On any failure returns null and fills refusal; never prints.
[[nodiscard]] Picture* pcx_read32(const char* path, platform::Refusal& refusal, int dir_fd = -1);

// The same on a file already in memory; path names it in messages.
[[nodiscard]] Picture* pcx_read32_bytes(const char* path, const uint8_t* data, size_t size,
                                        platform::Refusal& refusal);

// How much image data a file holds: the bytes its run-length data decodes to
// before the file ends (before the palette and its marker byte in a file
// that has one), of the `needed` the picture's size asks for. For a picture
// the reader accepted, decoded < needed means the data was cut short.
struct PcxDataExtent {
    size_t decoded = 0;
    size_t needed = 0;
};
PcxDataExtent pcx_data_extent(const Picture& picture, const uint8_t* data, size_t size);

// Body decoders for one and three planes: picture holds the header fields
// (a size already checked), data is the whole file. Return false on failure
// with refusal filled; what they allocated stays in picture for FreePicture.
bool pcx_decode8(Picture* picture, const uint8_t* data, size_t size, platform::Refusal& refusal);
bool pcx_decode24(Picture* picture, const uint8_t* data, size_t size, platform::Refusal& refusal);

}  // namespace images
