// Rotation matrix, fixed-point transform and perspective projection, face
// culling into the draw list. Owns rot_matrix and translation.
#pragma once

#include <array>
#include <cstdint>

namespace engine3d {

constexpr int MATRIX_SHIFT = 10;   // the matrix is scaled by 1024
constexpr int EYE_DISTANCE = 255;  // the eye sits at z = -255
constexpr int NEAR_LIMIT = -230;   // a corner at or nearer than this drops its face
constexpr int SCREEN_CENTRE_X = 160;
constexpr int SCREEN_CENTRE_Y = 100;

extern std::array<int32_t, 9> rot_matrix;
extern std::array<int32_t, 3> translation;

// Builds the matrix from angles in whole degrees (0..359) and stores the
// translation.
void SetMatrix(int32_t rx, int32_t ry, int32_t rz, int32_t tx, int32_t ty, int32_t tz);

// centre + v*256 / (z + 255); z = -255 is taken as -254.
int32_t Project(int32_t v, int32_t z, int32_t centre);

// Transforms object n's vertices and appends its visible faces to draw_list.
void TransformObject(int32_t n);

}  // namespace engine3d
