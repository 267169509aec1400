// afterimage-check: the shipped data passes, and one broken copy of each kind
// of file is refused with its message while the other files still pass.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "lib/asc_writer.h"
#include "lib/jpeg_writer.h"
#include "lib/pcx_writer.h"
#include "lib/s3m_writer.h"
#include "tool_test_util.h"

namespace {

using namespace tooltest;

// Runs the built check program on data folders and compares its exit code and report text with
// what each state of the files should give: 0 for a pass or a warning, 1 for a refusal, 2 for a
// wrong command line. The damage tests first fill a temporary folder with complete data, then
// spoil chosen files there, so the source data is read but not changed. Two tables hold the
// single-file cases, and their tests also run the show itself in the same folder, to confirm that
// the check's verdict agrees with what the show does.
const fs::path DATA = fs::path(AFTERIMAGE_SOURCE_DIR) / "data";

fs::path CheckProgram() { return fs::path(AFTERIMAGE_BINARY_DIR) / "afterimage-check"; }

RunResult Check(const fs::path& dir) { return RunCommand(Words({Quote(CheckProgram()), Quote(dir)})); }

// The report line of one file.
std::string LineOf(const std::string& output, const std::string& name) {
    // The spaces on both sides make the key match a whole name: looking for 2.jpg cannot stop
    // inside a longer name such as 12.jpg. A name that is not listed gives an empty string, which
    // fails the callers' pattern match instead of matching some other file's line.
    std::string key = "  ";
    key.append(name);
    key.push_back(' ');
    const size_t at = output.find(key);
    if (at == std::string::npos) return "";
    const size_t end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A complete folder: the shipped data, with a plain 30-order module where the
// music is not shipped yet.
void MakeCompleteFolder(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(DATA)) {
        // copy_file without options throws when the target exists or the source is not a regular
        // file, so the folder must not hold these names yet and the data folder must stay flat.
        fs::copy_file(entry.path(), dir / entry.path().filename());
    }
    if (!fs::exists(dir / "ilmero.s3m")) {
        ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(30), (dir / "ilmero.s3m").string()));
    }
}

// Row by row, 320 words a row. A step in x adds 0x8000, half a unit of red, so odd columns get 128
// more green, and from y = 128 on that carries into red. The largest value, at x = 319 and y =
// 199, is 0xA04728, so nothing spills above the 24 colour bits.
std::vector<uint32_t> Gradient320x200() {
    std::vector<uint32_t> px(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) px[y * 320 + x] = static_cast<uint32_t>(x * 0x010000 / 2 + y * 0x000100 + 40);
    return px;
}

// Keeps the size at 320x200 and the picture the same for each case, so that the encoding options
// alone decide whether the decoder takes the file.
void WriteJpeg(const fs::path& path, const tools::JpegOptions& options) {
    WriteBytes(path, tools::JpegEncodeWith(320, 200, Gradient320x200(), options));
}

// Both quantisation tables in one DQT segment, as some editors write them.
std::vector<uint8_t> MergeDqt(std::vector<uint8_t> d) {
    // Starts behind the two SOI bytes. One table's segment is 69 bytes: marker 2, length 2, table
    // id 1 and 64 values. The bound leaves room for two of them, which keeps the reads at i + 69
    // and i + 70 inside the data.
    for (size_t i = 2; i + 2 * 69 <= d.size(); ++i) {
        if (d[i] == 0xFF && d[i + 1] == 0xDB && d[i + 2] == 0 && d[i + 3] == 67 && d[i + 69] == 0xFF &&
            d[i + 70] == 0xDB) {
            std::vector<uint8_t> merged(d.begin(), d.begin() + static_cast<long>(i));
            // The length field counts itself but not the marker: 2 + 65 + 65 = 132, where each
            // single segment said 67.
            merged.insert(merged.end(), {0xFF, 0xDB, 0x00, 132});
            merged.insert(merged.end(), d.begin() + static_cast<long>(i + 4), d.begin() + static_cast<long>(i + 69));
            // Resumes at i + 73, past the second segment's marker and length (69 + 4), so its id
            // and values follow straight on the first table's. The result is 4 bytes shorter than
            // the input.
            merged.insert(merged.end(), d.begin() + static_cast<long>(i + 73), d.end());
            return merged;
        }
    }
    // Without two adjacent one-table segments the bytes come back unchanged, and a case built on
    // them would then fail because the check finds nothing to refuse.
    return d;
}

