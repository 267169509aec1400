// The data check's file-by-file tests. See data_check.h.
#include "check/data_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "base/data_file.h"
#include "base/little_endian.h"
#include "base/quit.h"
#include "base/refusal.h"
#include "control/show.h"
#include "engine3d/asc.h"
#include "engine3d/store.h"
#include "engine3d/transform.h"
#include "images/jpeg_stream.h"
#include "images/pcx.h"
#include "images/picture.h"
#include "lib/jpeg_writer.h"
#include "soundkit/soundkit.h"

namespace check {

namespace {

// What the show reads and where it places it, from the show's description.
constexpr int MIN_ORDERS = static_cast<int>(control::ORDERS_NEEDED);  // the show runs to order 29 (start + 29)

// File names and placement come from the show's own description, so the check follows when the
// show changes.
const char* const MODULE = control::MODULE_FILE;
constexpr std::array<const char*, control::MESH_FILES.size()> MESHES = [] {
    std::array<const char*, control::MESH_FILES.size()> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = control::MESH_FILES[i].name;
    return names;
}();
// Translation z of each mesh's scene, and the near limit of the transform:
// a face with a corner at z <= -230 is dropped.
constexpr std::array<int, control::MESH_FILES.size()> MESH_DEPTH = [] {
    // Worked out at compile time. A mesh with no scene window would mean reading through a null
    // pointer, which a constant expression may not do, so the build would stop there.
    std::array<int, control::MESH_FILES.size()> depth{};
    for (size_t i = 0; i < depth.size(); ++i) depth[i] = control::WindowOfObject(static_cast<int32_t>(i))->tz;
    return depth;
}();
constexpr int NEAR_LIMIT = engine3d::NEAR_LIMIT;
const auto& BACKGROUNDS = control::BACKGROUND_FILES;
const auto& TITLES = control::OVERLAY_FILES;

// Sine paths of the titles: top-left x = x0 + trunc(ax cos), y = y0 + trunc(ay sin).
struct Path {
    // Offset and amplitude of the top-left corner on each axis; CheckTitle derives from them the
    // outermost columns and rows a title can reach.
    int x0, ax, y0, ay;
};
constexpr std::array<Path, control::OVERLAY_COUNT> TITLE_PATHS = [] {
    std::array<Path, control::OVERLAY_COUNT> paths{};
    for (size_t i = 0; i < paths.size(); ++i) {
        const control::OverlayWindow& w = *control::WindowOfOverlay(static_cast<int32_t>(i));
        // The amplitudes are cut to whole pixels, which is also the furthest that the truncated
        // sine product can move the title.
        paths[i] = {w.x.offset, static_cast<int>(w.x.amplitude), w.y.offset, static_cast<int>(w.y.amplitude)};
    }
    return paths;
}();

// The folder being checked: its name, and an open
// descriptor the files are opened relative to, as the show opens them
// relative to its current directory.
struct Folder {
    // The name as the caller gave it; files are reached through the descriptor, not by joining
    // paths to this.
    std::string dir;
    // Opened and closed by CheckFolder; the checks only borrow it and must not close it.
    int fd = -1;
};

// A refusal's text as one report line: no line ends, no blank lines.
std::string OneLine(const std::string& text) {
    // Collects the lines that have something to say, joined by single blanks: "bad header\r\n\nat
    // byte 4" becomes "bad header at byte 4".
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        // The JPEG decoder's progress marks.
        line.erase(std::remove(line.begin(), line.end(), static_cast<char>(0xFE)), line.end());
        for (const char* mark : {"\xE2\x96\xA0"}) {
            // Searches again from the start after each erase, until no mark is left in the line.
            for (size_t at; (at = line.find(mark)) != std::string::npos;) {
                line.erase(at, std::strlen(mark));
            }
        }
        // Tested only after the marks are gone, so a line that held nothing but marks and blanks
        // is dropped as well. An empty line also gives npos here.
        if (line.find_first_not_of(' ') == std::string::npos) {
            continue;
        }
        if (!out.empty()) {
            out += " ";
        }
        out += line;
    }
    return out;
}

// Runs a reader that takes only a file name (the JPEG decoder, the sound
// kit's module load) from inside the folder, so that it is handed the bare
// name as in the show, whatever the folder's path; then comes back. False
// when the folder cannot be entered.
template <typename Reader>
bool InFolder(const Folder& folder, Reader reader) {
    // A descriptor for the current directory, kept for the way back; no path has to be looked up
    // again to return.
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder is entered only when the way back is open. The current directory belongs to the
    // whole process, so nothing else may rely on it while the reader runs.
    const bool inside = here >= 0 && ::fchdir(folder.fd) == 0;
    if (inside) {
        reader();
        // A failed return is reported on standard error but does not change the result, which says
        // only whether the reader was run.
        if (::fchdir(here) != 0) std::perror("afterimage-check");
    }
    if (here >= 0) ::close(here);
    return inside;
}

// Reads one of the show's files from the folder as the show does (a regular
// file, at most the show's limit, opened relative to the folder). On failure
// fills the report with the system's reason and returns false.
bool ReadShowFile(const Folder& folder, const char* name, size_t limit, FileReport& report,
                  std::vector<uint8_t>& bytes) {
    // The limit is the caller's, one for each kind of file, and the name is resolved against the
    // folder's descriptor.
    platform::DataFile file = platform::ReadDataFile(name, limit, folder.fd);
    if (file.ok()) {
        bytes = std::move(file.bytes);
        return true;
    }
    // Every failure to read counts as a refusal; the switch only chooses the wording around the
    // system's reason.
    report.verdict = Verdict::Refused;
    switch (file.error) {
        case platform::DataFileError::NotFound:
            report.summary = "missing: " + file.reason;
            break;
        case platform::DataFileError::NotRegular:
            report.summary = "cannot be read: it " + file.reason + "; the show reads regular files only";
            break;
        case platform::DataFileError::TooLarge:
            report.summary = "cannot be read: it " + file.reason + ", more than the show reads";
            break;
        default:
            // The opened flag tells a file that could not be opened from one that opened and then
            // failed while being read.
            report.summary = std::string(file.opened ? "cannot be read: " : "cannot be opened: ") + file.reason;
            break;
    }
    return false;
}

// Big-endian as JPEG stores its numbers: the bytes 0x01 0x40 give 320. There is no range check
// here, so the caller must make sure that at + 1 lies inside the data.
uint32_t Be16(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint32_t>(d[at] << 8 | d[at + 1]); }

// ---------------------------------------------------------------- module

// How the module plays from its start with the show's settings (the first
// subsong, no repeat): the first order played (the show's start position),
// and whether the play reaches start + 28 (the frame loop ends) and
// start + 29 (the final picture ends); where it ends otherwise.
struct PlayWalk {
    // Stays -1 when not a single chunk could be rendered; CheckModule then reports that no order
    // plays at all.
    int32_t start = -1;
    bool reaches_end_of_scenes = false;  // start + 28
    bool reaches_end = false;            // start + 29
    int32_t last_order = -1, last_pattern = -1;
};

// Renders the song and watches the order change, because the order list alone does not show jumps
// made inside patterns. Data that libopenmpt cannot load makes the constructor throw, and
// CheckModule catches that.
PlayWalk WalkPlay(const std::vector<uint8_t>& bytes) {
    PlayWalk walk;
    openmpt::module player(bytes);
    player.select_subsong(0);
    // No repeats, and a stop at the end: read() then returns 0 once the song is over, which is
    // what ends the loop below for a song that falls short.
    player.set_repeat_count(0);
    player.ctl_set_text("play.at_end", "stop");
    constexpr int RATE = 8000;   // the positions only: the lowest rate does
    constexpr int CHUNK = 64;    // sample frames between looks at the position
    constexpr double LONGEST = 3 * 3600.0;  // a play that long is taken as endless
    std::array<int16_t, CHUNK> samples{};
    // Each step is 64 / 8000 s = 8 ms of music, so the order is looked at 125 times a second and a
    // row is not stepped over. The limit keeps the loop finite for a song that never stops.
    for (double played = 0; played < LONGEST; played += static_cast<double>(CHUNK) / RATE) {
        // Leaves before looking at the position, so last_order and last_pattern keep the place
        // where the last sound was made.
        if (player.read(RATE, CHUNK, samples.data()) == 0) break;
        const int32_t order = player.get_current_order();
        // The first order heard is the base for both goals. It need not be 0: a list that opens
        // with a skip marker starts later.
        if (walk.start < 0) walk.start = order;
        walk.last_order = order;
        walk.last_pattern = player.get_current_pattern();
        // Once set, this stays set, even if the music jumps back to an earlier order afterwards.
        walk.reaches_end_of_scenes = walk.reaches_end_of_scenes || order >= walk.start + 28;
        // At or past the goal counts, so a jump over the exact order still ends the show. With a
        // start of 0 the goal is order 29.
        if (order >= walk.start + 29) {
            walk.reaches_end = true;
            break;
        }
    }
    return walk;
}

// Goes from the hardest test to the softest: can the file be read, does the sound kit take it, is
// the order list long enough, and does the play really arrive at the end. The first two failures
// refuse the file; the list and the play only give warnings.
FileReport CheckModule(const Folder& folder) {
    FileReport r{MODULE, Verdict::Ok, "", {}};
    std::vector<uint8_t> bytes;
    if (!ReadShowFile(folder, MODULE, platform::MAX_MODULE_BYTES, r, bytes)) {
        return r;
    }
    // The program's loader first: it refuses what the player cannot take.
    platform::KitStartup();
    platform::KitModule* module = nullptr;
    // The module stays null both when the kit refuses the file and when the folder cannot be
    // entered, so either case ends in the refusal below.
    InFolder(folder, [&] { module = platform::KitLoadModule(MODULE); });
    if (module == nullptr) {
        r.verdict = Verdict::Refused;
        r.summary = std::string("the sound kit refuses it: ") + platform::KitErrorText(platform::KitLastError());
        return r;
    }
    // Loading served only to learn whether the kit accepts the file; everything after this works
    // on the bytes already in memory.
    platform::KitFreeModule(module);
    // The order list: the show's positions are raw order indices, 0 to 29.
    const size_t orders = platform::Le16(bytes.data() + 0x20);
    // Counts entries up to the end marker 255, the declared count or the end of the file,
    // whichever comes first. Skip markers (254) are counted too, because the scenes go by raw
    // index.
    size_t listed = 0;
    while (listed < orders && 0x60 + listed < bytes.size() && bytes[0x60 + listed] != 255) {
        ++listed;
    }
    // The title is the first 28 bytes of an S3M file, padded with zeros. With no zero in it, find
    // gives npos and all 28 characters are kept.
    std::string title(reinterpret_cast<const char*>(bytes.data()), 28);
    title = title.substr(0, title.find('\0'));
    // Returning here also guards the marker loop below, which reads the first MIN_ORDERS entries
    // without checking the file's size again.
    if (listed < static_cast<size_t>(MIN_ORDERS)) {
        r.verdict = Verdict::Warning;
        r.summary = "only " + std::to_string(listed) + " orders before the end of the order list; the show runs to "
                    "order 29 and needs at least " + std::to_string(MIN_ORDERS) +
                    ": it never ends by itself, and its later scenes are never seen";
        return r;
    }
    // libopenmpt reports failures by exceptions, both when loading here and inside WalkPlay; the
    // handler at the end turns them into a refusal.
    try {
        openmpt::module player(bytes);
        player.select_subsong(0);
        const double seconds = player.get_duration_seconds();
        char line[200];
        // Seconds are cut, not rounded: 185.7 s is printed as 3:05. A long line is cut to fit the
        // buffer.
        std::snprintf(line, sizeof line, "S3M module \"%s\": %zu orders, %d channels, %d:%02d long", title.c_str(),
                      listed, player.get_num_channels(), static_cast<int>(seconds) / 60,
                      static_cast<int>(seconds) % 60);
        r.summary = line;
        if (player.get_num_subsongs() > 1) {
            r.notes.push_back(std::to_string(player.get_num_subsongs()) +
                              " subsongs: only the first plays, orders outside it are never reached");
        }
        for (size_t k = 0; k < static_cast<size_t>(MIN_ORDERS); ++k) {
            // One note is enough, so the loop stops at the first marker; every scene after it is
            // already out of step.
            if (bytes[0x60 + k] == 254) {
                r.notes.push_back("order " + std::to_string(k) + " is a skip marker (254): the scenes are placed "
                                  "by raw order index, so the music and the pictures drift apart");
                break;
            }
        }
        // The show ends when the music reaches its start position + 29.
        const PlayWalk walk = WalkPlay(bytes);
        // Falling short leaves the module playable, so this is a warning. The new summary replaces
        // the description above, while notes already added stay.
        if (!walk.reaches_end) {
            const int32_t start = walk.start < 0 ? 0 : walk.start;
            // Names the first goal that was missed: 28 orders after the start if the scenes
            // themselves never finish, 29 if only the final picture lacks its end.
            const int32_t goal = start + (walk.reaches_end_of_scenes ? 29 : 28);
            std::string why;
            if (walk.start < 0) {
                why = "no order plays at all";
            } else if (walk.last_order + 1 >= static_cast<int32_t>(listed)) {
                // With 30 orders listed and a start at order 1 the goal is order 30. The play
                // stops at order 29, and 29 + 1 >= 30 puts the blame on the length of the list.
                why = "the play ends with the order list at order " + std::to_string(walk.last_order);
            } else {
                // The play stopped, or ran into the time limit, before the last listed order, so
                // the pattern it was last seen in is named as the place of the jump.
                why = "pattern " + std::to_string(walk.last_pattern) + " at order " + std::to_string(walk.last_order) +
                      " jumps back";
            }
            r.verdict = Verdict::Warning;
            r.summary = "its play from order " + std::to_string(start) + " never reaches order " +
                        std::to_string(goal) + ": " + why;
            r.notes.push_back(walk.reaches_end_of_scenes
                                  ? "the final picture would be held until the music wraps"
                                  : "the show never ends by itself: it runs until a key is pressed");
        }
    } catch (const std::exception&) {
        // Overrides whatever verdict and summary had been set before the exception.
        r.verdict = Verdict::Refused;
        r.summary = "libopenmpt cannot read it";
    }
    return r;
}

// ---------------------------------------------------------------- meshes

struct MeshInfo {
    // Carries its own closing quote, as ScanAsc cuts it, so the messages put a quote in front of
    // the name and none behind it.
    std::string name;
    // Counted from the lines really present, to be compared with the numbers the header declares.
    int vertices = 0, faces = 0;
    int declared_vertices = -1, declared_faces = -1;  // from the "Tri-mesh," line, -1 when it has none
};

// A mesh is listed as soon as its header is seen, even if no vertex or face follows. The vertex
// count and the radius cover all meshes of the file together.
struct AscInfo {
    std::vector<MeshInfo> meshes;
    int vertices = 0;
    double radius = 0;  // largest distance of a vertex from the origin
};

// Our own reading of the file's triangle meshes, for the summary and the
// limits over all files; the program's reader decides what is refused.
AscInfo ScanAsc(const std::vector<uint8_t>& bytes) {
    AscInfo info;
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string line, previous;
    // Vertex and face lines count only in their own list, and a list only after its header:
    // Outside, Header, Vertices, Faces. Lines that do not fit the current state are passed over.
    enum { Outside, Header, Vertices, Faces } state = Outside;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("Named object:", 0) == 0) {
            // A new object closes the mesh before it, so the lines of an object that is no
            // triangle mesh are not added to that mesh.
            state = Outside;
            // The continue skips the assignment at the loop's end, and the next line's test needs
            // this one as its predecessor.
            previous = line;
            continue;
        }
        if (previous.rfind("Named object:", 0) == 0 && line.rfind("Tri-mesh,", 0) == 0) {
            MeshInfo m;
            const size_t q = previous.find('"');
            if (q != std::string::npos) {
                // The name runs from the opening quote to the next blank or the line's end, which
                // takes the closing quote along: for "Box01" the result is Box01 with a quote
                // after it.
                const size_t end = previous.find_first_of(" \t", q + 1);
                m.name = previous.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
            }
            // A blank in the format matches any number of blanks, so "Vertices: 3     Faces: 1"
            // gives 3 and 1. A number that cannot be read leaves its field at -1, meaning not
            // declared.
            std::sscanf(line.c_str(), "Tri-mesh, Vertices: %d Faces: %d", &m.declared_vertices, &m.declared_faces);
            info.meshes.push_back(m);
            state = Header;
        } else if (state == Header && line == "Vertex list:") {
            state = Vertices;
        } else if (state == Vertices && line.rfind("Face list", 0) == 0) {
            // This branch takes the "Face list" line itself, which also begins with "Face " and
            // would otherwise be open to being counted as a face.
            state = Faces;
        } else if (state == Vertices && line.rfind("Vertex ", 0) == 0) {
            float x = 0, y = 0, z = 0;
            int n = 0;
            if (std::sscanf(line.c_str(), "Vertex %d: X: %f Y: %f Z: %f", &n, &x, &y, &z) == 4) {
                // Coordinates lose their fraction before the distance is taken: (-1.5, 2, 3)
                // becomes (-1, 2, 3), at sqrt(14), or about 3.74.
                const double tx = std::trunc(x), ty = std::trunc(y), tz = std::trunc(z);
                info.radius = std::max(info.radius, std::sqrt(tx * tx + ty * ty + tz * tz));
            }
            // Counted even when the coordinates could not be parsed. back() is valid because the
            // Vertices and Faces states are reached only after a mesh was added.
            ++info.meshes.back().vertices;
            ++info.vertices;
        } else if (state == Faces && line.rfind("Face ", 0) == 0) {
            ++info.meshes.back().faces;
        }
        previous = line;
    }
    return info;
}

