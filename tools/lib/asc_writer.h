// 3D Studio ASC writer for the show's meshes and for test fixtures: the text
// a 3D Studio export produces for triangle meshes ("Named object:",
// "Tri-mesh, Vertices: N     Faces: M", "Vertex list:", one "Vertex i:" line
// per vertex, "Face list:", one "Face i:" line per face with its edge flags,
// each followed by a "Smoothing:" line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct AscVertex {
    float x = 0, y = 0, z = 0;
    float u = 0, v = 0;  // written only for a mapped mesh
};

struct AscFace {
    int a = 0, b = 0, c = 0;
    int ab = 1, bc = 1, ca = 1;  // edge visibility flags
    int smoothing = 1;           // smoothing group, 0 for none
};

struct AscMesh {
    std::string name;  // written inside quotes; the show's reader keeps no blanks
    bool mapped = false;
    std::vector<AscVertex> vertices;
    std::vector<AscFace> faces;
};

// The whole file text: the ambient-light line 3D Studio starts with, then
// each mesh as one named tri-mesh block.
std::string AscText(const std::vector<AscMesh>& meshes);

// Writes AscText to a file; false when the file cannot be written.
bool WriteAsc(const std::string& path, const std::vector<AscMesh>& meshes);

}  // namespace tools