// A valid mesh with one face, flat at z = 0. Callers change a single thing in it, so the change is
// what the check reacts to.
tools::AscMesh Triangle(const std::string& name) {
    tools::AscMesh m;
    m.name = name;
    m.vertices = {{0, 0, 0}, {40, 0, 0}, {0, 40, 0}};
    m.faces = {{0, 1, 2}};
    return m;
}

// A sparse file of the given size: no disk space, any length.
void Sparse(const fs::path& p, off_t size) {
    // Creates or empties the file first, because truncate needs an existing one. It then extends
    // the length without writing data, and the added range reads as zeros.
    WriteText(p, "");
    ASSERT_EQ(truncate(p.c_str(), size), 0);
}

// The 30-order timing module with a jump back to order 0 (B00) on the first
// row of the pattern at `order`.
tools::s3m::Module JumpingBackAt(int order) {
    tools::s3m::Module m = tools::s3m::MakeTimingModule(30);
    tools::s3m::Event jump;
    jump.channel = 2;
    jump.command = tools::s3m::Cmd('B');
    jump.param = 0;
    // Uses the order number as the pattern number, which holds as long as the timing module plays
    // pattern n at order n; the expected messages, such as "pattern 28 at order 28", rely on it
    // too. The index is not range checked, so the order must lie within the module's patterns.
    m.patterns[static_cast<size_t>(order)].rows[0].push_back(jump);
    return m;
}

// Serves both tables: for the warnings, the file named is the one warned about. The first field
// becomes part of the test's name, so it must be unique within its table and made of letters and
// digits. In the message, brackets meant literally need a backslash.
struct BrokenCase {
    const char* what;
    const char* file;  // the file refused
    std::function<void(const fs::path&)> damage;
    const char* message;  // a regular expression the file's line matches
};

// Gives each table row a test of its own, with its own folder, so one row's damage cannot reach
// another.
class BrokenCopy : public ::testing::TestWithParam<BrokenCase> {};

TEST(DataCheck, ShippedDataPasses) {
    ASSERT_TRUE(fs::exists(CheckProgram())) << "build afterimage-check first";
    // Checks the source folder itself, where no module is filled in, so without the music there is
    // nothing to pass and the test is skipped.
    if (!fs::exists(DATA / "ilmero.s3m")) GTEST_SKIP() << "data/ilmero.s3m is not shipped yet";
    const RunResult r = Check(DATA);
    EXPECT_EQ(r.code, 0) << r.output;
    // The exit code is not enough here, since a folder with warnings also ends with 0. This
    // sentence tells a full pass from a damaged one.
    EXPECT_NE(r.output.find("The show will run: all 18 files pass."), std::string::npos) << r.output;
}