// The program's reader on one mesh file already read; false when refused.
bool ReadMesh(size_t i, const std::vector<uint8_t>& bytes, platform::Refusal& refusal) {
    // Adds to whatever the store already holds and does not reset it; the callers decide which
    // files share a store.
    const control::MeshColour& c = control::MESH_FILES[i].colour;
    return engine3d::asc_read_text(MESHES[i], reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                   control::MESH_FACE_TYPE, control::MESH_TEXTURE, c.red, c.green, c.blue,
                                   control::MESH_TEXTURE, refusal);
}

// Works in two passes: each file is judged after its predecessors, and then, if none was refused,
// all are loaded once more together with the starfield.
std::vector<FileReport> CheckMeshes(const Folder& folder) {
    std::vector<FileReport> reports;
    // The bytes are kept because each file is read again for every later one. An entry stays empty
    // when its file could not be read.
    std::vector<std::vector<uint8_t>> files(MESHES.size());
    // The reader's progress output would land in the middle of the report; this is a global
    // switch, turned on again before returning.
    engine3d::print_progress = false;
    for (size_t i = 0; i < MESHES.size(); ++i) {
        FileReport r{MESHES[i], Verdict::Ok, "", {}};
        if (!ReadShowFile(folder, MESHES[i], platform::MAX_ASC_BYTES, r, files[i])) {
            reports.push_back(r);
            continue;
        }
        const AscInfo info = ScanAsc(files[i]);
        // The program's reader on this file as the show reads it: after the
        // files before it (those that it takes), into the same store.
        engine3d::ResetStore();
        platform::Refusal refusal;
        for (size_t j = 0; j < i; ++j) {
            platform::Refusal earlier;
            // Whether an earlier file is refused does not matter here, as it has its own report;
            // it is loaded only to fill the store as the show would.
            if (!files[j].empty()) ReadMesh(j, files[j], earlier);
        }
        const bool read = ReadMesh(i, files[i], refusal);
        // Nothing of the store is needed past this point: the verdicts below use only the reader's
        // answer and the scan.
        engine3d::ResetStore();
        if (!read) {
            r.verdict = Verdict::Refused;
            r.summary = "the ASC reader refuses it: " + OneLine(refusal.text);
        } else if (info.meshes.size() != 1) {
            // The reader accepts such a file, but one object more or less shifts the number of
            // every object that follows, so later scenes show the wrong one.
            r.verdict = Verdict::Warning;
            std::string names;
            for (const MeshInfo& m : info.meshes) {
                names += (names.empty() ? "" : ", ") + ("\"" + m.name) + " (" + std::to_string(m.faces) + " faces)";
            }
            r.summary = info.meshes.empty()
                            ? std::string("holds no triangle mesh: the show takes its objects by number, so the "
                                          "scenes after this file's show the object meant for the next")
                            : "holds " + std::to_string(info.meshes.size()) + " triangle meshes (" + names +
                                  "): the show makes an object of each and takes its objects by number, so the "
                                  "scenes after this file's first mesh show other objects than meant";
        } else if (info.meshes.front().faces == 0) {
            // A mesh without faces still takes up its object number, so the other scenes are not
            // shifted and only its own stays empty.
            r.verdict = Verdict::Warning;
            r.summary = "mesh \"" + info.meshes.front().name + " has no faces: its scene shows no object";
        } else {
            const MeshInfo& m = info.meshes.front();
            char line[200];
            std::snprintf(line, sizeof line, "mesh \"%s: %d vertices, %d faces, radius %.0f", m.name.c_str(), m.vertices,
                          m.faces, info.radius);
            r.summary = line;
            // A count that was not declared is -1 and is left out of the comparison. Only too few
            // entries give a warning; more than declared do not.
            if ((m.declared_faces >= 0 && m.faces < m.declared_faces) ||
                (m.declared_vertices >= 0 && m.vertices < m.declared_vertices)) {
                r.verdict = Verdict::Warning;
                r.summary = "mesh \"" + m.name + " cut short after " + std::to_string(m.faces) + " faces (" +
                            std::to_string(m.vertices) + " vertices); its header lists " +
                            std::to_string(m.declared_faces) + " faces and " + std::to_string(m.declared_vertices) +
                            " vertices: the show draws only what is there";
            }
            // The mesh turns about its origin, so the sphere of its radius bounds every
            // orientation. A depth of 0 with a radius of 240 gives -240, which is past a limit of
            // -230.
            const double nearest = MESH_DEPTH[i] - info.radius;
            // Equality counts, as the transform drops a corner lying exactly on the limit.
            if (nearest <= NEAR_LIMIT) {
                char note[200];
                std::snprintf(note, sizeof note,
                              "placed at z %d, its vertices come as near as z %.0f: faces with a corner at z %d or "
                              "nearer are not drawn",
                              MESH_DEPTH[i], nearest, NEAR_LIMIT);
                // Only a note, because the radius is a worst case: a turning mesh need not bring
                // its furthest vertex to the front.
                r.notes.push_back(note);
            }
            if (m.faces > 5000) {
                r.notes.push_back(std::to_string(m.faces) + " faces: the outlines will crowd into a blur");
            }
        }
        reports.push_back(r);
    }
    // The four files and the starfield together, as the program loads them.
    bool all_read = true;
    for (const FileReport& r : reports) {
        // Warnings do not stop the joint load; a refused or unreadable file does, since its
        // failure is already reported.
        all_read = all_read && r.verdict != Verdict::Refused;
    }
    if (all_read) {
        engine3d::ResetStore();
        platform::Refusal refusal;
        size_t at = 0;
        // Stops at the first file refused, leaving its index in at; when all are taken, at equals
        // the number of meshes.
        while (at < MESHES.size() && ReadMesh(at, files[at], refusal)) {
            ++at;
        }
        // The starfield is built only after every mesh went in, because the short-circuit skips it
        // when a mesh has already failed.
        const bool refused = at < MESHES.size() || !engine3d::MakeStarfield(refusal);
        engine3d::ResetStore();
        if (refused) {
            // When the starfield is what does not fit, at is one past the end and the last mesh
            // gets the blame. Indexing works because every mesh adds exactly one report, in order.
            FileReport& r = reports[std::min(at, MESHES.size() - 1)];
            r.verdict = Verdict::Refused;
            r.summary = "together with the files before it" + std::string(at >= MESHES.size() ? " and the starfield" : "") +
                        " it passes the store's limits: " + OneLine(refusal.text);
        }
    }
    engine3d::print_progress = true;
    return reports;
}

