// Fixed-point rotation, translation and projection of an object's vertices,
// and the culling that fills the draw list.
#include "engine3d/transform.h"

#include "display/frame.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"

namespace engine3d {

std::array<int32_t, 9> rot_matrix{};
std::array<int32_t, 3> translation{};

void SetMatrix(int32_t rx, int32_t ry, int32_t rz, int32_t tx, int32_t ty, int32_t tz) {
    const float c1 = cos_tab[rx], s1 = sin_tab[rx];
    const float c2 = cos_tab[ry], s2 = sin_tab[ry];
    const float c3 = cos_tab[rz], s3 = sin_tab[rz];
    const float p = c1 * s2;  // single precision, as the table values
    const float q = s1 * s2;
    const double C1 = c1, S1 = s1, C2 = c2, S2 = s2, C3 = c3, S3 = s3, P = p, Q = q;
    const double m[9] = {
        C2 * C3,          C2 * S3,          -S2,
        Q * C3 - C1 * S3, Q * S3 + C1 * C3, S1 * C2,
        P * C3 + S1 * S3, P * S3 - S1 * C3, C1 * C2,
    };
    for (int i = 0; i < 9; ++i) rot_matrix[i] = static_cast<int32_t>(m[i] * 1024.0);
    translation = {tx, ty, tz};
}

int32_t Project(int32_t v, int32_t z, int32_t centre) {
    if (z == -EYE_DISTANCE) z = -EYE_DISTANCE + 1;  // never divide by zero
    // Widened so an out-of-range caller cannot overflow; equal to the 32-bit
    // arithmetic for every coordinate the asc reader accepts.
    const int64_t scaled = static_cast<int64_t>(v) * 256;
    return static_cast<int32_t>(centre + scaled / (static_cast<int64_t>(z) + EYE_DISTANCE));
}

void TransformObject(int32_t n) {
    if (n < 0 || n >= object_count || !objects[n]) return;
    const SceneObject& object = *objects[n];
    const int32_t m0 = rot_matrix[0], m1 = rot_matrix[1], m2 = rot_matrix[2];
    const int32_t m3 = rot_matrix[3], m4 = rot_matrix[4], m5 = rot_matrix[5];
    const int32_t m6 = rot_matrix[6], m7 = rot_matrix[7], m8 = rot_matrix[8];
    const int32_t tx = translation[0], ty = translation[1], tz = translation[2];

    for (int i = object.first_vertex; i < object.end_vertex; ++i) {
        const SceneVertex& M = *model_vertices[i];
        SceneVertex& V = *view_vertices[i];
        const int32_t X = ((m0 * M.x + m1 * M.y + m2 * M.z) >> MATRIX_SHIFT) + tx;
        const int32_t Y = ((m3 * M.x + m4 * M.y + m5 * M.z) >> MATRIX_SHIFT) + ty;
        const int32_t Z = ((m6 * M.x + m7 * M.y + m8 * M.z) >> MATRIX_SHIFT) + tz;
        V.nx = (m0 * M.nx + m1 * M.ny + m2 * M.nz) >> MATRIX_SHIFT;
        V.ny = (m3 * M.nx + m4 * M.ny + m5 * M.nz) >> MATRIX_SHIFT;
        V.nz = (m6 * M.nx + m7 * M.ny + m8 * M.nz) >> MATRIX_SHIFT;
        V.x = Project(X, Z, SCREEN_CENTRE_X);
        V.y = Project(Y, Z, SCREEN_CENTRE_Y);
        V.z = Z;
    }

    constexpr int32_t W = display::FRAME_WIDTH, H = display::FRAME_HEIGHT;
    for (int k = 0; k < object.num_faces; ++k) {
        SceneFace* face = object.faces[k];
        const SceneVertex& a = *face->a;
        const SceneVertex& b = *face->b;
        const SceneVertex& c = *face->c;
        if (a.z <= NEAR_LIMIT || b.z <= NEAR_LIMIT || c.z <= NEAR_LIMIT) continue;
        if (a.x < 0 && b.x < 0 && c.x < 0) continue;
        if (a.x >= W && b.x >= W && c.x >= W) continue;
        if (a.y >= H && b.y >= H && c.y >= H) continue;
        if (a.y < 0 && b.y < 0 && c.y < 0) continue;
        if (!object.two_sided) {
            // 64-bit: near faces project far off the screen, and their
            // products would not fit in 32 bits.
            const int64_t cross = static_cast<int64_t>(a.x - b.x) * (a.y - c.y) -
                                  static_cast<int64_t>(a.y - b.y) * (a.x - c.x);
            if (cross >= 0) continue;  // clockwise or no area
        }
        if (draw_count >= MAX_DRAW_FACES) return;  // list full: the rest of the frame's faces are dropped
        draw_list[draw_count++] = face;
    }
}

}  // namespace engine3d
