// Generates the show's four meshes as 3D Studio ASC exports:
//   poksi.asc  - a cube with a raised plate on each side
//   torus.asc  - a torus
//   sphere.asc - a latitude-longitude sphere
//   poksi2.asc - a square bar twisted by a quarter turn along its length,
//                each side shaded as a flat side
// The show draws every triangle's outline, so the meshes are cut into few,
// large faces: a lattice of hundreds of small ones reads as noise. Each is
// sized for the place the timeline gives it: it fills a good part of the
// screen as it turns, stays clear of the screen's edges in every
// orientation (its bounding radius is what counts; see the knobs at the top
// of each maker) and far from the near limit. Coordinates are whole
// numbers, which is what the reader keeps of them.
//
// Usage: make_meshes OUTDIR
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/quit.h"
#include "control/show.h"
#include "lib/asc_writer.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct Vec {
    double x = 0, y = 0, z = 0;
};

Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Collects triangles, sharing vertices that land on the same whole-number
// position (within one group: a mesh whose sides should shade as flat
// sides gives each side its own vertices, and so its own normals), and
// keeps every triangle wound the same way: (b - a) x (c - a) points along
// the outward hint of its quad.
class MeshBuilder {
public:
    explicit MeshBuilder(std::string name) { mesh_.name = std::move(name); }

    int Vertex(Vec p) {
        const auto key = std::make_tuple(std::lround(p.x), std::lround(p.y), std::lround(p.z), group_);
        const auto found = index_.find(key);
        if (found != index_.end()) {
            return found->second;
        }
        const int index = static_cast<int>(mesh_.vertices.size());
        tools::AscVertex v;
        v.x = static_cast<float>(std::get<0>(key));
        v.y = static_cast<float>(std::get<1>(key));
        v.z = static_cast<float>(std::get<2>(key));
        mesh_.vertices.push_back(v);
        positions_.push_back({v.x, v.y, v.z});
        index_.emplace(key, index);
        return index;
    }

    // A triangle with its edge flags; wound along outward.
    void Triangle(int a, int b, int c, bool ab, bool bc, bool ca, Vec outward, int smoothing) {
        if (a == b || b == c || a == c) {
            return;  // collapsed by the rounding (a sphere's pole rows)
        }
        const Vec n = Cross(Sub(positions_[b], positions_[a]), Sub(positions_[c], positions_[a]));
        if (Dot(n, outward) < 0) {
            std::swap(b, c);
            std::swap(ab, ca);
        }
        tools::AscFace f;
        f.a = a;
        f.b = b;
        f.c = c;
        f.ab = ab ? 1 : 0;
        f.bc = bc ? 1 : 0;
        f.ca = ca ? 1 : 0;
        f.smoothing = smoothing;
        mesh_.faces.push_back(f);
    }

    // A quad p0 p1 p2 p3 (in order round its edge) as two triangles split
    // along p0-p2; the diagonal is flagged invisible, as 3D Studio does.
    void Quad(Vec p0, Vec p1, Vec p2, Vec p3, Vec outward, int smoothing) {
        const int a = Vertex(p0), b = Vertex(p1), c = Vertex(p2), d = Vertex(p3);
        Triangle(a, b, c, true, true, false, outward, smoothing);
        Triangle(a, c, d, false, true, true, outward, smoothing);
    }

    // The group of the vertices made from now on.
    void Group(int group) { group_ = group; }
    const tools::AscMesh& Mesh() const { return mesh_; }

private:
    tools::AscMesh mesh_;
    std::vector<Vec> positions_;
    std::map<std::tuple<long, long, long, int>, int> index_;
    int group_ = 0;
};

// A point on side `side` of an axis-aligned cube: side 0..5 = +x -x +y -y +z -z,
// (s, t) the two in-plane coordinates, h the distance from the centre.
Vec CubePoint(int side, double s, double t, double h) {
    switch (side) {
        case 0: return {h, s, t};
        case 1: return {-h, t, s};
        case 2: return {t, h, s};
        case 3: return {s, -h, t};
        case 4: return {s, t, h};
        default: return {t, s, -h};
    }
}

Vec SideNormal(int side) { return CubePoint(side, 0, 0, 1); }

