// 3D Studio ASC reader. The text is read as a DOS program reads a text file:
// a carriage return before a line feed is dropped, and lines are taken in
// pieces of at most 254 characters. Numbers are read the way a scanf format
// reads them: a blank in the pattern matches any white space, %d a decimal
// integer, %f a floating-point number.
#include "engine3d/asc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_file.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "images/pcx.h"

namespace engine3d {

namespace {

constexpr int TEXTURE_SIDE = 256;

// Splits the text into lines the way fgets with a 255-byte buffer does.
class LineReader {
public:
    explicit LineReader(std::string text) : text_(std::move(text)) {}

    // The next line without its line feed; false at the end of the text.
    bool Next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = pos_;
        size_t limit = pos_ + ASC_LINE_LIMIT;
        while (end < text_.size() && end < limit && text_[end] != '\n') ++end;
        line = std::string_view(text_).substr(pos_, end - pos_);
        pos_ = (end < text_.size() && text_[end] == '\n') ? end + 1 : end;
        ++number_;
        return true;
    }

    int number() const { return number_; }

private:
    std::string text_;
    size_t pos_ = 0;
    int number_ = 0;
};

std::string DropCarriageReturns(const char* data, size_t size) {
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        text.push_back(data[i]);
    }
    return text;
}

bool StartsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Matches line against a pattern of literal text, blanks, %d (int) and %f
// (float), storing into the outputs in order. Returns how many numbers were
// read before the first mismatch, as scanf does.
int Scan(std::string_view line, const char* pattern, int* ints, float* floats) {
    std::string text(line);  // NUL-terminated for strtol/strtof
    const char* s = text.c_str();
    int read = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p == ' ') {
            while (IsSpace(*s)) ++s;
        } else if (p[0] == '%' && (p[1] == 'd' || p[1] == 'f')) {
            while (IsSpace(*s)) ++s;
            char* end = nullptr;
            if (p[1] == 'd') {
                const long value = std::strtol(s, &end, 10);
                if (end == s) return read;
                // Out-of-range numbers saturate; the corner check refuses them.
                *ints++ = value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : static_cast<int>(value);
            } else {
                const float value = std::strtof(s, &end);
                if (end == s) return read;
                *floats++ = value;
            }
            s = end;
            ++read;
            ++p;
        } else {
            if (*s != *p) return read;
            ++s;
        }
    }
    return read;
}

// Texture coordinate to 0..255: one period folded into 0..1, times 255, the
// low 8 bits of the truncation. A value still outside 0..1 (only from absurd
// input) keeps its low 8 bits too while its truncation fits 32 bits; beyond
// that the conversion has no defined value and 0 is stored.
uint8_t TextureByte(float t) {
    if (t > 1.0f) t -= 1.0f;
    if (t < 0.0f) t += 1.0f;
    const double scaled = static_cast<double>(t) * 255.0;
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

// One call of the reader: the arguments, the lines and where they stand,
// the per-call vertex-use count and the refusal being built.
struct AscRead {
    const char* path;
    std::string who;  // "Cannot read PATH", the start of the reader's own refusals
    uint8_t type;
    const char* texture;
    const char* texture2;
    uint8_t r, g, b;
    double normal_length;
    bool has_palette;
    bool has_texture;
    platform::Refusal& refusal;
    LineReader lines;
    std::string_view line;
    bool more = false;  // line holds a line
    std::vector<int32_t> use_count;

    bool Next() { return more = lines.Next(line); }
    bool Refuse(const std::string& why) {
        refusal = platform::Refusal{who + ": " + why + "\n", platform::Stream::Out, 1};
        return false;
    }
    bool RefuseLine(const std::string& why) { return Refuse("line " + std::to_string(lines.number()) + " " + why); }
};

bool OutOfMemoryObject(platform::Refusal& refusal, int32_t number) {
    refusal = platform::Refusal{"Out of memory allocating object " + std::to_string(number) + "\n",
                                platform::Stream::Out, 1};
    return false;
}

// A texture for object `number`: 256 pixels wide with at least 256 rows.
images::Picture* LoadTexture(AscRead& read, const char* texture, int32_t number) {
    if (!texture) texture = "";
    platform::Refusal why;
    images::Picture* picture = images::pcx_read32(texture, why);
    if (!picture) {
        // The picture reader's own words come first, then ours, all on
        // standard output.
        OutOfMemoryObject(read.refusal, number);
        read.refusal.text = why.text + read.refusal.text;
        return nullptr;
    }
    if (picture->width != TEXTURE_SIDE || picture->height < TEXTURE_SIDE || !picture->pixels) {
        images::FreePicture(picture);
        read.Refuse(std::string("texture ") + texture + " is not 256 pixels wide with at least 256 rows");
        return nullptr;
    }
    return picture;
}

// Adds the face's scaled normal (a - b) x (a - c) into its corners' normals.
void AddFaceNormal(int32_t ia, int32_t ib, int32_t ic, double length) {
    const SceneVertex& a = *model_vertices[ia];
    const SceneVertex& b = *model_vertices[ib];
    const SceneVertex& c = *model_vertices[ic];
    // Coordinates are within +-COORD_LIMIT, so these products fit 32 bits.
    const int32_t d1x = a.x - b.x, d1y = a.y - b.y, d1z = a.z - b.z;
    const int32_t d2x = a.x - c.x, d2y = a.y - c.y, d2z = a.z - c.z;
    double n[3] = {static_cast<double>(d1y * d2z - d1z * d2y), static_cast<double>(d1z * d2x - d1x * d2z),
                   static_cast<double>(d1x * d2y - d1y * d2x)};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& component : n) {
        if (component != 0.0) component = component / len * length;
    }
    for (int32_t index : {ia, ib, ic}) {
        SceneVertex& corner = *model_vertices[index];
        corner.nx = static_cast<int32_t>(corner.nx + n[0]);
        corner.ny = static_cast<int32_t>(corner.ny + n[1]);
        corner.nz = static_cast<int32_t>(corner.nz + n[2]);
    }
}