TEST(DataCheck, CompleteFolderPassesAndTheCurrentDirectoryIsTheDefault) {
    ASSERT_TRUE(fs::exists(CheckProgram())) << "build afterimage-check first";
    TempDir dir;
    MakeCompleteFolder(dir.path());
    // Gives no folder argument, so the program has to fall back on the directory that cd entered
    // and reports it as a single dot.
    const RunResult r = RunCommand(Words({"cd", Quote(dir.path()), "&&", Quote(CheckProgram())}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Checking the show's data in .\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("REFUSED"), std::string::npos) << r.output;
}

TEST(DataCheck, TheCommandLine) {
    ASSERT_TRUE(fs::exists(CheckProgram())) << "build afterimage-check first";
    RunResult r = RunCommand(Words({Quote(CheckProgram()), "--version"}));
    EXPECT_EQ(r.output, std::string("afterimage-check ") + AFTERIMAGE_VERSION + "\n");
    EXPECT_EQ(r.code, 0);
    r = RunCommand(Words({Quote(CheckProgram()), "--help"}));
    // rfind from position 0 can match at the start alone, so this asks that the output begins with
    // the usage line and leaves the rest of the help free.
    EXPECT_EQ(r.output.rfind("Usage: afterimage-check [DIR]\n", 0), 0u) << r.output;
    EXPECT_EQ(r.code, 0);
    const std::string try_help = "Try 'afterimage-check --help' for more information.\n";
    r = RunCommand(Words({Quote(CheckProgram()), "--bogus=1"}));
    // The option is named without its value: "--bogus=1" is reported as '--bogus'.
    EXPECT_EQ(r.output, "afterimage-check: unknown option '--bogus'\n" + try_help);
    EXPECT_EQ(r.code, 2);
    r = RunCommand(Words({Quote(CheckProgram()), "a", "b"}));
    EXPECT_EQ(r.output, "afterimage-check: unexpected argument 'b' (one folder at most)\n" + try_help);
    EXPECT_EQ(r.code, 2);
    // A folder that is not there is said once, not once per file.
    TempDir dir;
    const fs::path missing = dir.path() / "missing";
    r = RunCommand(Words({Quote(CheckProgram()), Quote(missing)}));
    // Compares the whole output, so one extra line about a file would fail it. The code is 1 here,
    // as for refused data, and not the 2 of a wrong command line.
    EXPECT_EQ(r.output, "afterimage-check: cannot open the folder " + missing.string() + ": No such file or directory\n");
    EXPECT_EQ(r.code, 1);
    // "--" lets a folder start with a dash.
    fs::create_directories(dir.path() / "-mine");
    MakeCompleteFolder(dir.path() / "-mine");
    // Enters the parent first so that the argument is the bare "-mine"; a full path would start
    // with a slash and not test the dash.
    r = RunCommand(Words({"cd", Quote(dir.path()), "&&", Quote(CheckProgram()), "--", "-mine"}));
    EXPECT_EQ(r.code, 0) << r.output;
}

TEST_P(BrokenCopy, IsRefusedWithItsMessage) {
    ASSERT_TRUE(fs::exists(CheckProgram())) << "build afterimage-check first";
    const BrokenCase& c = GetParam();
    TempDir dir;
    MakeCompleteFolder(dir.path());
    // An assertion that fails inside the damage function returns from that function alone. The
    // test is recorded as failed but still runs the check on the folder as it stands.
    c.damage(dir.path());
    const RunResult r = Check(dir.path());
    EXPECT_EQ(r.code, 1) << r.output;
    const std::string line = LineOf(r.output, c.file);
    std::string pattern = "REFUSED +";
    pattern.append(c.message);
    EXPECT_TRUE(std::regex_search(line, std::regex(pattern))) << r.output;
    // The count shows that the damage stayed with one file: a second refusal would change the
    // sentence even if the expected line were right.
    EXPECT_NE(r.output.find("The show will not run: 1 of 18 files is refused."), std::string::npos) << r.output;
    // And the show refuses it: it ends before the show, with no credits.
    const RunResult show = RunCommand(Words({"cd", Quote(dir.path()), "&&", Quote(AFTERIMAGE_EXE), "--sound=none",
                                             "--video=none", "--clock=virtual", "--mode=5", "--duration=1"}));
    // The exit code cannot tell a refusal from a played show, because a run that reaches its
    // credits also ends with 1. The missing "Credits:" in the next check is what decides.
    EXPECT_TRUE(show.code == 1 || show.code == 0) << show.output;
    EXPECT_EQ(show.output.find("Credits:"), std::string::npos) << show.output;
}

// Each row spoils one file and leaves the other 17 alone. The rows go from files that cannot be
// read at all, by type, size or link, to files whose content the show's own readers turn down.
const BrokenCase CASES[] = {
    {"MissingFile", "3.jpg", [](const fs::path& d) { fs::remove(d / "3.jpg"); }, "missing: No such file or directory"},
    {"ModuleIsADirectory", "ilmero.s3m",
     [](const fs::path& d) {
         // The file has to go first: a directory cannot be created over an existing regular file.
         fs::remove(d / "ilmero.s3m");
         fs::create_directory(d / "ilmero.s3m");
     },
     "cannot be read: it is a directory; the show reads regular files only"},
    {"MeshIsAFifo", "poksi.asc",
     [](const fs::path& d) {
         fs::remove(d / "poksi.asc");
         // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
         // The check has to recognise the type without waiting for data, or this test would hang.
         ASSERT_EQ(mkfifo((d / "poksi.asc").c_str(), 0600), 0);
     },
     "cannot be read: it is a FIFO"},
    {"TitleIsEndless", "koodi.pcx",
     [](const fs::path& d) {
         fs::remove(d / "koodi.pcx");
         // Reading /dev/zero never reaches an end, so the check must go by what the link leads to
         // and not try to read the whole file.
         fs::create_symlink("/dev/zero", d / "koodi.pcx");
     },
     "cannot be read: it is a device"},
    {"BackgroundIsHuge", "3.jpg", [](const fs::path& d) { Sparse(d / "3.jpg", off_t{10} << 30); },
     "cannot be read: it is larger than 16777216 bytes"},
    {"MeshIsHuge", "torus.asc", [](const fs::path& d) { Sparse(d / "torus.asc", off_t{6} << 30); },
     "cannot be read: it is larger than 67108864 bytes"},
    {"MeshLinkLoop", "sphere.asc",
     [](const fs::path& d) {
         fs::remove(d / "sphere.asc");
         // The link names itself, so resolving it goes round until the system gives up with the
         // error in the message.
         fs::create_symlink("sphere.asc", d / "sphere.asc");
     },
     "cannot be opened: Too many levels of symbolic links"},
    {"ModuleNotS3m", "ilmero.s3m", [](const fs::path& d) { WriteText(d / "ilmero.s3m", "not a module at all"); },
     "the sound kit refuses it: .*not an S3M module"},
    {"MeshFileWithoutMesh", "poksi.asc",
     [](const fs::path& d) { WriteText(d / "poksi.asc", "Named object: \"Camera01\"\nCamera (137.0mm)\n"); },
     "the ASC reader refuses it: .*is not a 3DStudio .ASC file!"},
    {"FirstMeshWithoutFaces", "poksi.asc",
     [](const fs::path& d) {
         tools::AscMesh m = Triangle("Bare");
         // The same mesh without faces is just a warning in sphere.asc, in the second table; in
         // poksi.asc it is a refusal.
         m.faces.clear();
         ASSERT_TRUE(tools::WriteAsc((d / "poksi.asc").string(), {m}));
     },
     "the ASC reader refuses it: .*is not a 3DStudio .ASC file!"},
    {"MeshNameLongerThanTheStoreHolds", "torus.asc",
     [](const fs::path& d) { ASSERT_TRUE(tools::WriteAsc((d / "torus.asc").string(), {Triangle(std::string(60, 'n'))})); },
     "the ASC reader refuses it: .*"},
    {"MeshCornerOutsideItsVertices", "sphere.asc",
     [](const fs::path& d) {
         tools::AscMesh m = Triangle("Bad");
         // The triangle has vertices 0 to 2, so corner 7 points past the end of its list.
         m.faces[0].c = 7;
         ASSERT_TRUE(tools::WriteAsc((d / "sphere.asc").string(), {m}));
     },
     "the ASC reader refuses it: .*"},
    {"ProgressiveJpeg", "2.jpg",
     [](const fs::path& d) {
         tools::JpegOptions o;
         o.progressive = true;
         WriteJpeg(d / "2.jpg", o);
     },
     "the JPEG decoder refuses it: Error opening jpeg: "},
    {"JpegWithRestartInterval", "4.jpg",
     [](const fs::path& d) {
         tools::JpegOptions o;
         // A restart interval is declared by a marker segment of its own, which is what the
         // decoder reports as unknown.
         o.restart_interval = 4;
         WriteJpeg(d / "4.jpg", o);
     },
     "the JPEG decoder refuses it: Error opening jpeg: unknown marker"},
    {"GreyJpeg", "5.jpg",
     [](const fs::path& d) {
         tools::JpegOptions o;
         o.grayscale = true;
         WriteJpeg(d / "5.jpg", o);
     },
     "the JPEG decoder refuses it: Error opening jpeg: cant display other than 3 component jpgs"},
    {"JpegWithBothTablesInOneSegment", "6.jpg",
     [](const fs::path& d) { WriteBytes(d / "6.jpg", MergeDqt(ReadBytes(d / "6.jpg"))); },
     "the JPEG decoder refuses it: Error opening jpeg: File probably saved in Photoshop"},
    {"TitleNotPcx", "musa.pcx",
     [](const fs::path& d) {
         std::vector<uint8_t> bytes = ReadBytes(d / "musa.pcx");
         // A PCX file starts with the byte 10, so 11 spoils the signature and leaves the rest of
         // the file intact.
         bytes[0] = 11;
         WriteBytes(d / "musa.pcx", bytes);
     },
     "the PCX reader refuses it: Not a PCX file!"},
    {"TitleWithTwoPlanes", "koodi.pcx",
     [](const fs::path& d) {
         std::vector<uint8_t> bytes = ReadBytes(d / "koodi.pcx");
         // Byte 65 of a PCX header is the number of colour planes.
         bytes[65] = 2;
         WriteBytes(d / "koodi.pcx", bytes);
     },
     "the PCX reader refuses it: "},
};

// The row's first field ends the test's name, as in
// EachKind/BrokenCopy.IsRefusedWithItsMessage/MissingFile, so one row can be run by a filter.
INSTANTIATE_TEST_SUITE_P(EachKind, BrokenCopy, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.what); });

