// PCX writer: headers, line run-length encoding, one- and three-plane files.
#include "lib/pcx_writer.h"

#include <cstdio>
#include <cstring>

namespace tools {

namespace {

// Builds PCX files in memory: a header, then run-length encoded lines, then an optional palette.
// Both encoders take the line length from the header they have just written and fill a scratch
// line of that size, so the declared and encoded lengths agree. PcxEncodeLine compresses that line
// onto the end of the output. Pixel vectors must hold at least width times height entries, as they
// are indexed unchecked.
uint16_t EvenBytesPerLine(int width) { return static_cast<uint16_t>((width + 1) & ~1); }

PcxHeader MakeHeader(int width, int height, uint8_t planes, uint8_t version) {
    PcxHeader header;
    header.version = version;
    // The limits are inclusive: a width of 319 gives xmax 318, while bytes_per_line becomes 320.
    header.xmax = static_cast<uint16_t>(width - 1);
    header.ymax = static_cast<uint16_t>(height - 1);
    header.planes = planes;
    header.bytes_per_line = EvenBytesPerLine(width);
    return header;
}

void AppendHeader(const PcxHeader& header, std::vector<uint8_t>& out) {
    const auto bytes = PcxHeaderBytes(header);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::array<uint8_t, 128> PcxHeaderBytes(const PcxHeader& h) {
    std::array<uint8_t, 128> b{};
    // The record is copied as it lies in memory, so it must be exactly as long as the header on
    // disk.
    static_assert(sizeof h == b.size());
    std::memcpy(b.data(), &h, b.size());
    return b;
}

void PcxEncodeLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < count) {
        const uint8_t value = line[i];
        size_t run = 1;
        // The count has to fit in the low six bits of its byte, hence 63. Seventy bytes of 7
        // become FF 07 C7 07.
        while (i + run < count && line[i + run] == value && run < 63) {
            ++run;
        }
        // A byte with both top bits set reads as a count, so a lone C5 has to go out as C1 C5.
        if (run > 1 || value >= 0xC0) {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
        }
        out.push_back(value);
        i += run;
    }
}

std::vector<uint8_t> PcxEncode8(int width, int height, const std::vector<uint8_t>& indices,
                                const std::array<uint32_t, 256>& palette, uint8_t version) {
    std::vector<uint8_t> out;
    const PcxHeader header = MakeHeader(width, height, 1, version);
    AppendHeader(header, out);
    // Starts at zero and is reused for all rows; the pixel loop does not reach the padding byte of
    // an odd width, so that byte stays 0.
    std::vector<uint8_t> line(header.bytes_per_line, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            line[static_cast<size_t>(x)] = indices[static_cast<size_t>(y) * width + x];
        }
        PcxEncodeLine(line.data(), line.size(), out);
    }
    if (version == 5) {
        out.push_back(12);
        for (uint32_t entry : palette) {
            out.push_back(static_cast<uint8_t>(entry >> 16));
            out.push_back(static_cast<uint8_t>(entry >> 8));
            out.push_back(static_cast<uint8_t>(entry));
        }
    }
    return out;
}

std::vector<uint8_t> PcxEncode24(int width, int height, const std::vector<uint32_t>& pixels,
                                 uint8_t version) {
    std::vector<uint8_t> out;
    const PcxHeader header = MakeHeader(width, height, 3, version);
    AppendHeader(header, out);
    std::vector<uint8_t> line(header.bytes_per_line, 0);
    for (int y = 0; y < height; ++y) {
        for (int plane = 0; plane < 3; ++plane) {
            // Shifts of 16, 8 and 0 pick red, green and blue, and the cast drops the higher bits.
            const int shift = 16 - 8 * plane;
            for (int x = 0; x < width; ++x) {
                line[static_cast<size_t>(x)] =
                    static_cast<uint8_t>(pixels[static_cast<size_t>(y) * width + x] >> shift);
            }
            PcxEncodeLine(line.data(), line.size(), out);
        }
    }
    return out;
}

}  // namespace tools