// The palette or textures the face type asks for, stored under the object's
// number; sets the shade and texture every face of the object gets.
bool MakeShading(AscRead& read, int32_t number, const uint32_t*& shade, const uint32_t*& texture) {
    if (read.has_palette) {
        uint32_t* palette = new (std::nothrow) uint32_t[PALETTE_SIZE];
        if (!palette) return OutOfMemoryObject(read.refusal, number);
        object_palette[number] = palette;
        gPalette32(palette, read.r, read.g, read.b);
        shade = palette;
    }
    if (read.has_texture) {
        object_texture[number] = LoadTexture(read, read.texture, number);
        if (!object_texture[number]) return false;
        texture = object_texture[number]->pixels;
    }
    if (read.type == FACE_TEXTURE_ENV) {
        object_texture2[number] = LoadTexture(read, read.texture2, number);
        if (!object_texture2[number]) return false;
        shade = object_texture2[number]->pixels;
    }
    return true;
}

// Header lines, up to and including "Vertex list:".
void ReadHeaderLines(AscRead& read, SceneObject& object) {
    while (read.Next()) {
        if (read.line == "Mapped") object.mapped = 1;
        if (read.line == "Vertex list:") break;
    }
}

// Vertex lines, up to the line that begins "Face list".
bool ReadVertexList(AscRead& read, SceneObject& object) {
    while (read.more && read.Next() && !StartsWith(read.line, "Face list")) {
        if (!StartsWith(read.line, "Vertex ")) continue;
        int index = 0;
        float xyzuv[5] = {0, 0, 0, 0, 0};
        const int got = object.mapped ? Scan(read.line, "Vertex %d: X: %f Y: %f Z: %f U: %f V: %f", &index, xyzuv)
                                      : Scan(read.line, "Vertex %d: X: %f Y: %f Z: %f", &index, xyzuv);
        if (got < 4) return read.RefuseLine("is not a vertex with X, Y and Z");
        for (int k = 0; k < 3; ++k) {
            if (!(std::fabs(xyzuv[k]) < COORD_LIMIT + 1.0f)) {
                return read.RefuseLine("has a coordinate outside -" + std::to_string(COORD_LIMIT) + ".." +
                                       std::to_string(COORD_LIMIT));
            }
        }
        SceneVertex model;
        model.x = static_cast<int32_t>(xyzuv[0]);
        model.y = static_cast<int32_t>(xyzuv[1]);
        model.z = static_cast<int32_t>(xyzuv[2]);
        model.u = TextureByte(xyzuv[3]);
        model.v = TextureByte(xyzuv[4]);
        if (!CreateVertex(model, read.who, read.refusal)) return false;
        object.end_vertex = static_cast<uint16_t>(vertex_count);
    }
    object.end_vertex = static_cast<uint16_t>(vertex_count);
    return true;
}

// Face lines, up to the next object header.
bool ReadFaceList(AscRead& read, SceneObject& object, const uint32_t* shade, const uint32_t* texture) {
    const int32_t first = object.first_vertex;
    const int32_t vertices = vertex_count - first;
    // The use count covers every vertex index made so far, all 0 until used.
    read.use_count.resize(static_cast<size_t>(vertex_count), 0);
    while (read.more && read.Next() && !StartsWith(read.line, "Named object:")) {
        if (!StartsWith(read.line, "Face ")) continue;
        int numbers[7] = {};
        if (Scan(read.line, "Face %d: A:%d B:%d C:%d AB:%d BC:%d CA:%d", numbers, nullptr) < 4) {
            return read.RefuseLine("is not a face with A, B and C");
        }
        for (int k = 1; k <= 3; ++k) {
            if (numbers[k] < 0 || numbers[k] >= vertices) {
                return read.Refuse("face " + std::to_string(object.num_faces) + " uses vertex " +
                                   std::to_string(numbers[k]) + " of an object with " + std::to_string(vertices) +
                                   " vertices");
            }
        }
        const int32_t ia = first + numbers[1];
        const int32_t ib = first + numbers[2];
        const int32_t ic = first + numbers[3];
        const SceneFace face{view_vertices[ia], view_vertices[ib], view_vertices[ic], read.type, shade, texture};
        if (!CreateFace(object, face, read.who, read.refusal)) return false;
        AddFaceNormal(ia, ib, ic, read.normal_length);
        ++read.use_count[ia];
        ++read.use_count[ib];
        ++read.use_count[ic];
    }
    face_count += object.num_faces;
    return true;
}

