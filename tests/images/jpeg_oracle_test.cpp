// The decoder against libjpeg-turbo: files made by libjpeg's encoder from
// generated pictures in 4:2:0, 4:2:2 and 4:4:4 at several qualities and
// sizes, compared with libjpeg's float decode without fancy upsampling.
//
// libjpeg clamps the samples to 0-255 before the colour conversion and our
// decoder does not, so at sharp edges of low-quality files the two differ by
// tens of levels. With jpeg_clamp_samples set (a switch for this test only)
// what remains is rounding: libjpeg rounds its transform output and its
// fixed-point colour conversion where we truncate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "images/jpeg_transform.h"
#include "jpeg_fixture.h"

namespace {

struct Difference {
    int max_channel[3] = {0, 0, 0};  // red, green, blue
    double squared_sum = 0.0;
    long samples = 0;

    void Add(const Difference& other) {
        for (int c = 0; c < 3; ++c) max_channel[c] = std::max(max_channel[c], other.max_channel[c]);
        squared_sum += other.squared_sum;
        samples += other.samples;
    }
    int Max() const { return std::max({max_channel[0], max_channel[1], max_channel[2]}); }
    double Psnr() const {
        if (squared_sum == 0.0) return 99.0;
        return 10.0 * std::log10(255.0 * 255.0 / (squared_sum / static_cast<double>(samples)));
    }
};

Difference Compare(const images::Picture& ours, const std::vector<uint32_t>& reference, int width, int height) {
    Difference d;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t a = ours.pixels[y * 320 + x];
            const uint32_t b = reference[static_cast<size_t>(y) * width + x];
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const int diff = std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255));
                d.max_channel[c] = std::max(d.max_channel[c], diff);
                d.squared_sum += static_cast<double>(diff) * diff;
                ++d.samples;
            }
        }
    }
    return d;
}

struct Sampling {
    const char* name;
    int h, v;
};

constexpr Sampling SAMPLINGS[] = {{"4:2:0", 2, 2}, {"4:2:2", 2, 1}, {"4:4:4", 1, 1}};
constexpr int QUALITIES[] = {10, 50, 75, 95};
struct Size {
    int width, height;
};
constexpr Size SIZES[] = {{320, 200}, {300, 190}, {17, 9}, {1, 1}};

// Per file: the largest channel difference and the smallest PSNR allowed,
// with the samples clamped (rounding only: measured 4 levels, 45-48 dB) and
// without (edges of low-quality files: measured up to 67 levels, 43-48 dB).
constexpr int CLAMPED_TOLERANCE = 4;
constexpr double CLAMPED_MIN_PSNR = 44.0;
constexpr int UNCLAMPED_TOLERANCE = 96;
constexpr double UNCLAMPED_MIN_PSNR = 40.0;

class JpegOracle : public testing::Test {
protected:
    void TearDown() override { images::jpeg_clamp_samples = false; }
};

TEST_F(JpegOracle, MatchesLibjpegFloatDecode) {
    for (const Sampling& sampling : SAMPLINGS) {
        Difference clamped_total, unclamped_total;
        for (int quality : QUALITIES) {
            for (const Size& size : SIZES) {
                SCOPED_TRACE(testing::Message() << sampling.name << " q" << quality << " " << size.width << "x"
                                                << size.height);
                const auto pixels = jpegtest::TestPicture(size.width, size.height, static_cast<uint32_t>(quality));
                const jpegtest::Bytes file =
                    jpegtest::LibjpegEncode(size.width, size.height, pixels, quality, sampling.h, sampling.v);
                ASSERT_FALSE(file.empty());
                int width = 0, height = 0;
                std::vector<uint32_t> reference;
                ASSERT_TRUE(jpegtest::LibjpegDecodeFloat(file, width, height, reference));
                ASSERT_EQ(width, size.width);
                ASSERT_EQ(height, size.height);

                images::jpeg_clamp_samples = false;
                const auto unclamped = jpegtest::Decode(file);
                ASSERT_EQ(unclamped.exit_code, -1) << unclamped.output;
                const Difference u = Compare(*unclamped.picture, reference, width, height);

                images::jpeg_clamp_samples = true;
                const auto clamped = jpegtest::Decode(file);
                images::jpeg_clamp_samples = false;
                ASSERT_EQ(clamped.exit_code, -1) << clamped.output;
                const Difference c = Compare(*clamped.picture, reference, width, height);

                EXPECT_LE(c.Max(), CLAMPED_TOLERANCE);
                EXPECT_GE(c.Psnr(), CLAMPED_MIN_PSNR);
                EXPECT_LE(u.Max(), UNCLAMPED_TOLERANCE);
                EXPECT_GE(u.Psnr(), UNCLAMPED_MIN_PSNR);
                // Pixels outside the frame stay black.
                if (size.width < 320) {
                    EXPECT_EQ(unclamped.picture->pixels[size.width], 0u);
                }

                clamped_total.Add(c);
                unclamped_total.Add(u);
            }
        }
        std::printf("%s  clamped: max R/G/B %d/%d/%d, PSNR %.2f dB   unclamped: max R/G/B %d/%d/%d, PSNR %.2f dB\n",
                    sampling.name, clamped_total.max_channel[0], clamped_total.max_channel[1],
                    clamped_total.max_channel[2], clamped_total.Psnr(), unclamped_total.max_channel[0],
                    unclamped_total.max_channel[1], unclamped_total.max_channel[2], unclamped_total.Psnr());
    }
}

}  // namespace
