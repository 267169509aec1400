// PCX reader (see pcx.h for what it takes and refuses).
//
// The whole file is read into memory first (platform::ReadDataFile: regular
// files only, never more than MAX_PCX_BYTES). Run-length codes after the
// 128-byte header: a byte with both top bits set is a run of (b & 0x3F)
// copies of the next byte (a run of 0 still consumes its value); any other
// byte stands for itself. Runs go on across rows and planes as one stream,
// and the stream is cut when the picture is full; the data ends with the
// file. Every buffer starts zeroed, so a picture whose data ends early keeps
// 0 in the pixels never reached.
#include "images/pcx.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/data_file.h"

namespace images {
namespace {

constexpr uint8_t PCX_MANUFACTURER = 10;
constexpr uint8_t PCX_PALETTE_VERSION = 5;
constexpr uint8_t RUN_FLAGS = 0xC0;
constexpr uint8_t RUN_COUNT_MASK = 0x3F;

constexpr const char* NO_MEMORY = "Not enough memory to allocate buffer\n";
constexpr const char* READ_ERROR = "Error reading file!\n";

bool Refuse(platform::Refusal& refusal, std::string text, platform::Stream stream = platform::Stream::Out) {
    refusal = platform::Refusal{std::move(text), stream, 1};
    return false;
}

// Run-length decodes up to `count` bytes of the data after the header,
// handing each to put(index, value). Stops at count or at the end of the
// file; returns how many bytes were produced.
template <typename Put>
size_t DecodeRuns(const uint8_t* data, size_t size, size_t count, Put put) {
    size_t at = PCX_HEADER_BYTES;
    size_t produced = 0;
    while (produced < count && at < size) {
        const uint8_t code = data[at++];
        if ((code & RUN_FLAGS) == RUN_FLAGS) {
            if (at == size) break;  // a run code without its value ends the data
            const uint8_t value = data[at++];
            const size_t run = code & RUN_COUNT_MASK;
            const size_t end = produced + run < count ? produced + run : count;
            while (produced < end) put(produced++, value);
        } else {
            put(produced++, code);
        }
    }
    return produced;
}

size_t PixelCount(const Picture* picture) {
    return static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
}

// The header checks added to the format's own: a usable size and a plane
// layout the decoders know.
bool HeaderUsable(const Picture* picture, const char* path, platform::Refusal& refusal) {
    if (picture->width <= 0 || picture->height <= 0 || picture->width > PCX_MAX_SIDE ||
        picture->height > PCX_MAX_SIDE) {
        return Refuse(refusal, std::string("PCX file ") + path + " has an unusable size of " +
                                   std::to_string(picture->width) + " x " + std::to_string(picture->height) +
                                   " pixels!\n");
    }
    if (picture->planes != 1 && picture->planes != 3) {
        return Refuse(refusal, std::string("PCX file ") + path + " has " + std::to_string(picture->planes) +
                                   " colour planes; only 1 or 3 can be read!\n");
    }
    return true;
}

}  // namespace

bool pcx_decode8(Picture* picture, const uint8_t* data, size_t size, platform::Refusal& refusal) {
    const size_t count = PixelCount(picture);
    picture->pixels = NewPixels(count);
    if (!picture->pixels) return Refuse(refusal, NO_MEMORY);
    uint32_t* pixels = picture->pixels;
    DecodeRuns(data, size, count, [pixels](size_t i, uint8_t value) { pixels[i] = value; });

    if (picture->version == PCX_PALETTE_VERSION) {
        // The palette is always the file's last 768 bytes, whatever precedes it.
        if (size < static_cast<size_t>(PCX_PALETTE_BYTES)) {
            return Refuse(refusal, READ_ERROR, platform::Stream::Err);
        }
        picture->palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
        if (!picture->palette) return Refuse(refusal, NO_MEMORY);
        const uint8_t* triplets = data + size - PCX_PALETTE_BYTES;
        for (int i = 0; i < 256; ++i) {
            const uint8_t* rgb = &triplets[3 * i];
            picture->palette[i] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
        }
        for (size_t i = 0; i < count; ++i) pixels[i] = picture->palette[pixels[i]];
    }

    picture->palette_view = picture->palette;
    picture->pixels_view = picture->pixels;
    return true;
}

bool pcx_decode24(Picture* picture, const uint8_t* data, size_t size, platform::Refusal& refusal) {
    const size_t count = PixelCount(picture);
    picture->pixels = NewPixels(count);
    auto* planes = static_cast<uint8_t*>(std::calloc(3 * count, 1));
    if (!picture->pixels || !planes) {
        std::free(planes);
        return Refuse(refusal, NO_MEMORY);
    }
    DecodeRuns(data, size, 3 * count, [planes](size_t i, uint8_t value) { planes[i] = value; });

    // Each row is a red line, a green line and a blue line of `width` bytes.
    const size_t width = static_cast<size_t>(picture->width);
    const size_t height = static_cast<size_t>(picture->height);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* red = planes + 3 * y * width;
        const uint8_t* green = red + width;
        const uint8_t* blue = green + width;
        uint32_t* row = picture->pixels + y * width;
        for (size_t x = 0; x < width; ++x) {
            row[x] = (uint32_t{red[x]} << 16) | (uint32_t{green[x]} << 8) | blue[x];
        }
    }
    std::free(planes);
    picture->pixels_view = picture->pixels;
    return true;
}

