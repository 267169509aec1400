// The ASC reader: parsing, vertex normals, face types, and the refusals of
// files the store cannot hold or the transform cannot take.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "lib/pcx_writer.h"
#include "scratch.h"

namespace engine3d_test {
namespace {

using namespace engine3d;

// One mesh block: the vertex lines and face lines given, as 3D Studio writes them.
std::string Mesh(const std::string& name, const std::vector<std::string>& vertices,
                 const std::vector<std::string>& faces, bool mapped = false) {
    std::string s = "Named object: \"" + name + "\"\nTri-mesh, Vertices: " + std::to_string(vertices.size()) +
                    "     Faces: " + std::to_string(faces.size()) + "\n";
    if (mapped) s += "Mapped\n";
    s += "Vertex list:\n";
    for (size_t i = 0; i < vertices.size(); ++i) s += "Vertex " + std::to_string(i) + ":  " + vertices[i] + "\n";
    s += "Face list:\n";
    for (size_t i = 0; i < faces.size(); ++i)
        s += "Face " + std::to_string(i) + ":    " + faces[i] + " AB:1 BC:1 CA:1\nSmoothing:  1\n";
    return s;
}

// The triangle lies in the plane z = 0, and the corner order 0, 1, 2 gives it a normal along +z,
// which is why later tests look at nz alone.
const std::vector<std::string> kTriangle = {"X: 0 Y: 0 Z: 0", "X: 10 Y: 0 Z: 0", "X: 0 Y: 10 Z: 0"};
const std::vector<std::string> kFace = {"A:0 B:1 C:2"};

TEST_F(EngineTest, TwoMeshesBecomeConsecutiveObjects) {
    const std::string text = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n\n" + Mesh("Box01", kTriangle, kFace) +
                             Mesh("Box02", kTriangle, {"A:2 B:1 C:0", "A:0 B:0 C:1"});
    EXPECT_EQ(ReadAsc(text), "\nReading object 1\n\nReading object 2\n");
    EXPECT_EQ(quit_code, -1);
    ASSERT_EQ(object_count, 2);
    // A name runs from after the opening quote up to white space, so the closing quote counts
    // towards its length.
    EXPECT_STREQ(objects[0]->name, "Box01\"");  // up to the white space: the quote stays
    EXPECT_EQ(objects[0]->first_vertex, 0);
    // end_vertex is one past the last vertex, so the next object starts at the same number.
    EXPECT_EQ(objects[0]->end_vertex, 3);
    EXPECT_EQ(objects[1]->first_vertex, 3);
    EXPECT_EQ(objects[1]->end_vertex, 6);
    // The second face names corner 0 twice and is still stored and counted.
    EXPECT_EQ(objects[1]->num_faces, 2);
    EXPECT_EQ(face_count, 3);
    EXPECT_EQ(vertex_count, 6);
    const SceneFace& f = *objects[1]->faces[0];  // corner numbers start again at 0
    // Corner A:2 becomes first_vertex 3 + 2 = 5. Faces point at the view copies of the vertices,
    // not at the model ones.
    EXPECT_EQ(f.a, view_vertices[5]);
    EXPECT_EQ(f.b, view_vertices[4]);
    EXPECT_EQ(f.c, view_vertices[3]);
    EXPECT_EQ(f.shade, object_palette[1]);
    EXPECT_EQ(f.type, 0);
    EXPECT_EQ(objects[1]->two_sided, 1);
    EXPECT_EQ(object_palette[0][128], 0x549054u);
}

// Both entries have a "Named object" line but no "Tri-mesh" line, so neither may become an object.
const std::string kCamera = "Named object: \"Camera01\"\nCamera (Cam01):  Position:  X:0 Y:0 Z:0\n"
                            "Named object: \"Light01\"\nDirect light\nPosition:  X:0 Y:0 Z:0\n";

TEST_F(EngineTest, CamerasAndLightsAloneAreNoAscFile) {
    EXPECT_EQ(ReadAsc(kCamera, 0, "cams.asc"), "\nERROR! cams.asc is not a 3DStudio .ASC file!\n");
    EXPECT_EQ(quit_code, 1);
    EXPECT_EQ(object_count, 0);
}

TEST_F(EngineTest, CamerasAreSkippedAndALaterFileWithoutMeshesPasses) {
    EXPECT_EQ(ReadAsc(kCamera + Mesh("Box", kTriangle, kFace) + kCamera), "\nReading object 1\n");
    EXPECT_EQ(object_count, 1);
    // The store is not reset here. The same text that is refused with an empty store passes
    // silently once an earlier file has left an object in it.
    EXPECT_EQ(ReadAsc(kCamera), "");
    EXPECT_EQ(quit_code, -1);
}

TEST_F(EngineTest, VertexCoordinatesTruncateAndTextureCoordinatesFold) {
    // The second vertex mixes number forms on purpose: no space after the colon, an explicit plus
    // sign and exponents.
    ReadAsc(Mesh("M",
                 {"X: 1.9 Y: -1.9 Z: 0.5 U: 1.5 V: 1.0", "X:-2.5e1 Y:+3 Z:1e2 U: -0.25 V: 0.0",
                  "X: 0 Y: 0 Z: 0 U: 0.5 V: 2.5"},
                 kFace, true));
    ASSERT_EQ(quit_code, -1);
    EXPECT_EQ(objects[0]->mapped, 1);
    const SceneVertex& a = *model_vertices[0];
    const SceneVertex& b = *model_vertices[1];
    // Coordinates are cut toward zero, so -1.9 becomes -1 and not -2.
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.y, -1);
    EXPECT_EQ(a.z, 0);
    // A value above 1 has 1 taken off: 1.5 becomes 0.5, and 0.5 * 255 = 127.5 is cut to 127.
    // Exactly 1.0 is not folded and gives 255.
    EXPECT_EQ(a.u, 127);
    EXPECT_EQ(a.v, 255);
    EXPECT_EQ(b.x, -25);
    EXPECT_EQ(b.y, 3);
    EXPECT_EQ(b.z, 100);
    // A negative value has 1 added: -0.25 becomes 0.75, and 0.75 * 255 = 191.25 is cut to 191.
    EXPECT_EQ(b.u, 191);
    EXPECT_EQ(b.v, 0);
    EXPECT_EQ(model_vertices[2]->v, 382 & 255);  // 2.5 - 1 = 1.5: 382.5 -> 382, low 8 bits
    // The view copies must already hold the same values straight after reading.
    EXPECT_EQ(view_vertices[0]->u, 127);
    EXPECT_EQ(view_vertices[1]->x, -25);
}

TEST_F(EngineTest, FarOutTextureCoordinatesKeepTheirLowEightBitsWhileTheyFit) {
    // U - 1 times 255, truncated: 8000000 -> 2039999745, low 8 bits 1. Past
    // 32 bits the truncation has no value and 0 is stored.
    struct Case { const char* u; uint8_t want; };
    // For -8000000 the fold adds 1, and -7999999 * 255 = -2039999745 has low 8 bits 255. 8421504
    // gives 2147483265, just below the int32 limit, with low bits 129; 9000000 gives 2294999745,
    // which is beyond it.
    const Case cases[] = {{"8000000", 1},      {"-8000000", 255}, {"8421504", 129},
                          {"9000000", 0},      {"1e30", 0},       {"-1e30", 0}};
    for (const Case& c : cases) {
        // Reads append to the store, so without the reset model_vertices[0] would still be the
        // vertex of the first case.
        ResetStore();
        ReadAsc(Mesh("M", {std::string("X: 0 Y: 0 Z: 0 U: ") + c.u + " V: 0", "X: 1 Y: 0 Z: 0", "X: 0 Y: 1 Z: 0"},
                     kFace, true));
        ASSERT_EQ(quit_code, -1) << c.u;
        EXPECT_EQ(model_vertices[0]->u, c.want) << c.u;
    }
}

TEST_F(EngineTest, UnmappedObjectsIgnoreUV) {
    ReadAsc(Mesh("M", {"X: 1 Y: 2 Z: 3 U: 0.5 V: 0.5", "X: 0 Y: 0 Z: 0", "X: 0 Y: 1 Z: 0"}, kFace));
    EXPECT_EQ(objects[0]->mapped, 0);
    // In a mapped object the same U of 0.5 would be stored as 127.
    EXPECT_EQ(model_vertices[0]->u, 0);
    EXPECT_EQ(model_vertices[0]->z, 3);
}

TEST_F(EngineTest, CrlfReadsLikeLf) {
    std::string lf = Mesh("Box", kTriangle, kFace, false);
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    ReadAsc(crlf);
    ASSERT_EQ(quit_code, -1);
    // The carriage return counts as white space and must not end up in the name.
    EXPECT_STREQ(objects[0]->name, "Box\"");
    EXPECT_EQ(objects[0]->end_vertex, 3);
    EXPECT_EQ(objects[0]->num_faces, 1);
}

TEST_F(EngineTest, ALongLineContinuesAsTheNextLine) {
    // 254 characters are one line; the rest, here a vertex, is read as another.
    std::string text = Mesh("Box", kTriangle, kFace);
    const std::string extra = std::string(254, '.') + "Vertex 9: X: 5 Y: 6 Z: 7\n";
    // Placed before "Face list" so that the reader is still collecting vertices when it meets the
    // extra line.
    text.insert(text.find("Face list"), extra);
    ReadAsc(text);
    ASSERT_EQ(quit_code, -1);
    // The header declares three vertices and the line calls itself number 9, yet it is stored as
    // the fourth: vertices are numbered by the order of their lines.
    ASSERT_EQ(vertex_count, 4);
    EXPECT_EQ(model_vertices[3]->x, 5);
    ResetStore();
    // One character shorter: the vertex is part of the ignored line.
    text = Mesh("Box", kTriangle, kFace);
    // With 253 dots the "V" is the 254th character and closes the line, so the next one starts
    // with "ertex 9:" and is not taken for a vertex.
    text.insert(text.find("Face list"), std::string(253, '.') + "Vertex 9: X: 5 Y: 6 Z: 7\n");
    ReadAsc(text);
    EXPECT_EQ(vertex_count, 3);
}

TEST_F(EngineTest, TheLastLineIsReadOnce) {
    for (const char* ending : {"", "\n"}) {
        ResetStore();
        // Without faces the mesh text ends right after "Face list:", so the face added below is
        // the last line, with or without a line feed.
        std::string text = Mesh("Box", kTriangle, {});
        text += std::string("Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1") + ending;
        ReadAsc(text);
        ASSERT_EQ(quit_code, -1);
        EXPECT_EQ(face_count, 1) << "ending " << (*ending ? "LF" : "none");
    }
}

TEST_F(EngineTest, VertexNormalsAverageTheScaledFaceNormals) {
    // Vertex 0 at the origin is used by three faces whose normals point along
    // x, y and z; a zero-area face still counts for vertex 1.
    ReadAsc(Mesh("M", {"X: 0 Y: 0 Z: 0", "X: 10 Y: 0 Z: 0", "X: 0 Y: 10 Z: 0", "X: 0 Y: 0 Z: 10", "X: 20 Y: 0 Z: 0"},
                 {"A:0 B:2 C:3", "A:0 B:3 C:1", "A:0 B:1 C:2", "A:0 B:1 C:4"}));
    ASSERT_EQ(quit_code, -1);
    // A face normal is (B - A) x (C - A) scaled to length 127: corners 0, 2, 3 point along +x, 0,
    // 3, 1 along +y and 0, 1, 2 along +z. A vertex gets the sum divided by the number of faces
    // using it, here 127 / 4 = 31 on each axis.
    const SceneVertex& v0 = *model_vertices[0];
    EXPECT_EQ(v0.nx, 127 / 4);  // the zero-area face counts here too: 127/4
    EXPECT_EQ(v0.ny, 127 / 4);
    EXPECT_EQ(v0.nz, 127 / 4);
    ResetStore();
    ReadAsc(Mesh("M", {"X: 0 Y: 0 Z: 0", "X: 10 Y: 0 Z: 0", "X: 0 Y: 10 Z: 0", "X: 0 Y: 0 Z: 10", "X: 20 Y: 0 Z: 0"},
                 {"A:0 B:2 C:3", "A:0 B:3 C:1", "A:0 B:1 C:2", "A:1 B:4 C:4"}));
    // The zero-area face now uses vertices 1 and 4 only, which leaves vertex 0 with three faces:
    // 127 / 3 = 42.
    const SceneVertex& w0 = *model_vertices[0];
    EXPECT_EQ(w0.nx, 42);
    EXPECT_EQ(w0.ny, 42);
    EXPECT_EQ(w0.nz, 42);
    EXPECT_EQ(model_vertices[1]->ny, 127 / 3);  // +y and +z faces, and the zero-area one
    EXPECT_EQ(model_vertices[1]->nz, 127 / 3);
    EXPECT_EQ(model_vertices[4]->nx, 0);  // only the zero-area face: stays 0
}

TEST_F(EngineTest, NormalsOfAnEarlierFileAreNotDividedAgain) {
    ReadAsc(Mesh("A", kTriangle, kFace));
    const int32_t nz = model_vertices[0]->nz;
    EXPECT_EQ(nz, 127);
    ReadAsc(Mesh("B", kTriangle, kFace));
    // Vertex 0 still belongs to the first file. Reading a second file may average only the
    // vertices it adds.
    EXPECT_EQ(model_vertices[0]->nz, nz);
}

TEST_F(EngineTest, FaceTypeChoosesPaletteNormalLengthAndSides) {
    struct Case { uint8_t type; bool palette; int nz; uint8_t two_sided; };
    // Type 2 scales normals to 255 instead of 127, and of these types only 0 is two-sided. Type 7
    // is accepted but gets no palette.
    const Case cases[] = {{0, true, 127, 1}, {1, true, 127, 0}, {2, true, 255, 0}, {7, false, 127, 0}};
    for (const Case& c : cases) {
        ResetStore();
        ReadAsc(Mesh("M", kTriangle, kFace), c.type);
        ASSERT_EQ(quit_code, -1);
        // Type 7 runs right after a type that made a palette, so its null also relies on
        // ResetStore clearing the slot.
        EXPECT_EQ(object_palette[0] != nullptr, c.palette) << int(c.type);
        EXPECT_EQ(model_vertices[0]->nz, c.nz) << int(c.type);
        EXPECT_EQ(objects[0]->two_sided, c.two_sided) << int(c.type);
        EXPECT_EQ(objects[0]->face_type, c.type);
        EXPECT_EQ(objects[0]->faces[0]->type, c.type);
    }
}

// One file that must be refused: a label for failures, the text, and the output expected from
// "Cannot read" onwards. It is separate from platform::Refusal, which the reader fills in.
struct Refusal {
    const char* what;
    std::string text;
    const char* message;
};

TEST_F(EngineTest, FilesBeyondTheLimitsAreRefused) {
    std::string many_objects;
    for (int i = 0; i < 21; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "O%d", i);
        many_objects += Mesh(name, kTriangle, kFace);
    }
    // The name case uses 49 letters because the closing quote is the 50th character. A corner
    // number too big for an int is reported as 2147483647. A coordinate of 16384 is the first
    // whole number outside the range.
    const Refusal cases[] = {
        {"21 objects", many_objects, "Cannot read bad.asc: the store holds at most 20 objects\n"},
        {"50-character name", Mesh(std::string(49, 'n'), kTriangle, kFace),
         "Cannot read bad.asc: object names hold at most 49 characters\n"},
        {"corner past the vertices", Mesh("M", kTriangle, {"A:0 B:1 C:3"}),
         "Cannot read bad.asc: face 0 uses vertex 3 of an object with 3 vertices\n"},
        {"negative corner", Mesh("M", kTriangle, {"A:0 B:-1 C:2"}),
         "Cannot read bad.asc: face 0 uses vertex -1 of an object with 3 vertices\n"},
        {"huge corner", Mesh("M", kTriangle, {"A:0 B:1 C:99999999999999"}),
         "Cannot read bad.asc: face 0 uses vertex 2147483647 of an object with 3 vertices\n"},
        {"coordinate too large", Mesh("M", {"X: 0 Y: 16384 Z: 0", "X: 1 Y: 0 Z: 0", "X: 0 Y: 1 Z: 0"}, kFace),
         "Cannot read bad.asc: line 4 has a coordinate outside -16383..16383\n"},
        {"coordinate not a number", Mesh("M", {"X: 0 Y: nan Z: 0", "X: 1 Y: 0 Z: 0", "X: 0 Y: 1 Z: 0"}, kFace),
         "Cannot read bad.asc: line 4 has a coordinate outside -16383..16383\n"},
        {"vertex without Z", Mesh("M", {"X: 0 Y: 0", "X: 1 Y: 0 Z: 0", "X: 0 Y: 1 Z: 0"}, kFace),
         "Cannot read bad.asc: line 4 is not a vertex with X, Y and Z\n"},
        {"face without C", Mesh("M", kTriangle, {"A:0 B:1"}),
         "Cannot read bad.asc: line 8 is not a face with A, B and C\n"},
    };
    for (const Refusal& c : cases) {
        ResetStore();
        const std::string out = ReadAsc(c.text, 0, "bad.asc");
        EXPECT_EQ(quit_code, 1) << c.what;
        // Meshes read before the refusal may already have printed their progress lines. Everything
        // from the message to the end must match, so nothing may follow it.
        const size_t at = out.find("Cannot read");
        ASSERT_NE(at, std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.substr(at), c.message) << c.what;
    }
    // The edge that still fits: 16383 and a 49-character name.
    ResetStore();
    // 48 letters and the quote make 49 characters. The range applies to the truncated value, so
    // -16383.9 is stored as -16383.
    ReadAsc(Mesh(std::string(48, 'n'), {"X: -16383.9 Y: 16383.9 Z: 0", "X: 1 Y: 0 Z: 0", "X: 0 Y: 1 Z: 0"}, kFace));
    EXPECT_EQ(quit_code, -1);
    EXPECT_EQ(model_vertices[0]->x, -16383);
}

