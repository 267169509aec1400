// 3D Studio ASC writer: formats meshes as a 3D Studio text export.
#include "lib/asc_writer.h"

#include <cstdio>
#include <vector>

#include "lib/files.h"

namespace tools {

namespace {

// Builds the whole export in one string and then writes it out as bytes. AscText emits a block per
// mesh, taking the counts in its heading from the same vectors it then lists, so heading and lists
// agree. Append formats the numeric pieces through a 256-byte buffer, while mesh names, which may
// be longer, are joined to the string directly. WriteAsc passes the finished text to WriteBytes.
void Append(std::string& out, const char* format, auto... args) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) {
        // snprintf returns the length it wanted, not what it stored: a result of 300 still leaves
        // 255 characters in the buffer, so the count is capped there.
        out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    }
}

}  // namespace

std::string AscText(const std::vector<AscMesh>& meshes) {
    std::string out = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n\n";
    for (const AscMesh& mesh : meshes) {
        out += "Named object: \"" + mesh.name + "\"\n";
        Append(out, "Tri-mesh, Vertices: %zu     Faces: %zu\n", mesh.vertices.size(), mesh.faces.size());
        if (mesh.mapped) {
            out += "Mapped\n";
        }
        out += "Vertex list:\n";
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const AscVertex& v = mesh.vertices[i];
            Append(out, "Vertex %zu:  X:%f     Y:%f     Z:%f", i, static_cast<double>(v.x),
                   static_cast<double>(v.y), static_cast<double>(v.z));
            // The vertex line is still open at this point, so U and V land on the same line as X,
            // Y and Z before the newline.
            if (mesh.mapped) {
                Append(out, "     U:%f     V:%f", static_cast<double>(v.u), static_cast<double>(v.v));
            }
            out += "\n";
        }
        out += "Face list:\n";
        for (size_t i = 0; i < mesh.faces.size(); ++i) {
            const AscFace& f = mesh.faces[i];
            Append(out, "Face %zu:    A:%d B:%d C:%d AB:%d BC:%d CA:%d\n", i, f.a, f.b, f.c, f.ab, f.bc, f.ca);
            // A group of zero or below leaves the number out but keeps the line.
            if (f.smoothing > 0) {
                Append(out, "Smoothing:  %d\n", f.smoothing);
            } else {
                out += "Smoothing: \n";
            }
        }
        out += "\n";
    }
    return out;
}

bool WriteAsc(const std::string& path, const std::vector<AscMesh>& meshes) {
    const std::string text = AscText(meshes);
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace tools
