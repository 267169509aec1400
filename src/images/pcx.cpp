// PCX reader (see pcx.h for what it takes and refuses).
//
// The data after the 128-byte header is read through a 5,120-byte buffer; a
// refill that delivers nothing ends the data. Run-length codes: a byte with
// both top bits set is a run of (b & 0x3F) copies of the next byte (a run of
// 0 still consumes its value); any other byte stands for itself. Runs go on
// across rows and planes as one stream, and the stream is cut when the
// picture is full. Every buffer starts zeroed, so a picture whose data ends
// early keeps 0 in the pixels never reached.
#include "images/pcx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace images {
namespace {

constexpr uint8_t PCX_MANUFACTURER = 10;
constexpr uint8_t PCX_PALETTE_VERSION = 5;
constexpr uint8_t RUN_FLAGS = 0xC0;
constexpr uint8_t RUN_COUNT_MASK = 0x3F;

constexpr const char* NO_MEMORY = "Not enough memory to allocate buffer\n";
constexpr const char* NO_BUFFER_MEMORY = "Insuficient memory to allocate BUFFER!\n";
constexpr const char* READ_ERROR = "Error reading file!\n";

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// The chunked reader over the file's image data.
struct ChunkReader {
    std::FILE* file;
    uint8_t* buffer;
    size_t filled = 0;
    size_t next = 0;
    bool ended = false;

    // The next data byte; false when the data has ended.
    bool Next(uint8_t& byte) {
        if (next == filled) {
            if (ended) return false;
            filled = std::fread(buffer, 1, PCX_READ_BUFFER_BYTES, file);
            next = 0;
            if (filled == 0) {
                ended = true;
                return false;
            }
        }
        byte = buffer[next++];
        return true;
    }
};

// Run-length decodes up to `count` bytes from offset 128 of file, handing
// each to put(index, value). Stops at count or at the end of the data.
template <typename Put>
void DecodeRuns(std::FILE* file, uint8_t* buffer, size_t count, Put put) {
    ChunkReader reader{file, buffer};
    if (std::fseek(file, PCX_HEADER_BYTES, SEEK_SET) != 0) return;
    size_t produced = 0;
    uint8_t code = 0;
    while (produced < count && reader.Next(code)) {
        if ((code & RUN_FLAGS) == RUN_FLAGS) {
            uint8_t value = 0;
            if (!reader.Next(value)) return;
            const size_t run = code & RUN_COUNT_MASK;
            const size_t end = produced + run < count ? produced + run : count;
            while (produced < end) put(produced++, value);
        } else {
            put(produced++, code);
        }
    }
}

uint8_t* AllocReadBuffer() {
    auto* buffer = static_cast<uint8_t*>(std::malloc(PCX_READ_BUFFER_BYTES));
    if (!buffer) std::printf("%s", NO_BUFFER_MEMORY);
    return buffer;
}

size_t PixelCount(const Picture* picture) {
    return static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
}

// The header checks added to the format's own: a usable size and a plane
// layout the decoders know. Prints why and returns false otherwise.
bool HeaderUsable(const Picture* picture, const char* path) {
    if (picture->width <= 0 || picture->height <= 0 || picture->width > PCX_MAX_SIDE ||
        picture->height > PCX_MAX_SIDE) {
        std::printf("PCX file %s has an unusable size of %d x %d pixels!\n", path, picture->width,
                    picture->height);
        return false;
    }
    if (picture->planes != 1 && picture->planes != 3) {
        std::printf("PCX file %s has %d colour planes; only 1 or 3 can be read!\n", path, picture->planes);
        return false;
    }
    return true;
}

}  // namespace

bool pcx_decode8(Picture* picture, std::FILE* file) {
    uint8_t* buffer = AllocReadBuffer();
    if (!buffer) return false;
    const size_t count = PixelCount(picture);
    picture->pixels = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (!picture->pixels) {
        std::printf("%s", NO_MEMORY);
        std::free(buffer);
        return false;
    }
    uint32_t* pixels = picture->pixels;
    DecodeRuns(file, buffer, count, [pixels](size_t i, uint8_t value) { pixels[i] = value; });
    std::free(buffer);

    if (picture->version == PCX_PALETTE_VERSION) {
        // The palette is always the file's last 768 bytes, whatever precedes it.
        if (std::fseek(file, -PCX_PALETTE_BYTES, SEEK_END) != 0) {
            std::fprintf(stderr, "%s", READ_ERROR);
            return false;
        }
        picture->palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
        if (!picture->palette) {
            std::printf("%s", NO_MEMORY);
            return false;
        }
        uint8_t triplets[PCX_PALETTE_BYTES];
        if (std::fread(triplets, 1, PCX_PALETTE_BYTES, file) != PCX_PALETTE_BYTES) {
            std::fprintf(stderr, "%s", READ_ERROR);
            return false;
        }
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

bool pcx_decode24(Picture* picture, std::FILE* file) {
    uint8_t* buffer = AllocReadBuffer();
    if (!buffer) return false;
    const size_t count = PixelCount(picture);
    picture->pixels = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    auto* planes = static_cast<uint8_t*>(std::calloc(3 * count, 1));
    if (!picture->pixels || !planes) {
        std::printf("%s", NO_MEMORY);
        std::free(buffer);
        std::free(planes);
        return false;
    }
    DecodeRuns(file, buffer, 3 * count, [planes](size_t i, uint8_t value) { planes[i] = value; });
    std::free(buffer);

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

Picture* pcx_read32(const char* path) {
    Picture* picture = NewPicture();
    if (!picture) {
        std::printf("%s", NO_MEMORY);
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::printf("Cannot open input file %s.\n", path);
        FreePicture(picture);
        return nullptr;
    }

    bool ok = false;
    uint8_t header[PCX_HEADER_BYTES];
    if (std::fread(header, 1, PCX_HEADER_BYTES, file) != PCX_HEADER_BYTES) {
        std::fprintf(stderr, "%s", READ_ERROR);
    } else if (header[0] != PCX_MANUFACTURER) {
        std::printf("Not a PCX file!");
    } else {
        picture->version = header[1];
        picture->bits_per_pixel = header[3];
        picture->planes = header[65];
        picture->width = int32_t{Read16(&header[8])} - int32_t{Read16(&header[4])} + 1;
        picture->height = int32_t{Read16(&header[10])} - int32_t{Read16(&header[6])} + 1;
        if (HeaderUsable(picture, path)) {
            ok = picture->planes == 3 ? pcx_decode24(picture, file) : pcx_decode8(picture, file);
        }
    }
    std::fclose(file);
    if (!ok) {
        FreePicture(picture);
        return nullptr;
    }
    return picture;
}

}  // namespace images