// Cube of half size 52 with a plate of half size 30 raised by 12 in the
// middle of each side: per side a frame of four trapezoids round the plate,
// the plate's four walls and its top, 18 triangles. Corner radius 90: at
// (0, 0, 50) it spans rows 21 to 179.
tools::AscMesh MakePoksi() {
    MeshBuilder b("Poksi01");
    constexpr double half = 52.0, plate = 30.0, raise = 12.0;
    for (int side = 0; side < 6; ++side) {
        const Vec out = SideNormal(side);
        auto at = [&](double s, double t, double h) { return CubePoint(side, s, t, h); };
        const double top = half + raise;
        // The frame: from the side's edge in to the foot of the plate.
        b.Quad(at(-half, -half, half), at(half, -half, half), at(plate, -plate, half), at(-plate, -plate, half), out,
               side + 1);
        b.Quad(at(half, -half, half), at(half, half, half), at(plate, plate, half), at(plate, -plate, half), out,
               side + 1);
        b.Quad(at(half, half, half), at(-half, half, half), at(-plate, plate, half), at(plate, plate, half), out,
               side + 1);
        b.Quad(at(-half, half, half), at(-half, -half, half), at(-plate, -plate, half), at(-plate, plate, half), out,
               side + 1);
        // The walls, facing out from the plate, and the top.
        const Vec s_minus = CubePoint(side, -1, 0, 0), s_plus = CubePoint(side, 1, 0, 0);
        const Vec t_minus = CubePoint(side, 0, -1, 0), t_plus = CubePoint(side, 0, 1, 0);
        b.Quad(at(-plate, -plate, half), at(plate, -plate, half), at(plate, -plate, top), at(-plate, -plate, top),
               t_minus, side + 1);
        b.Quad(at(-plate, plate, half), at(plate, plate, half), at(plate, plate, top), at(-plate, plate, top), t_plus,
               side + 1);
        b.Quad(at(-plate, -plate, half), at(-plate, plate, half), at(-plate, plate, top), at(-plate, -plate, top),
               s_minus, side + 1);
        b.Quad(at(plate, -plate, half), at(plate, plate, half), at(plate, plate, top), at(plate, -plate, top), s_plus,
               side + 1);
        b.Quad(at(-plate, -plate, top), at(plate, -plate, top), at(plate, plate, top), at(-plate, plate, top), out,
               side + 1);
    }
    return b.Mesh();
}

// Torus about the z axis: ring radius 38, tube radius 15 (outer radius 53:
// at (-70, 50, 50) it reaches row 190), 16 steps round the ring and 8 round
// the tube.
tools::AscMesh MakeTorus() {
    MeshBuilder b("Torus01");
    constexpr int major = 16, minor = 8;
    constexpr double ring = 38.0, tube = 15.0;
    auto point = [&](int i, int j) {
        const double u = 2.0 * PI * i / major, v = 2.0 * PI * j / minor;
        const double r = ring + tube * std::cos(v);
        return Vec{r * std::cos(u), r * std::sin(u), tube * std::sin(v)};
    };
    for (int i = 0; i < major; ++i) {
        for (int j = 0; j < minor; ++j) {
            const double u = 2.0 * PI * (i + 0.5) / major, v = 2.0 * PI * (j + 0.5) / minor;
            const Vec out{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
            b.Quad(point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1), out, 1);
        }
    }
    return b.Mesh();
}

