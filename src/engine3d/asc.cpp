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

#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "images/pcx.h"
#include "platform/quit.h"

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

// Texture coordinate to 0..255: one period folded into 0..1, times 255.
uint8_t TextureByte(float t) {
    if (t > 1.0f) t -= 1.0f;
    if (t < 0.0f) t += 1.0f;
    // A value still outside 0..1 (only from absurd input) is stored by its low
    // 8 bits like any other; the clamp keeps the conversion defined.
    double scaled = static_cast<double>(t) * 255.0;
    if (!(scaled > -2.0e9 && scaled < 2.0e9)) scaled = 0.0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

[[noreturn]] void Refuse(const char* path, const std::string& why) {
    std::printf("Cannot read %s: %s\n", path, why.c_str());
    platform::Quit(1);
}

[[noreturn]] void OutOfMemoryObject(int number) {
    std::printf("Out of memory allocating object %d\n", number);
    platform::Quit(1);
}

images::Picture* LoadTexture(const char* path, const char* texture, int number) {
    if (!texture) texture = "";
    images::Picture* picture = images::pcx_read32(texture);
    if (!picture) OutOfMemoryObject(number);
    if (picture->width != TEXTURE_SIDE || picture->height < TEXTURE_SIDE || !picture->pixels) {
        images::FreePicture(picture);
        Refuse(path, std::string("texture ") + texture + " is not 256 pixels wide with at least 256 rows");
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

}  // namespace

void asc_read_text(const char* path, const char* data, size_t size, uint8_t type, const char* texture,
                   uint8_t r, uint8_t g, uint8_t b, const char* texture2) {
    std::vector<int32_t> use_count(MAX_VERTICES, 0);
    LineReader reader(DropCarriageReturns(data, size));
    const double normal_length = (type == FACE_GOURAUD || type == FACE_TEXTURE_GOURAUD) ? 255.0 : 127.0;
    const bool has_palette = type == FACE_OUTLINE || type == FACE_FLAT || type == FACE_GOURAUD ||
                             type == FACE_TEXTURE_GOURAUD;
    const bool has_texture = type >= FACE_ENVMAP && type <= FACE_TEXTURE_ENV;

    std::string_view line;
    bool more = reader.Next(line);
    while (more && !StartsWith(line, "Named object:")) more = reader.Next(line);

    while (more) {  // line is an object header
        const std::string_view header = line;
        std::string name;
        for (size_t i = 15; i < header.size() && !IsSpace(header[i]); ++i) name.push_back(header[i]);
        const int32_t block_first = vertex_count;

        more = reader.Next(line);
        if (!more) break;
        if (!StartsWith(line, "Tri-mesh,")) {  // a camera or a light: skip the block
            while (more && !StartsWith(line, "Named object:")) more = reader.Next(line);
            continue;
        }

        const int32_t number = object_count;
        std::printf("\nReading object %d\n", number + 1);
        if (number >= MAX_OBJECTS) Refuse(path, "the store holds at most 20 objects");
        if (name.size() > NAME_CAPACITY - 1) Refuse(path, "object names hold at most 49 characters");
        SceneObject* object = new (std::nothrow) SceneObject;
        if (!object) OutOfMemoryObject(number);
        objects[number] = object;
        std::memcpy(object->name, name.data(), name.size());
        object->name[name.size()] = '\0';
        object->first_vertex = static_cast<uint16_t>(block_first);
        object->face_type = type;
        object->two_sided = type == FACE_OUTLINE ? 1 : 0;
        ++object_count;  // counted now so that a refusal below leaves nothing unowned

        if (has_palette) {
            uint32_t* palette = new (std::nothrow) uint32_t[PALETTE_SIZE];
            if (!palette) OutOfMemoryObject(number);
            object_palette[number] = palette;
            gPalette32(palette, r, g, b);
        }
        if (has_texture) object_texture[number] = LoadTexture(path, texture, number);
        if (type == FACE_TEXTURE_ENV) object_texture2[number] = LoadTexture(path, texture2, number);

        const uint32_t* shade = nullptr;
        const uint32_t* face_texture = has_texture ? object_texture[number]->pixels : nullptr;
        if (has_palette) shade = object_palette[number];
        if (type == FACE_TEXTURE_ENV) shade = object_texture2[number]->pixels;

        // Header lines, up to and including "Vertex list:".
        while ((more = reader.Next(line))) {
            if (line == "Mapped") object->mapped = 1;
            if (line == "Vertex list:") break;
        }

        // Vertex lines, up to the line that begins "Face list".
        while (more && (more = reader.Next(line)) && !StartsWith(line, "Face list")) {
            if (!StartsWith(line, "Vertex ")) continue;
            int index = 0;
            float xyzuv[5] = {0, 0, 0, 0, 0};
            const int read = object->mapped ? Scan(line, "Vertex %d: X: %f Y: %f Z: %f U: %f V: %f", &index, xyzuv)
                                            : Scan(line, "Vertex %d: X: %f Y: %f Z: %f", &index, xyzuv);
            if (read < 4) {
                Refuse(path, "line " + std::to_string(reader.number()) + " is not a vertex with X, Y and Z");
            }
            for (int k = 0; k < 3; ++k) {
                if (!(std::fabs(xyzuv[k]) < COORD_LIMIT + 1.0f)) {
                    Refuse(path, "line " + std::to_string(reader.number()) + " has a coordinate outside -" +
                                     std::to_string(COORD_LIMIT) + ".." + std::to_string(COORD_LIMIT));
                }
            }
            if (vertex_count >= MAX_VERTICES) Refuse(path, "the store holds at most 100000 vertices");
            if (vertex_count >= MAX_VERTEX_INDEX) Refuse(path, "vertex indices end at 65535");
            SceneVertex* model = new (std::nothrow) SceneVertex;
            SceneVertex* view = model ? new (std::nothrow) SceneVertex : nullptr;
            if (!view) {
                delete model;
                std::printf("Out of memory allocating vertex %d\n", vertex_count);
                platform::Quit(1);
            }
            model->x = static_cast<int32_t>(xyzuv[0]);
            model->y = static_cast<int32_t>(xyzuv[1]);
            model->z = static_cast<int32_t>(xyzuv[2]);
            model->u = TextureByte(xyzuv[3]);
            model->v = TextureByte(xyzuv[4]);
            *view = *model;
            model_vertices[vertex_count] = model;
            view_vertices[vertex_count] = view;
            ++vertex_count;
            object->end_vertex = static_cast<uint16_t>(vertex_count);
        }
        object->end_vertex = static_cast<uint16_t>(vertex_count);
        const int32_t block_vertices = vertex_count - block_first;

        // Face lines, up to the next object header.
        while (more && (more = reader.Next(line)) && !StartsWith(line, "Named object:")) {
            if (!StartsWith(line, "Face ")) continue;
            int numbers[7] = {};
            if (Scan(line, "Face %d: A:%d B:%d C:%d AB:%d BC:%d CA:%d", numbers, nullptr) < 4) {
                Refuse(path, "line " + std::to_string(reader.number()) + " is not a face with A, B and C");
            }
            for (int k = 1; k <= 3; ++k) {
                if (numbers[k] < 0 || numbers[k] >= block_vertices) {
                    Refuse(path, "face " + std::to_string(object->num_faces) + " uses vertex " +
                                     std::to_string(numbers[k]) + " of an object with " +
                                     std::to_string(block_vertices) + " vertices");
                }
            }
            if (object->num_faces >= MAX_FACES_PER_OBJECT) Refuse(path, "an object holds at most 50000 faces");
            SceneFace* face = new (std::nothrow) SceneFace;
            if (!face) {
                std::printf("Out of memory allocating face %d\n", face_count + object->num_faces);
                platform::Quit(1);
            }
            const int32_t ia = block_first + numbers[1];
            const int32_t ib = block_first + numbers[2];
            const int32_t ic = block_first + numbers[3];
            AddFaceNormal(ia, ib, ic, normal_length);
            ++use_count[ia];
            ++use_count[ib];
            ++use_count[ic];
            *face = SceneFace{view_vertices[ia], view_vertices[ib], view_vertices[ic], type, shade, face_texture};
            object->faces[object->num_faces++] = face;
        }
        face_count += object->num_faces;
        // more: line is the next object header.
    }

    for (int32_t i = 0; i < vertex_count; ++i) {
        if (use_count[i] == 0) continue;
        SceneVertex& vertex = *model_vertices[i];
        vertex.nx /= use_count[i];
        vertex.ny /= use_count[i];
        vertex.nz /= use_count[i];
    }

    if (face_count == 0) {
        std::printf("\nERROR! %s is not a 3DStudio .ASC file!\n", path);
        platform::Quit(1);
    }
}

void asc_read(const char* path, uint8_t type, const char* texture, uint8_t r, uint8_t g, uint8_t b,
              const char* texture2) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::printf("Cannot open input file %s\n", path);
        platform::Quit(1);
    }
    std::string text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    asc_read_text(path, text.data(), text.size(), type, texture, r, g, b, texture2);
}

}  // namespace engine3d