// ---------------------------------------------------------------- backgrounds

// Our own walk over the markers: what the file is, and hints at why the
// decoder refuses it.
struct JpegInfo {
    // Filled in as the walk goes, so after an early stop the fields hold what was found up to
    // there and the rest keep their zeros.
    bool soi = false, jfif = false, baseline = false, eoi = false;
    bool scan = false;  // a start-of-scan segment is there: the file reaches its image data
    int width = 0, height = 0, components = 0, precision = 0;
    // Horizontal and vertical sampling factors of the first three components; zero for a component
    // the frame header does not have.
    std::array<int, 3> h{}, v{};
    std::vector<std::string> hints;
};

// Goes from segment to segment and stops at the first thing it cannot follow, at the end marker or
// after the first scan. It never refuses a file: the decoder does that, and the hints are shown
// only next to its refusal.
JpegInfo ScanJpeg(const std::vector<uint8_t>& d) {
    JpegInfo info;
    size_t at = 0;
    if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8) {
        info.hints.push_back("the file does not begin with a JPEG start-of-image marker");
        return info;
    }
    info.soi = true;
    at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) {
            info.hints.push_back("bytes where a marker should start at offset " + std::to_string(at));
            return info;
        }
        const uint8_t code = d[at + 1];
        // The end marker has no length field, so it must be handled before the length is read.
        if (code == 0xD9) {
            info.eoi = true;
            return info;
        }
        // The length counts its own two bytes but not the marker, so the body starts at at + 4 and
        // the next segment at at + 2 + length.
        const size_t length = Be16(d, at + 2);
        const size_t body = at + 4;
        // A length below 2 is impossible. Stopping here keeps the branches below inside the data,
        // as they test only the segment's length.
        if (length < 2 || at + 2 + length > d.size()) {
            info.hints.push_back("a segment runs past the end of the file");
            return info;
        }
        if (code == 0xE0 && length >= 7 && std::memcmp(&d[body], "JFIF\0", 5) == 0) {
            info.jfif = true;
        } else if (code == 0xDB && length != 67) {
            // One 8-bit table takes 2 length bytes, 1 byte for its number and 64 values, 67 in
            // all; two in one segment take 2 + 2 * 65 = 132.
            info.hints.push_back(length == 132 ? "both quantisation tables share one DQT segment; the decoder takes "
                                                 "one table per segment (what libjpeg writes)"
                                               : "a DQT segment that is not one 8-bit table");
        } else if (code == 0xC0 && length >= 8) {
            // The frame header holds precision, height, width and the component count in this
            // order. With the length field that makes 8 bytes, the least the branch accepts.
            info.baseline = true;
            info.precision = d[body];
            info.height = static_cast<int>(Be16(d, body + 1));
            info.width = static_cast<int>(Be16(d, body + 3));
            info.components = d[body + 5];
            // Each component has three bytes: number, sampling and table. The count comes from the
            // file, so both the array's size and the end of the data bound the loop.
            for (int c = 0; c < std::min(info.components, 3) && body + 8 + 3 * c < d.size(); ++c) {
                // Horizontal factor in the high four bits, vertical in the low four: 0x21 means 2
                // across and 1 down.
                info.h[c] = d[body + 7 + 3 * c] >> 4;
                info.v[c] = d[body + 7 + 3 * c] & 15;
            }
        } else if (code >= 0xC1 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            // The codes left out of this range, 0xC4, 0xC8 and 0xCC, are not frame headers; 0xC4
            // brings the Huffman tables found in ordinary baseline files.
            info.hints.push_back(code == 0xC2 ? "a progressive JPEG; the decoder takes baseline only"
                                              : "not a baseline JPEG (frame marker 0x" +
                                                    std::string(1, "0123456789ABCDEF"[code >> 4]) +
                                                    std::string(1, "0123456789ABCDEF"[code & 15]) + ")");
        } else if (code == 0xDD && length >= 4 && Be16(d, body) != 0) {
            // An interval of 0 means that restarts are off, so only other values give a hint.
            info.hints.push_back("a restart interval (DRI); the decoder takes none");
        } else if (code == 0xDA) {
            info.scan = true;
            // Entropy-coded data: look for markers inside it.
            for (size_t k = at + 2 + length; k + 1 < d.size(); ++k) {
                if (d[k] != 0xFF) {
                    continue;
                }
                const uint8_t m = d[k + 1];
                // Inside the coded data 0xFF 0x00 stands for a plain 0xFF byte, and 0xFF 0xFF is
                // fill before a marker; neither ends the data.
                if (m == 0x00 || m == 0xFF) {
                    continue;
                }
                if (m == 0xD9) {
                    info.eoi = true;
                } else if (m >= 0xD0 && m <= 0xD7) {
                    info.hints.push_back("restart markers in the data; the decoder takes none");
                } else {
                    info.hints.push_back("a second scan or marker after the first scan; the decoder reads one "
                                         "interleaved scan");
                }
                // The first real marker settles the matter; what lies behind it is not looked at.
                break;
            }
            return info;
        }
        at += 2 + length;
    }
    return info;
}

