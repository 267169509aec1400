// PutScreen32: one linear pass over the frame's 64,000 pixels per mode. Low
// bits are dropped; no rounding, no dithering.
#include "display/present.h"

#include <cstring>

#include "display/frame.h"
#include "display/screenmode.h"

namespace display {
namespace {

constexpr int WIDE_ROW = 640;  // pixels in a row of the 640-wide modes
constexpr int BAND_ROWS = 40;  // black rows above and below the picture in 640x480

void Put24(const uint32_t* src, uint8_t* dst) {
    // Four pixels become three words: B G R of each, packed 3 bytes apart.
    // One 4-byte store per word; a 12-byte block copy is much slower here.
    for (int i = 0; i < FRAME_PIXELS; i += 4) {
        const uint32_t p0 = src[i], p1 = src[i + 1], p2 = src[i + 2], p3 = src[i + 3];
        const uint32_t w0 = (p0 & 0x00FFFFFF) | p1 << 24;
        const uint32_t w1 = ((p1 >> 8) & 0xFFFF) | p2 << 16;
        const uint32_t w2 = ((p2 >> 16) & 0xFF) | p3 << 8;
        std::memcpy(dst + 3 * i, &w0, 4);
        std::memcpy(dst + 3 * i + 4, &w1, 4);
        std::memcpy(dst + 3 * i + 8, &w2, 4);
    }
}
static_assert(FRAME_PIXELS % 4 == 0);

void Put565(const uint32_t* src, uint8_t* dst) {
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        const uint32_t p = src[i];
        const uint16_t w = static_cast<uint16_t>(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
        std::memcpy(dst + 2 * i, &w, 2);
    }
}

void Put555(const uint32_t* src, uint8_t* dst) {
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        const uint32_t p = src[i];
        const uint16_t w = static_cast<uint16_t>(((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 3) & 0x1F));
        std::memcpy(dst + 2 * i, &w, 2);
    }
}

void PutGray(const uint32_t* src, uint8_t* dst) {
    // Eight grey bytes are gathered into one 64-bit store; the sums never
    // exceed 255, so each stays in its byte.
    for (int i = 0; i < FRAME_PIXELS; i += 8) {
        uint64_t grays = 0;
        for (int k = 0; k < 8; ++k) {
            const uint32_t p = src[i + k];
            const uint32_t gray = gray_tab_r[(p >> 16) & 0xFF] + gray_tab_g[(p >> 8) & 0xFF] + gray_tab_b[p & 0xFF];
            grays |= static_cast<uint64_t>(gray) << (8 * k);
        }
        std::memcpy(dst + i, &grays, 8);
    }
}
static_assert(FRAME_PIXELS % 8 == 0);

// Each source pixel as a 2x2 block: source row y lands on rows 2y and 2y+1.
// The row is doubled once into a stacked row on a cache line and copied
// twice.
void PutDoubled(const uint32_t* src, uint8_t* dst) {
    alignas(64) uint32_t out[WIDE_ROW];
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        const uint32_t* row = src + y * FRAME_WIDTH;
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            out[2 * x] = row[x];
            out[2 * x + 1] = row[x];
        }
        uint8_t* top = dst + static_cast<size_t>(2 * y) * WIDE_ROW * 4;
        std::memcpy(top, out, sizeof out);
        std::memcpy(top + WIDE_ROW * 4, out, sizeof out);
    }
}

}  // namespace

void PutScreen32(const uint32_t* frame, uint8_t* screen) {
    switch (ScreenMode) {
        case SCREEN_MODE_32: std::memcpy(screen, frame, FRAME_BYTES); break;
        case SCREEN_MODE_24: Put24(frame, screen); break;
        case SCREEN_MODE_16: Put565(frame, screen); break;
        case SCREEN_MODE_15: Put555(frame, screen); break;
        case SCREEN_MODE_VGA_GRAY: PutGray(frame, screen); break;
        case SCREEN_MODE_640X400_32: PutDoubled(frame, screen); break;
        case SCREEN_MODE_640X480_32: {
            constexpr size_t band = static_cast<size_t>(BAND_ROWS) * WIDE_ROW * 4;  // 102,400 bytes
            std::memset(screen, 0, band);
            PutDoubled(frame, screen + band);
            std::memset(screen + band + 2 * FRAME_HEIGHT * WIDE_ROW * 4, 0, band);
            break;
        }
        default: break;
    }
}

}  // namespace display