TEST_F(EngineTest, VertexIndexAndFaceCapacitiesAreRefused) {
    // The count is raised by hand to avoid building a huge file; the third vertex of the triangle
    // is then one too many.
    vertex_count = MAX_VERTEX_INDEX - 2;  // room for two more vertices
    ReadAsc(Mesh("M", kTriangle, kFace), 0, "big.asc");
    EXPECT_EQ(quit_code, 1);
    // Undone before the reset, since the raised count claims vertices that were never stored.
    vertex_count = 0;
    ResetStore();

    // All faces share the same three vertices, so only the face limit can be hit. Removing one
    // face below gives exactly the largest object allowed.
    std::vector<std::string> faces(MAX_FACES_PER_OBJECT + 1, "A:0 B:1 C:2");
    const std::string out = ReadAsc(Mesh("M", kTriangle, faces), 0, "big.asc");
    EXPECT_EQ(quit_code, 1);
    EXPECT_NE(out.find("Cannot read big.asc: an object holds at most 50000 faces\n"), std::string::npos);
    ResetStore();
    faces.pop_back();
    ReadAsc(Mesh("M", kTriangle, faces), 0, "big.asc");
    EXPECT_EQ(quit_code, -1);
    EXPECT_EQ(objects[0]->num_faces, MAX_FACES_PER_OBJECT);
}

