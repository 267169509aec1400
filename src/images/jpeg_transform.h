// Baseline JPEG decoder, unit 3 of 3: dequantisation out of zig-zag order,
// the inverse DCT of T.81 A.3.3 evaluated directly from its double sum,
// the level shift, nearest-neighbour chroma repetition and the JFIF
// YCbCr-to-RGB conversion into the picture. Works on `jpeg_state`
// (jpeg_stream). Owns `jpeg_clamp_samples`.
//
// Samples are not clamped after the transform: only R, G and B are.
//
// Each step has a plain form, the formula as written, and a fast
// form the scan uses, with the same result to the bit. The fast transform
// adds only the terms of the non-zero coefficients (a zero term adds
// nothing, and the sum is never -0), in the same order (u outer, v inner),
// each formed as (coefficient * C(u) cos) * C(v) cos as the plain sum forms
// it, for all 64 samples at once; a block with only its DC term has one
// value. The fast conversion works out each chroma sample's products once
// per MCU instead of once per pixel.
#pragma once

#include <cstdint>

#include "images/jpeg_state.h"

namespace images {

// TEST ONLY: clamps Y, Cb and Cr to 0-255 before the colour conversion, as
// libjpeg does, so that its decode can serve as an oracle. The program never
// sets it.
extern bool jpeg_clamp_samples;

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// zigzag[k]: natural position (row * 8 + column) of zig-zag coefficient k
// (T.81 Figure A.6); zigzag_t[k] its place in coef_t.
void jpeg_build_zigzag();

// cos_table[x][u] = cos((2x + 1) * u * pi/16), computed in double and stored
// in single precision; the weights from it.
void jpeg_build_cos_table();

// map_x and map_y from the frame's sampling factors.
void jpeg_build_sample_maps();

// The fast block: the dequantised coefficients of component c in coef_t
// order (value[t] for t = u * 8 + v wherever mask has bit t, the others
// zero), transformed and level shifted into sample_rows[h][v][c].
void jpeg_transform_block(int c, int h, int v, const double* value, uint64_t mask);

// The fast output: every pixel of the current MCU inside the frame, as
// jpeg_output_block for every (h, v) writes them.
void jpeg_output_mcu();

// coef_nat from coef_zz and the quantisation table of component c.
void jpeg_dequantise(int c);

// coef_t[u][v] = coef_nat[v * 8 + u].
void jpeg_transpose();

// One sample of the block in coef_t, before the level shift.
int32_t jpeg_idct_sample(int x, int y);

// sample_store[h][v][c] from coef_t.
void jpeg_idct_block(int c, int h, int v);

// Adds 128 to the 64 samples of sample_store[h][v][c]; no clamping.
void jpeg_level_shift(int c, int h, int v);

// Converts the 64 pixels of luma block (h, v) of the current MCU and writes
// those inside the frame into the picture.
void jpeg_output_block(int h, int v);

// JFIF conversion with clamping of the results.
Rgb8 jpeg_ycc_to_rgb(int32_t y, int32_t cb, int32_t cr);

}  // namespace images