// The program's own decoder gives the verdict; the marker scan supplies the wording and libjpeg a
// second opinion.
std::vector<FileReport> CheckBackgrounds(const Folder& folder) {
    std::vector<FileReport> reports;
    // The decoder keeps its tables between files, so the run has to start from the state in which
    // the show starts.
    images::ResetJpeg();
    for (const char* name : BACKGROUNDS) {
        FileReport r{name, Verdict::Ok, "", {}};
        std::vector<uint8_t> bytes;
        if (!ReadShowFile(folder, name, platform::MAX_JPEG_BYTES, r, bytes)) {
            reports.push_back(r);
            continue;
        }
        const JpegInfo info = ScanJpeg(bytes);
        // The program's decoder, in the program's order (its tables carry over
        // from file to file as in the show).
        // The notices the decoder would print, collected; its progress marks
        // are left out. By its bare name from inside the folder, as the show
        // opens it.
        std::string notices;
        images::JpegSink sink;
        // The lambda captures nothing, so it can serve as a plain function pointer; the string it
        // appends to travels through the context field.
        sink.notice = [](void* context, const char* text) { static_cast<std::string*>(context)->append(text); };
        sink.context = &notices;
        images::JpegRead read;
        if (!InFolder(folder, [&] { read = images::jpeg_read32(name, sink); })) {
            read.refusal.text = std::string("cannot enter the folder: ") + std::strerror(errno);
        }
        images::Picture* picture = read.picture;
        const bool refused = picture == nullptr;
        // Only whether the file decoded is of interest; the test is made beforehand because the
        // pointer must not be used after this.
        images::FreePicture(picture);
        if (refused) {
            r.verdict = Verdict::Refused;
            r.summary = "the JPEG decoder refuses it: " + OneLine(read.refusal.text);
            for (const std::string& hint : info.hints) {
                r.notes.push_back("probable cause: " + hint);
            }
            reports.push_back(r);
            // A refusal leaves the decoder half-way; the next file starts clean.
            images::ResetJpeg();
            continue;
        }
        const int hy = info.h[0], vy = info.v[0];
        // Named by the luma factors alone: 2 by 2 is 4:2:0, 2 by 1 is 4:2:2, and any pair without
        // a name is printed as numbers. Odd chroma factors get their own note below.
        const std::string sampling = hy == 2 && vy == 2   ? "4:2:0"
                                     : hy == 2 && vy == 1 ? "4:2:2"
                                     : hy == 1 && vy == 1 ? "4:4:4"
                                                          : std::to_string(hy) + "x" + std::to_string(vy) + " luma";
        char line[200];
        std::snprintf(line, sizeof line, "%dx%d baseline%s JPEG, %s", info.width, info.height,
                      info.jfif ? " JFIF" : "", sampling.c_str());
        r.summary = line;
        // The decoder can accept a file that stops before its scan, so a missing scan has to be
        // caught here.
        if (!info.scan) {
            r.verdict = Verdict::Warning;
            r.summary = "ends before its image data: the background shows black";
        }
        const std::string notes_output = OneLine(notices);
        if (!notes_output.empty()) {
            r.notes.push_back("the decoder says: " + notes_output);
        }
        // A note and not a warning, since the picture is drawn as far as it goes.
        if (info.width < 320 || info.height < 200) {
            r.notes.push_back("smaller than 320x200: the rest of the background stays black");
        }
        if (info.h[1] != 1 || info.v[1] != 1 || info.h[2] != 1 || info.v[2] != 1) {
            r.notes.push_back("chroma sampled above 1x1: the decoder places its colours wrongly");
        }
        int w = 0, h = 0;
        std::vector<uint32_t> reference;
        std::string error;
        // Only the yes or no and the error text are used, and a complaint adds a note without
        // changing the verdict, because the show does not depend on libjpeg's opinion.
        if (!tools::JpegDecodeReference(bytes, w, h, reference, error)) {
            r.notes.push_back("libjpeg finds it damaged: " + error);
        }
        reports.push_back(r);
    }
    images::ResetJpeg();
    return reports;
}