TEST_F(EngineTest, AMissingFileIsReported) {
    platform::Refusal refusal;
    // Called directly because this case needs a path, not a text. The reader reports failure
    // through its return value, with the message and exit code in the refusal.
    EXPECT_FALSE(asc_read("/nonexistent/none.asc", 0, "", 1, 2, 3, "", refusal));
    EXPECT_EQ(refusal.text, "Cannot open input file /nonexistent/none.asc\n");
    EXPECT_EQ(refusal.exit_code, 1);
}

// Textured types take their pictures from disk, so this fixture writes real PCX files and passes
// their paths to the reader.
class TextureTest : public EngineTest {
protected:
    std::string WritePcx(const std::string& name, int width, int height, uint32_t colour) {
        const auto dir = scratch::ProcessDir() / "textures";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / name).string();
        // Every pixel has the same colour, so looking at one is enough to tell which file was
        // loaded.
        EXPECT_TRUE(tools::WriteBytes(path, tools::PcxEncode24(width, height, std::vector<uint32_t>(width * height, colour))));
        return path;
    }
    std::string Read(uint8_t type, const std::string& t1, const std::string& t2) {
        // Reset first so that a refusal in an earlier case cannot be mistaken for one in this
        // call.
        quit_code = -1;
        const std::string text = Mesh("M", kTriangle, kFace, true);
        ::testing::internal::CaptureStdout();
        platform::Refusal refusal;
        const bool read = asc_read_text("tex.asc", text.data(), text.size(), type, t1.c_str(), 1, 2, 3, t2.c_str(),
                                        refusal);
        // Printed output and refusal are joined, so a caller can search one string for either. The
        // capture has to be ended here, before another one can start.
        return ::testing::internal::GetCapturedStdout() + Refused(read, refusal);
    }
};

