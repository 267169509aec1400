// YUV4MPEG2 output: convert at the source size, then scale the planes.
#include "capture/y4m_writer.h"

#include <cerrno>
#include <cstring>

#include "base/cpu.h"
#include "base/output_file.h"
#include "capture/scaler.h"

namespace platform {
namespace {

constexpr char FRAME_TAG[] = "FRAME\n";
constexpr size_t FRAME_TAG_BYTES = sizeof FRAME_TAG - 1;

// One plane at a time, through pointers that cannot alias, so that each
// loop vectorises; built twice, the second for AVX2 (the same integer
// arithmetic, so the same bytes), which the writer's thread spends most of
// its time in.
inline __attribute__((always_inline)) void ConvertPlanes(const uint32_t* __restrict in, size_t count,
                                                         uint8_t* __restrict y, uint8_t* __restrict cb,
                                                         uint8_t* __restrict cr) {
    for (size_t i = 0; i < count; ++i) y[i] = RgbToYcc(in[i]).y;
    for (size_t i = 0; i < count; ++i) cb[i] = RgbToYcc(in[i]).cb;
    for (size_t i = 0; i < count; ++i) cr[i] = RgbToYcc(in[i]).cr;
}

void ConvertPlanesPlain(const uint32_t* in, size_t count, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    ConvertPlanes(in, count, y, cb, cr);
}

AFTERIMAGE_AVX2 void ConvertPlanesAvx2(const uint32_t* in, size_t count, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    ConvertPlanes(in, count, y, cb, cr);
}

}  // namespace

Y4mWriter::~Y4mWriter() {
    std::string ignored;
    Close(ignored);
}

bool Y4mWriter::Open(const std::string& path, int width, int height, int out_width, int out_height, int fps,
                     int aspect_w, int aspect_h, std::string& reason) {
    Close(reason);
    width_ = width;
    height_ = height;
    out_width_ = out_width;
    out_height_ = out_height;
    frames_ = 0;
    failed_ = false;
    const int out_w = out_width, out_h = out_height;
    if (width <= 0 || height <= 0 || out_w <= 0 || out_h <= 0 || out_w % 2 != 0 || out_h % 2 != 0) {
        reason = "the frame size must be even";
        return false;
    }
    file_ = OpenOutputStream(path, true, reason);
    if (!file_) return false;
    const size_t pixels = static_cast<size_t>(width) * height;
    y_.resize(pixels);
    cb_.resize(pixels);
    cr_.resize(pixels);
    // The source column of output column x is x * width / out_w, as the scaler has it.
    auto source = [](int at, int size, int out_size) {
        return static_cast<int>(static_cast<int64_t>(at) * size / out_size);
    };
    column_a_.resize(static_cast<size_t>(out_w / 2));
    column_b_.resize(static_cast<size_t>(out_w / 2));
    for (int i = 0; i < out_w / 2; ++i) {
        column_a_[i] = source(2 * i, width, out_w);
        column_b_[i] = source(2 * i + 1, width, out_w);
    }
    row_a_.resize(static_cast<size_t>(out_h / 2));
    row_b_.resize(static_cast<size_t>(out_h / 2));
    for (int j = 0; j < out_h / 2; ++j) {
        row_a_[j] = source(2 * j, height, out_h);
        row_b_[j] = source(2 * j + 1, height, out_h);
    }
    const size_t luma = static_cast<size_t>(out_w) * out_h;
    out_.resize(FRAME_TAG_BYTES + luma + 2 * (luma / 4));
    std::memcpy(out_.data(), FRAME_TAG, FRAME_TAG_BYTES);
    char header[128];
    const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:1 Ip A%d:%d C420jpeg\n", out_w, out_h,
                                fps, aspect_w, aspect_h);
    if (std::fwrite(header, 1, static_cast<size_t>(n), file_) != static_cast<size_t>(n)) {
        failed_ = true;
        error_ = errno;
        reason = std::strerror(error_);
        return false;
    }
    return true;
}

bool Y4mWriter::WriteFrame(const uint32_t* pixels, std::string& reason) {
    if (!file_ || failed_) {
        reason = failed_ ? std::strerror(error_) : "the file is not open";
        return false;
    }
    const size_t count = static_cast<size_t>(width_) * height_;
    const int out_w = out_width_, out_h = out_height_;
    uint8_t* luma = out_.data() + FRAME_TAG_BYTES;
    uint8_t* chroma = luma + static_cast<size_t>(out_w) * out_h;
    // Whole even factors: each 2x2 block of output pixels lies in one source
    // pixel, so the chroma planes are the source's scaled by half the
    // factors. At 2x2 (the default) they are the source's own, converted
    // straight into the frame.
    const bool even = out_w % (2 * width_) == 0 && out_h % (2 * height_) == 0;
    const bool direct = out_w == 2 * width_ && out_h == 2 * height_;
    uint8_t* cb = direct ? chroma : cb_.data();
    uint8_t* cr = direct ? chroma + count : cr_.data();
    (HasAvx2() ? ConvertPlanesAvx2 : ConvertPlanesPlain)(pixels, count, y_.data(), cb, cr);
    ScaleNearest8(y_.data(), width_, height_, out_w, out_h, luma);
    // Otherwise each chroma sample averages the four output pixels it covers.
    uint8_t* planes[2] = {chroma, chroma + static_cast<size_t>(out_w / 2) * (out_h / 2)};
    const std::vector<uint8_t>* sources[2] = {&cb_, &cr_};
    for (int p = 0; p < 2 && !direct; ++p) {
        uint8_t* out = planes[p];
        if (even) {
            ScaleNearest8(sources[p]->data(), width_, height_, out_w / 2, out_h / 2, out);
            continue;
        }
        for (int j = 0; j < out_h / 2; ++j) {
            const uint8_t* row_a = sources[p]->data() + static_cast<size_t>(row_a_[j]) * width_;
            const uint8_t* row_b = sources[p]->data() + static_cast<size_t>(row_b_[j]) * width_;
            for (int i = 0; i < out_w / 2; ++i) {
                const int a = column_a_[i], b = column_b_[i];
                *out++ = static_cast<uint8_t>((row_a[a] + row_a[b] + row_b[a] + row_b[b] + 2) >> 2);
            }
        }
    }
    if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
        failed_ = true;
        error_ = errno;
        reason = std::strerror(error_);
        return false;
    }
    ++frames_;
    return true;
}

bool Y4mWriter::Close(std::string& reason) {
    if (!file_) return !failed_;
    if (std::fflush(file_) != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    if (std::fclose(file_) != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    file_ = nullptr;
    if (failed_) reason = std::strerror(error_);
    return !failed_;
}

}  // namespace platform