// ---------------------------------------------------------------- titles

FileReport CheckTitle(const Folder& folder, size_t index) {
    // Several tests below may each rewrite the summary, so their order is a ranking: the last one
    // that applies is the one reported. Notes add up instead.
    const char* name = TITLES[index];
    FileReport r{name, Verdict::Ok, "", {}};
    std::vector<uint8_t> bytes;
    if (!ReadShowFile(folder, name, platform::MAX_PCX_BYTES, r, bytes)) {
        return r;
    }
    platform::Refusal refusal;
    // Decodes the bytes already in memory, so the later look at the header concerns the very same
    // data.
    images::Picture* picture = images::pcx_read32_bytes(name, bytes.data(), bytes.size(), refusal);
    if (picture == nullptr) {
        r.verdict = Verdict::Refused;
        r.summary = "the PCX reader refuses it: " + OneLine(refusal.text);
        return r;
    }
    // Compares what the file really supplied with what its size calls for; it needs the picture,
    // so it has to come before the release.
    const images::PcxDataExtent extent = images::pcx_data_extent(*picture, bytes.data(), bytes.size());
    const int w = picture->width, h = picture->height;
    size_t shown = 0, lost = 0;  // lost: a colour, but blue 0
    // Both factors are widened first, so that the product is not computed in int.
    const size_t total = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < total; ++i) {
        const uint32_t pixel = picture->pixels_view[i];
        // Blue is the lowest byte. 0x000001 shows, 0xFF0000 is lost, and 0x000000 counts as
        // neither, being meant as empty.
        shown += (pixel & 0xFF) != 0 ? 1 : 0;
        lost += (pixel & 0xFF) == 0 && (pixel & 0xFFFF00) != 0 ? 1 : 0;
    }
    // Copied out because both are needed after the picture is released.
    const int planes = picture->planes, version = picture->version;
    images::FreePicture(picture);
    char line[200];
    std::snprintf(line, sizeof line, "%dx%d, %s, %zu of %zu pixels show", w, h,
                  planes == 3 ? "three planes (24-bit)"
                              : (version == 5 ? "one plane with a palette (version 5)" : "one plane, no palette"),
                  shown, total);
    r.summary = line;
    // Missing data is a warning, as the reader still delivers a picture of full size.
    if (extent.decoded < extent.needed) {
        r.verdict = Verdict::Warning;
        r.summary = std::to_string(w) + "x" + std::to_string(h) + ": its image data ends after " +
                    std::to_string(extent.decoded) + " of " + std::to_string(extent.needed) +
                    " bytes: the rest of the title shows as colour 0";
    }
    // Blue 0 is the empty pixel: black is meant to be; a colour with no
    // blue in it is a hole where the title was meant to show.
    if (shown == 0) {
        r.verdict = Verdict::Warning;
        r.summary = std::to_string(w) + "x" + std::to_string(h) +
                    ": every pixel has blue 0, which the show treats as transparent: the title is not seen at all";
    } else if (lost > 0) {
        r.verdict = Verdict::Warning;
        r.summary = std::to_string(w) + "x" + std::to_string(h) + ": " + std::to_string(lost) + " of " +
                    std::to_string(total) +
                    " pixels have a colour but blue 0, which the show treats as transparent: those parts of the "
                    "title are not seen (" + std::to_string(shown) + " pixels show)";
    }
    // The palette at the end of the file came with version 5, so a single plane of another version
    // has only its raw indices to show.
    if (planes == 1 && version != 5) {
        r.notes.push_back("version " + std::to_string(version) +
                          " has no palette: the indices show as shades of blue");
    }
    if (bytes.size() >= sizeof(images::PcxHeader)) {
        images::PcxHeader header;
        // Copied instead of cast, so the header does not depend on how the byte buffer is aligned.
        std::memcpy(&header, bytes.data(), sizeof header);
        const int bytes_per_line = header.bytes_per_line;
        // With a width of 5 and 6 bytes per line, the second row begins with the first row's
        // padding byte and the third is off by two, which slants the picture.
        if (bytes_per_line > w) {
            // The show's reader ignores the field on purpose (stored
            // titles may rely on it): the padding is taken as pixels.
            r.verdict = Verdict::Warning;
            r.summary = std::to_string(w) + "x" + std::to_string(h) + ", bytes per line " +
                        std::to_string(bytes_per_line) + ": the show's reader takes rows without their padding, so "
                        "each row starts further on and the title is drawn skewed (use an even width)";
        }
    }
    const Path& p = TITLE_PATHS[index];
    // The extremes lie where sine and cosine reach -1 and 1. With x0 = 110, ax = 50 and a width of
    // 100, the columns run from 60 to 110 + 50 + 99 = 259.
    const int left = p.x0 - p.ax, right = p.x0 + p.ax + w - 1, top = p.y0 - p.ay, bottom = p.y0 + p.ay + h - 1;
    // Column 0 counts as outside while row 0 does not, matching the range the note prints.
    if (left < 1 || right > 319 || top < 0 || bottom > 199) {
        char note[240];
        std::snprintf(note, sizeof note,
                      "its path takes it over columns %d..%d and rows %d..%d: the part outside columns 1..319 "
                      "and rows 0..199 is cut off",
                      left, right, top, bottom);
        r.notes.push_back(note);
    }
    return r;
}

}  // namespace