Picture* pcx_read32_bytes(const char* path, const uint8_t* data, size_t size, platform::Refusal& refusal) {
    Picture* picture = NewPicture();
    if (!picture) {
        Refuse(refusal, NO_MEMORY);
        return nullptr;
    }
    bool ok = false;
    PcxHeader header;
    if (size >= sizeof header) std::memcpy(&header, data, sizeof header);
    if (size < sizeof header) {
        Refuse(refusal, READ_ERROR, platform::Stream::Err);
    } else if (header.manufacturer != PCX_MANUFACTURER) {
        Refuse(refusal, "Not a PCX file!");
    } else {
        picture->version = header.version;
        picture->bits_per_pixel = header.bits_per_pixel;
        picture->planes = header.planes;
        picture->width = int32_t{header.xmax} - int32_t{header.xmin} + 1;
        picture->height = int32_t{header.ymax} - int32_t{header.ymin} + 1;
        if (HeaderUsable(picture, path, refusal)) {
            ok = picture->planes == 3 ? pcx_decode24(picture, data, size, refusal)
                                      : pcx_decode8(picture, data, size, refusal);
        }
    }
    if (!ok) {
        FreePicture(picture);
        return nullptr;
    }
    return picture;
}

Picture* pcx_read32(const char* path, platform::Refusal& refusal, int dir_fd) {
    platform::DataFile file;
    try {
        file = platform::ReadDataFile(path, platform::MAX_PCX_BYTES, dir_fd);
    } catch (const std::bad_alloc&) {
        Refuse(refusal, NO_MEMORY);
        return nullptr;
    }
    if (!file.ok()) {
        using platform::DataFileError;
        if (file.error == DataFileError::NotRegular || file.error == DataFileError::TooLarge) {
            Refuse(refusal, std::string("Cannot read ") + path + ": it " + file.reason + "\n");
        } else if (file.error == DataFileError::Unreadable && file.opened) {
            Refuse(refusal, READ_ERROR, platform::Stream::Err);
        } else {
            Refuse(refusal, std::string("Cannot open input file ") + path + ".\n");
        }
        return nullptr;
    }
    return pcx_read32_bytes(path, file.bytes.data(), file.bytes.size(), refusal);
}

PcxDataExtent pcx_data_extent(const Picture& picture, const uint8_t* data, size_t size) {
    PcxDataExtent extent;
    extent.needed = PixelCount(&picture) * (picture.planes == 3 ? 3 : 1);
    // In a file that closes with a palette, the image data ends before the
    // marker byte and the 768 palette bytes (the reader, short of data, would
    // go on into them).
    size_t end = size;
    if (picture.planes == 1 && picture.version == PCX_PALETTE_VERSION) {
        end = size >= PCX_HEADER_BYTES + 1u + PCX_PALETTE_BYTES ? size - 1 - PCX_PALETTE_BYTES : PCX_HEADER_BYTES;
    }
    extent.decoded = DecodeRuns(data, end, extent.needed, [](size_t, uint8_t) {});
    return extent;
}

}  // namespace images