// Folders the show plays but shows wrongly: a WARNING that says what.
class PlayedWrongly : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PlayedWrongly, IsAWarningThatSaysWhatWillLookWrong) {
    const BrokenCase& c = GetParam();
    TempDir dir;
    MakeCompleteFolder(dir.path());
    c.damage(dir.path());
    const RunResult r = Check(dir.path());
    // A warning keeps the exit code at 0, so a caller that looks at the code alone sees the same
    // as for a full pass.
    EXPECT_EQ(r.code, 0) << r.output;
    std::string pattern = "WARNING +";
    pattern.append(c.message);
    EXPECT_TRUE(std::regex_search(LineOf(r.output, c.file), std::regex(pattern))) << r.output;
    EXPECT_NE(r.output.find("The show will run, but 1 of 18 files is damaged (WARNING above)."), std::string::npos)
        << r.output;
    // And the show does play it: a second of it, to the credits.
    const RunResult show = RunCommand(Words({"cd", Quote(dir.path()), "&&", Quote(AFTERIMAGE_EXE), "--sound=none",
                                             "--video=none", "--clock=virtual", "--mode=5", "--duration=1"}));
    // Here 1 is the code of a show that played for its second and printed its credits, not a sign
    // of failure.
    EXPECT_EQ(show.code, 1) << show.output;
    EXPECT_NE(show.output.find("Credits:"), std::string::npos) << show.output;
}

