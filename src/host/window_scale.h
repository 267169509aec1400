// How the window fits the card's picture: at 4:3, as a CRT shows every mode,
// with rows and columns of even size. Where whole factors per axis give
// exactly 4:3 and fit (320x200 at 5x6, 1600x1200; 640x480 at 2x2) the
// picture is scaled by them. Otherwise it is scaled sharply: by the largest
// whole factors per axis that fit, then smoothly (bilinear) to the largest
// 4:3 area of the window, so that only the edges between pixels are blended.
// All sizes are in device pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct WindowFit {
    int x = 0, y = 0;            // the picture's area in the window
    int width = 0, height = 0;
    int factor_x = 1;            // the whole-factor prescale
    int factor_y = 1;
    bool whole = false;          // the area is the prescale itself
};

WindowFit FitPicture(int window_width, int window_height, int picture_width, int picture_height);

// Scales a picture (0x00RRGGBB, row-major) onto the fit's area of a window
// of `out_pitch` pixels a row; the rest of the window is not touched. The
// smooth step works in 1/256ths: each output pixel's centre mapped onto the
// prescaled picture, then blended between its two neighbours across,
// rounded, then between the two so blended rows, rounded. Keeps its tables
// from one frame to the next while the sizes stay.
class SharpScaler {
public:
    void Scale(const uint32_t* picture, int picture_width, int picture_height, const WindowFit& fit, uint32_t* out,
               int out_pitch);

    struct Tap {
        int first = 0;        // the source pixels either side (equal: no blend)
        int second = 0;
        uint32_t weight = 0;  // of the second, in 1/256ths
    };

private:
    const uint32_t* Across(const uint32_t* picture, int picture_width, int row);

    int picture_width_ = 0, picture_height_ = 0;
    WindowFit fit_;
    std::vector<Tap> across_, down_;
    std::vector<uint32_t> rows_[2];  // two picture rows blended across
    int row_of_[2] = {-1, -1};
    int next_ = 0;
    bool blend_across_ = false;  // some column needs blending
};

}  // namespace platform