const std::vector<std::string>& ShowFiles() {
    // Built on the first call and kept for the whole run, so callers may hold on to the reference.
    static const std::vector<std::string> files(control::SHOW_FILES.begin(), control::SHOW_FILES.end());
    return files;
}

// Gives one report for each file in a fixed order: module, meshes, backgrounds, titles. An empty
// name means the current directory.
std::vector<FileReport> CheckFolder(const std::string& dir) {
    Folder folder{dir, ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    std::vector<FileReport> reports;
    if (folder.fd < 0) {
        // The reason is taken at once, before the allocations in the loop can change errno.
        const std::string reason = std::strerror(errno);
        for (const std::string& name : ShowFiles()) {
            // Every file gets its own refusal, so the caller sees the same number of entries as
            // for a folder that opens.
            reports.push_back({name, Verdict::Refused, "the folder cannot be opened: " + reason, {}});
        }
        return reports;
    }
    reports.push_back(CheckModule(folder));
    // The returned vector lives until the loop ends and is used nowhere else, so its reports can
    // be moved out.
    for (FileReport& r : CheckMeshes(folder)) {
        reports.push_back(std::move(r));
    }
    for (FileReport& r : CheckBackgrounds(folder)) {
        reports.push_back(std::move(r));
    }
    for (size_t i = 0; i < TITLES.size(); ++i) {
        reports.push_back(CheckTitle(folder, i));
    }
    ::close(folder.fd);
    return reports;
}

// Returns true when nothing was refused: files with warnings do not stop the show, so they do not
// make the check fail.
bool PrintReport(const std::string& dir, const std::vector<FileReport>& reports) {
    std::printf("Checking the show's data in %s\n", dir.c_str());
    size_t refused = 0, damaged = 0;
    for (const FileReport& r : reports) {
        refused += r.verdict == Verdict::Refused ? 1 : 0;
        damaged += r.verdict == Verdict::Warning ? 1 : 0;
        const char* label = r.verdict == Verdict::Ok ? "ok" : r.verdict == Verdict::Warning ? "WARNING" : "REFUSED";
        std::printf("  %-11s %-8s %s\n", r.name.c_str(), label, r.summary.c_str());
        for (const std::string& note : r.notes) {
            // The name column stays empty, so that notes line up under the summary of the file
            // they belong to.
            std::printf("  %-11s %-8s %s\n", "", "note:", note.c_str());
        }
    }
    if (refused == 0 && damaged == 0) {
        std::printf("The show will run: all %zu files pass.\n", reports.size());
    } else if (refused == 0) {
        std::printf("The show will run, but %zu of %zu files %s damaged (WARNING above).\n", damaged,
                    reports.size(), damaged == 1 ? "is" : "are");
    } else {
        std::printf("The show will not run: %zu of %zu files %s refused.\n", refused, reports.size(),
                    refused == 1 ? "is" : "are");
    }
    // Pushes the report out now, so it does not get mixed up with later output on standard error
    // when both go to one place.
    std::fflush(stdout);
    return refused == 0;
}

}  // namespace check
