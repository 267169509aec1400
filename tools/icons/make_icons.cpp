// afterimage-icons DATADIR OUTDIR: the desktop icon, made from the show's own
// final picture (8.jpg, read with the show's JPEG decoder): the square around
// the title's first letter, filtered to each hicolor size and written as
// OUTDIR/hicolor/NxN/apps/afterimage.png.
//
// Each icon smaller than the crop is the area-weighted mean of the picture
// pixels under each of its pixels (a box filter), so the small sizes keep
// the letter's edges; the larger ones are enlarged bilinearly.
#include <fcntl.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "base/quit.h"
#include "images/jpeg_stream.h"
#include "images/picture.h"

namespace {

constexpr const char* SOURCE = "8.jpg";
// The square of the final picture that holds the title's "A".
constexpr int CROP_X = 3, CROP_Y = 12, CROP_SIZE = 40;
constexpr std::array<int, 8> SIZES = {16, 22, 24, 32, 48, 64, 128, 256};

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// The mean colour of the crop over [x0, x1) x [y0, y1), in crop pixels.
Rgb AreaMean(const images::Picture& picture, double x0, double y0, double x1, double y1) {
    Rgb sum;
    double weight = 0;
    for (int y = static_cast<int>(y0); y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < x1; ++x) {
            const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
            const uint32_t p = picture.pixels_view[(CROP_Y + y) * picture.width + CROP_X + x];
            sum.r += w * ((p >> 16) & 0xFF);
            sum.g += w * ((p >> 8) & 0xFF);
            sum.b += w * (p & 0xFF);
            weight += w;
        }
    }
    return {sum.r / weight, sum.g / weight, sum.b / weight};
}

// Bilinear sample of the crop at (x, y), for sizes larger than the crop.
Rgb Sample(const images::Picture& picture, double x, double y) {
    auto at = [&](int cx, int cy) {
        cx = std::clamp(cx, 0, CROP_SIZE - 1);
        cy = std::clamp(cy, 0, CROP_SIZE - 1);
        const uint32_t p = picture.pixels_view[(CROP_Y + cy) * picture.width + CROP_X + cx];
        return Rgb{static_cast<double>((p >> 16) & 0xFF), static_cast<double>((p >> 8) & 0xFF),
                   static_cast<double>(p & 0xFF)};
    };
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const Rgb a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    auto mix = [&](double p, double q, double r, double s) {
        return (p * (1 - fx) + q * fx) * (1 - fy) + (r * (1 - fx) + s * fx) * fy;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
}

bool WriteIcon(const std::filesystem::path& path, int size, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size; ++y) {
            png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * size * 3));
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: afterimage-icons DATADIR OUTDIR\n");
        platform::Quit(2);
    }
    const int data = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (data < 0) {
        std::fprintf(stderr, "afterimage-icons: cannot open %s\n", argv[1]);
        platform::Quit(1);
    }
    platform::SetDataFolder(data);
    const images::JpegRead read = images::jpeg_read32(SOURCE, images::JpegSink{});
    if (!read.picture) {
        std::fprintf(stderr, "afterimage-icons: %s%s\n", SOURCE, read.refusal.text.c_str());
        platform::Quit(1);
    }
    const images::Picture& picture = *read.picture;
    for (const int size : SIZES) {
        std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
        const double step = static_cast<double>(CROP_SIZE) / size;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const Rgb c = size <= CROP_SIZE ? AreaMean(picture, x * step, y * step, (x + 1) * step, (y + 1) * step)
                                                : Sample(picture, (x + 0.5) * step - 0.5, (y + 0.5) * step - 0.5);
                uint8_t* out = &rgb[(static_cast<size_t>(y) * size + x) * 3];
                out[0] = static_cast<uint8_t>(std::clamp(c.r + 0.5, 0.0, 255.0));
                out[1] = static_cast<uint8_t>(std::clamp(c.g + 0.5, 0.0, 255.0));
                out[2] = static_cast<uint8_t>(std::clamp(c.b + 0.5, 0.0, 255.0));
            }
        }
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[2]) / "hicolor" / dim / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!WriteIcon(folder / "afterimage.png", size, rgb)) {
            std::fprintf(stderr, "afterimage-icons: cannot write %s\n", (folder / "afterimage.png").c_str());
            platform::Quit(1);
        }
    }
    images::FreePicture(read.picture);
    platform::Quit(0);
}