// A title of `width` x 20 whose left `coloured` columns are yellow (no
// blue) and the rest light blue.
std::vector<uint8_t> TitleWithYellow(int width, int coloured) {
    std::array<uint32_t, 256> palette{};
    palette[1] = 0xFFFF00;
    palette[2] = 0x8080FF;
    std::vector<uint8_t> indices(static_cast<size_t>(width) * 20);
    // i % width is the pixel's column. With width 40 and 20 coloured columns, 20 x 20 = 400 of the
    // 800 pixels are yellow, the count the expected message gives. With width 23 and none
    // coloured, the odd width is the one thing wrong: PCX rows have an even length, so each takes
    // 24 bytes.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i % width) < coloured ? 1 : 2;
    return tools::PcxEncode8(width, 20, indices, palette);
}

// The two jumps differ in what they cut off. A jump on the first row of order 28 still lets order
// 28 start, so 29 is the one missed; a jump at order 20 misses 28 already, and the message names
// that.
const BrokenCase PLAYED_WRONGLY[] = {
    {"ModuleJumpsBackAtOrder28", "ilmero.s3m",
     [](const fs::path& d) { ASSERT_TRUE(tools::s3m::WriteFile(JumpingBackAt(28), (d / "ilmero.s3m").string())); },
     "its play from order 0 never reaches order 29: pattern 28 at order 28 jumps back"},
    {"ModuleJumpsBackAtOrder20", "ilmero.s3m",
     [](const fs::path& d) { ASSERT_TRUE(tools::s3m::WriteFile(JumpingBackAt(20), (d / "ilmero.s3m").string())); },
     "its play from order 0 never reaches order 28: pattern 20 at order 20 jumps back"},
    {"ModuleOfTenOrders", "ilmero.s3m",
     [](const fs::path& d) {
         ASSERT_TRUE(tools::s3m::WriteFile(tools::s3m::MakeTimingModule(10), (d / "ilmero.s3m").string()));
     },
     "only 10 orders .* needs at least 30: it never ends by itself"},
    {"TwoMeshesInOneFile", "poksi2.asc",
     [](const fs::path& d) { ASSERT_TRUE(tools::WriteAsc((d / "poksi2.asc").string(), {Triangle("A"), Triangle("B")})); },
     "holds 2 triangle meshes \\(\"A\" \\(1 faces\\), \"B\" \\(1 faces\\)\\): the show makes an object of each.*other objects than meant"},
    {"LaterMeshFileWithoutMesh", "torus.asc",
     [](const fs::path& d) { WriteText(d / "torus.asc", "Named object: \"Camera01\"\nCamera (137.0mm)\n"); },
     "holds no triangle mesh: .*the object meant for the next"},
    {"LaterMeshWithoutFaces", "sphere.asc",
     [](const fs::path& d) {
         // Unlike poksi.asc, which is refused in this state, this file leaves the show running
         // with an empty scene.
         tools::AscMesh m = Triangle("Bare");
         m.faces.clear();
         ASSERT_TRUE(tools::WriteAsc((d / "sphere.asc").string(), {m}));
     },
     "mesh \"Bare\" has no faces: its scene shows no object"},
    {"AMeshWithoutFacesBesideOne", "poksi2.asc",
     [](const fs::path& d) {
         tools::AscMesh bare = Triangle("Bare");
         // The bare mesh still counts as one of the two, and is listed with 0 faces.
         bare.faces.clear();
         ASSERT_TRUE(tools::WriteAsc((d / "poksi2.asc").string(), {Triangle("A"), bare}));
     },
     "holds 2 triangle meshes \\(\"A\" \\(1 faces\\), \"Bare\" \\(0 faces\\)\\)"},
    {"TitleAllBlueZero", "mika.pcx",
     [](const fs::path& d) {
         std::array<uint32_t, 256> palette{};
         palette.fill(0xFFFF00);  // yellow: red and green, no blue
         // All 800 pixels use entry 7, but since the whole palette is yellow any entry would give
         // blue 0.
         WriteBytes(d / "mika.pcx", tools::PcxEncode8(40, 20, std::vector<uint8_t>(800, 7), palette));
     },
     "40x20: every pixel has blue 0.*the title is not seen at all"},
    {"TitlePartlyBlueZero", "miksi.pcx", [](const fs::path& d) { WriteBytes(d / "miksi.pcx", TitleWithYellow(40, 20)); },
     "40x20: 400 of 800 pixels have a colour but blue 0.*those parts of the title are not seen \\(400 pixels show\\)"},
    {"TitleOfOddWidth", "missa.pcx", [](const fs::path& d) { WriteBytes(d / "missa.pcx", TitleWithYellow(23, 0)); },
     "23x20, bytes per line 24: the show's reader takes rows without their padding, .*drawn skewed"},
};