TEST_F(TextureTest, TexturedTypesLoadTheirPictures) {
    const std::string t1 = WritePcx("t1.pcx", 256, 256, 0x123456);
    // 300 rows are more than the required 256, so this also shows that a taller picture is
    // accepted.
    const std::string t2 = WritePcx("t2.pcx", 256, 300, 0x654321);
    struct Case { uint8_t type; bool palette; bool second; int nz; };
    for (const Case& c : {Case{3, false, false, 127}, Case{4, false, false, 127}, Case{5, true, false, 255},
                          Case{6, false, true, 127}}) {
        ResetStore();
        Read(c.type, t1, t2);
        ASSERT_EQ(quit_code, -1) << int(c.type);
        const SceneFace& f = *objects[0]->faces[0];
        ASSERT_NE(object_texture[0], nullptr);
        // The face points into the pixels held by the object's texture and has no copy of its own,
        // so it is valid only as long as that texture is.
        EXPECT_EQ(f.texture, object_texture[0]->pixels);
        EXPECT_EQ(f.texture[0], 0x123456u);
        EXPECT_EQ(object_palette[0] != nullptr, c.palette);
        EXPECT_EQ(object_texture2[0] != nullptr, c.second);
        // shade holds whatever the type needs besides its texture: the second picture for type 6,
        // the palette for type 5, null for types 3 and 4.
        EXPECT_EQ(f.shade, c.second ? object_texture2[0]->pixels : c.palette ? object_palette[0] : nullptr);
        EXPECT_EQ(model_vertices[0]->nz, c.nz);
        EXPECT_EQ(objects[0]->two_sided, 0);
    }
}

TEST_F(TextureTest, TexturesOfTheWrongSizeOrMissingAreRefused) {
    const std::string good = WritePcx("good.pcx", 256, 256, 1);
    const std::string narrow = WritePcx("narrow.pcx", 128, 256, 1);
    const std::string short_ = WritePcx("short.pcx", 256, 255, 1);
    struct Case { uint8_t type; std::string t1, t2; const char* message; };
    // The narrow picture fails on its width of 128 and the short one by a single row. Type 6 has a
    // good first picture, so its refusal must come from checking the second. A picture file that
    // does not exist is expected to give the allocation message.
    const Case cases[] = {
        {4, narrow, good, "is not 256 pixels wide with at least 256 rows\n"},
        {3, short_, good, "is not 256 pixels wide with at least 256 rows\n"},
        {6, good, short_, "is not 256 pixels wide with at least 256 rows\n"},
        {5, "/nonexistent/none.pcx", good, "Out of memory allocating object 0\n"},
    };
    for (const Case& c : cases) {
        ResetStore();
        const std::string out = Read(c.type, c.t1, c.t2);
        EXPECT_EQ(quit_code, 1) << int(c.type);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace engine3d_test
