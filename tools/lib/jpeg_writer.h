// JPEG writer for the backgrounds and for test fixtures, on libjpeg-turbo:
// baseline JFIF, YCbCr with 4:2:0 sampling, the standard tables scaled by the
// quality, one table per DQT segment, standard Huffman tables, no restart
// interval -- libjpeg's defaults, which is the subset the show's decoder takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Encodes width*height pixels 0x00RRGGBB; empty on failure.
std::vector<uint8_t> JpegEncode(int width, int height, const std::vector<uint32_t>& pixels, int quality = 90);

// Departures from the defaults, for fixtures of what the show's decoder
// refuses or treats specially.
struct JpegOptions {
    int quality = 90;
    bool progressive = false;      // SOF2 and several scans
    int restart_interval = 0;      // MCUs between restart markers (DRI), 0 for none
    bool grayscale = false;        // one component
    int luma_h = 2, luma_v = 2;    // luma sampling factors: 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4
    bool optimize_coding = false;  // Huffman tables fitted to the picture
};
std::vector<uint8_t> JpegEncodeWith(int width, int height, const std::vector<uint32_t>& pixels,
                                    const JpegOptions& options);

// Decodes a JPEG with libjpeg into pixels 0x00RRGGBB (a reference decoder for
// tests and the data check); false when libjpeg refuses the data. With
// float_plain, the float inverse DCT and no fancy upsampling: the closest
// libjpeg comes to the show's own decoder.
bool JpegDecodeReference(const std::vector<uint8_t>& bytes, int& width, int& height,
                         std::vector<uint32_t>& pixels, std::string& error, bool float_plain = false);

}  // namespace tools