INSTANTIATE_TEST_SUITE_P(EachKind, PlayedWrongly, ::testing::ValuesIn(PLAYED_WRONGLY),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.what); });

TEST(DataCheck, AModuleThatNeverEndsTheShowIsNotedAsSuch) {
    TempDir dir;
    MakeCompleteFolder(dir.path());
    ASSERT_TRUE(tools::s3m::WriteFile(JumpingBackAt(20), (dir.path() / "ilmero.s3m").string()));
    const RunResult r = Check(dir.path());
    EXPECT_EQ(r.code, 0) << r.output;
    // Looks through the whole report because this note concerns the show as a whole; the module's
    // own warning for the same jump is tested in the table above.
    EXPECT_NE(r.output.find("note:    the show never ends by itself: it runs until a key is pressed"), std::string::npos)
        << r.output;
}

TEST(DataCheck, DamagedFilesTheShowPlaysAreWarnings) {
    TempDir dir;
    MakeCompleteFolder(dir.path());
    // A title whose data stops half-way, a mesh cut short in its face list.
    std::array<uint32_t, 256> palette{};
    palette.fill(0x8080FF);
    std::vector<uint8_t> indices(800);
    // Neighbours differ and the values stay between 1 and 100, below 192, where PCX starts to read
    // a byte as a run count. Each pixel therefore takes one byte, and 300 bytes left mean 300 of
    // 800 pixels.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(1 + i % 100);  // no runs
    std::vector<uint8_t> title = tools::PcxEncode8(40, 20, indices, palette);
    title.resize(128 + 300);  // 300 data bytes and no palette: it still reads, partly
    // Byte 1 is the version, and 3 stands for a file without palette information, which fits the
    // missing tail.
    title[1] = 3;
    WriteBytes(dir.path() / "musa.pcx", title);
    // With a palette: the end of what is left is taken as the palette, and
    // the reader, short of data, runs on into it; the check counts only the
    // data before it.
    std::vector<uint8_t> paletted = tools::PcxEncode8(40, 20, indices, palette);
    // Keeps 1197 of the 1697 bytes: header 128, data 300, and a tail of 769 in the place of the
    // palette's marker byte and 768 colour bytes. The count in the message is again 300.
    paletted.resize(128 + 300 + 1 + 768);
    WriteBytes(dir.path() / "mika.pcx", paletted);
    tools::AscMesh mesh = Triangle("Cut");
    // A fourth vertex, so that the two added faces have a valid corner 3 and the cut is the only
    // damage.
    mesh.vertices.push_back({0, 0, 40});
    mesh.faces.push_back({0, 1, 3});
    mesh.faces.push_back({1, 2, 3});
    std::string text = tools::AscText({mesh});
    // Keeps the text up to and including face 0, while the mesh header before it still announces 3
    // faces. That gives "after 1 faces" against "lists 3 faces".
    text.resize(text.rfind("Face 1:"));
    WriteText(dir.path() / "torus.asc", text);
    // Backgrounds that end before their image data: empty, and a lone SOI.
    WriteText(dir.path() / "7.jpg", "");
    WriteBytes(dir.path() / "8.jpg", {0xFF, 0xD8});
    const RunResult r = Check(dir.path());
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(std::regex_search(LineOf(r.output, "musa.pcx"),
                                  std::regex("WARNING +40x20: its image data ends after 300 of 800 bytes")))
        << r.output;
    EXPECT_TRUE(std::regex_search(LineOf(r.output, "mika.pcx"),
                                  std::regex("WARNING +40x20: its image data ends after 300 of 800 bytes")))
        << r.output;
    EXPECT_TRUE(std::regex_search(LineOf(r.output, "torus.asc"),
                                  std::regex("WARNING +mesh \"Cut\" cut short after 1 faces .*lists 3 faces")))
        << r.output;
    for (const char* name : {"7.jpg", "8.jpg"}) {
        EXPECT_TRUE(std::regex_search(LineOf(r.output, name),
                                      std::regex("WARNING +ends before its image data: the background shows black")))
            << r.output;
    }
    // The five are the two titles, the mesh and the two backgrounds. The sum also shows that
    // damage in one file does not stop the check of the next.
    EXPECT_NE(r.output.find("The show will run, but 5 of 18 files are damaged (WARNING above)."), std::string::npos)
        << r.output;
}