// Sphere of radius 36: 16 meridians, 10 bands; the polar bands are fans. At
// (-60, 35, -50), the nearest of the scenes, it reaches row 192.
tools::AscMesh MakeSphere() {
    MeshBuilder b("Sphere01");
    constexpr int meridians = 16, bands = 10;
    constexpr double radius = 36.0;
    auto point = [&](int i, int j) {
        const double lon = 2.0 * PI * i / meridians, lat = PI * j / bands;
        return Vec{radius * std::sin(lat) * std::cos(lon), radius * std::cos(lat), radius * std::sin(lat) * std::sin(lon)};
    };
    for (int i = 0; i < meridians; ++i) {
        for (int j = 0; j < bands; ++j) {
            const double lon = 2.0 * PI * (i + 0.5) / meridians, lat = PI * (j + 0.5) / bands;
            const Vec out{std::sin(lat) * std::cos(lon), std::cos(lat), std::sin(lat) * std::sin(lon)};
            // Vertices are numbered in the order they are met, so each is
            // taken in its own statement (argument order is unspecified).
            if (j == 0) {
                const int pole = b.Vertex(point(i, 0));
                const int first = b.Vertex(point(i, 1));
                const int second = b.Vertex(point(i + 1, 1));
                b.Triangle(pole, first, second, true, true, true, out, 1);
            } else if (j == bands - 1) {
                const int first = b.Vertex(point(i, j));
                const int pole = b.Vertex(point(i, j + 1));
                const int second = b.Vertex(point(i + 1, j));
                b.Triangle(first, pole, second, true, true, true, out, 1);
            } else {
                b.Quad(point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1), out, 1);
            }
        }
    }
    return b.Mesh();
}

// A square bar along y, 88 long and 56 across, its cross-section turning
// by 90 degrees from one end to the other in 12 segments; the end caps are
// single squares. Each side has vertices of its own, so its normals are
// the side's (full length, not averaged with the next side's round the
// edge) and a side turned towards the viewer lights up. Corner radius 59:
// at (50, 50, 50), over the orientations the show turns it through, it
// reaches rows 90 to 194 and columns 150 to 256.
tools::AscMesh MakePoksi2() {
    MeshBuilder b("Poksi02");
    constexpr int segments = 12;
    constexpr double half_length = 44.0, w = 28.0, twist = PI / 2.0;
    // Point on the bar: y along its length, (s, t) in the square section.
    auto point = [&](double y, double s, double t) {
        const double angle = twist * (y + half_length) / (2.0 * half_length) - twist / 2.0;
        const double c = std::cos(angle), sn = std::sin(angle);
        return Vec{s * sn + t * c, y, s * c - t * sn};
    };
    auto ys = [&](int k) { return -half_length + 2.0 * half_length * k / segments; };
    // The four long sides: (s, t) of their two edges and their outward
    // direction in the section.
    struct Side {
        double s0, t0, s1, t1, os, ot;
    };
    constexpr Side sides[4] = {{-w, -w, w, -w, 0, -1}, {w, -w, w, w, 1, 0}, {w, w, -w, w, 0, 1}, {-w, w, -w, -w, -1, 0}};
    for (int side = 0; side < 4; ++side) {
        const Side& f = sides[side];
        b.Group(side);
        for (int k = 0; k < segments; ++k) {
            const double ym = (ys(k) + ys(k + 1)) / 2.0;
            const Vec out = Sub(point(ym, f.os, f.ot), point(ym, 0, 0));
            b.Quad(point(ys(k), f.s0, f.t0), point(ys(k + 1), f.s0, f.t0), point(ys(k + 1), f.s1, f.t1),
                   point(ys(k), f.s1, f.t1), out, 1 << side);
        }
    }
    for (int end = 0; end < 2; ++end) {
        const double y = end == 0 ? -half_length : half_length;
        b.Group(4 + end);
        const Vec out{0, end == 0 ? -1.0 : 1.0, 0};
        b.Quad(point(y, -w, -w), point(y, w, -w), point(y, w, w), point(y, -w, w), out, 16);
    }
    return b.Mesh();
}

void Write(const std::string& dir, const char* name, const tools::AscMesh& mesh) {
    const std::string path = dir + "/" + name;
    if (!tools::WriteAsc(path, {mesh})) {
        std::printf("Cannot write %s\n", path.c_str());
        platform::Quit(1);
    }
    std::printf("%s: %zu vertices, %zu faces\n", name, mesh.vertices.size(), mesh.faces.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_meshes OUTDIR\n");
        platform::Quit(2);
    }
    const std::string dir = argv[1];
    Write(dir, control::MESH_FILES[0].name, MakePoksi());
    Write(dir, control::MESH_FILES[1].name, MakeTorus());
    Write(dir, control::MESH_FILES[2].name, MakeSphere());
    Write(dir, control::MESH_FILES[3].name, MakePoksi2());
    platform::Quit(0);
}