// One object block; read.line is its header. Leaves read.line on the next
// object header (or read.more false at the end of the text).
bool ReadObject(AscRead& read) {
    std::string name;
    const std::string_view header = read.line;
    for (size_t i = 15; i < header.size() && !IsSpace(header[i]); ++i) name.push_back(header[i]);

    if (!read.Next()) return true;
    if (!StartsWith(read.line, "Tri-mesh,")) {  // a camera or a light: skip the block
        while (read.more && !StartsWith(read.line, "Named object:")) read.Next();
        return true;
    }

    const int32_t number = object_count;
    if (print_progress) std::printf("\nReading object %d\n", number + 1);
    SceneObject* object = CreateObject(name, read.type, read.who, read.refusal);
    if (!object) return false;
    ++object_count;  // counted now: whatever is refused below is still the store's to free

    const uint32_t* shade = nullptr;
    const uint32_t* texture = nullptr;
    if (!MakeShading(read, number, shade, texture)) return false;
    ReadHeaderLines(read, *object);
    return ReadVertexList(read, *object) && ReadFaceList(read, *object, shade, texture);
}

// Each used vertex's normal becomes the average of its faces' normals.
void AverageNormals(const std::vector<int32_t>& use_count) {
    for (int32_t i = 0; i < static_cast<int32_t>(use_count.size()); ++i) {
        if (use_count[i] == 0) continue;
        SceneVertex& vertex = *model_vertices[i];
        vertex.nx /= use_count[i];
        vertex.ny /= use_count[i];
        vertex.nz /= use_count[i];
    }
}

bool ReadText(const char* path, const char* data, size_t size, uint8_t type, const char* texture, uint8_t r,
              uint8_t g, uint8_t b, const char* texture2, platform::Refusal& refusal) {
    const bool has_palette = type == FACE_OUTLINE || type == FACE_FLAT || type == FACE_GOURAUD ||
                             type == FACE_TEXTURE_GOURAUD;
    const bool has_texture = type >= FACE_ENVMAP && type <= FACE_TEXTURE_ENV;
    const double normal_length = (type == FACE_GOURAUD || type == FACE_TEXTURE_GOURAUD) ? 255.0 : 127.0;
    AscRead read{path,        std::string("Cannot read ") + path, type, texture, texture2, r, g, b, normal_length,
                 has_palette, has_texture, refusal, LineReader(DropCarriageReturns(data, size)), {}, false, {}};

    read.Next();
    while (read.more && !StartsWith(read.line, "Named object:")) read.Next();
    while (read.more) {
        if (!ReadObject(read)) return false;
    }
    AverageNormals(read.use_count);

    if (face_count == 0) {
        refusal = platform::Refusal{std::string("\nERROR! ") + path + " is not a 3DStudio .ASC file!\n",
                                    platform::Stream::Out, 1};
        return false;
    }
    return true;
}

}  // namespace

bool asc_read_text(const char* path, const char* data, size_t size, uint8_t type, const char* texture, uint8_t r,
                   uint8_t g, uint8_t b, const char* texture2, platform::Refusal& refusal) {
    // The records come from new (std::nothrow); what else runs short (the
    // use count, the lines, the numbers' text) throws, and is the reader's
    // allocation failure all the same.
    try {
        return ReadText(path, data, size, type, texture, r, g, b, texture2, refusal);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryObject(refusal, object_count);
    }
}

bool asc_read(const char* path, uint8_t type, const char* texture, uint8_t r, uint8_t g, uint8_t b,
              const char* texture2, platform::Refusal& refusal, int dir_fd) {
    platform::DataFile file;
    try {
        file = platform::ReadDataFile(path, platform::MAX_ASC_BYTES, dir_fd);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryObject(refusal, object_count);
    }
    if (!file.ok()) {
        const bool not_openable = file.error == platform::DataFileError::NotFound ||
                                  (file.error == platform::DataFileError::Unreadable && !file.opened);
        refusal = platform::Refusal{not_openable ? std::string("Cannot open input file ") + path + "\n"
                                                 : std::string("Cannot read ") + path + ": it " + file.reason + "\n",
                                    platform::Stream::Out, 1};
        return false;
    }
    return asc_read_text(path, reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size(), type, texture, r,
                         g, b, texture2, refusal);
}

}  // namespace engine3d