TEST(DataCheck, ALongFolderPathWorks) {
    TempDir base;
    fs::path dir = base.path();
    // Six names of 40 characters add 246 to the path with their slashes, while each name stays
    // within the usual limit of 255 for one component.
    for (int i = 0; i < 6; ++i) dir /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(dir);
    MakeCompleteFolder(dir);
    const RunResult r = Check(dir);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output.find("REFUSED"), std::string::npos) << r.output;
}

TEST(DataCheck, NotesWhatRunsButMayNotLookAsMeant) {
    ASSERT_TRUE(fs::exists(CheckProgram())) << "build afterimage-check first";
    TempDir dir;
    MakeCompleteFolder(dir.path());
    // A title too wide for its path, a smaller background, a huge mesh near the eye.
    std::array<uint32_t, 256> palette{};
    palette.fill(0x8080FF);
    // 200 x 20 needs exactly 4000 indices; change the size and the count together.
    WriteBytes(dir.path() / "missa.pcx", tools::PcxEncode8(200, 20, std::vector<uint8_t>(4000, 3), palette));
    tools::JpegOptions o;
    // Half the width and half the height of the 320x200 used above, so it covers a quarter of that
    // area.
    WriteBytes(dir.path() / "7.jpg", tools::JpegEncodeWith(160, 100, std::vector<uint32_t>(160 * 100, 0x204060), o));
    tools::AscMesh big = Triangle("Big");
    // Moves one corner from z = 0 to 400, ten times the triangle's side, which brings up the note
    // about parts that are not drawn.
    big.vertices[1].z = 400;
    ASSERT_TRUE(tools::WriteAsc((dir.path() / "sphere.asc").string(), {big}));
    const RunResult r = Check(dir.path());
    // These are notes on sound files, so the code stays 0. The three texts are looked for anywhere
    // in the report, which leaves their place and order open.
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("is cut off"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the rest of the background stays black"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("are not drawn"), std::string::npos) << r.output;
}

}  // namespace
