// The program as it is installed: `cmake --install` into a private folder
// and the Debian package extracted with dpkg -x (nothing is installed on the
// machine), each run from / with no data options; the package's metadata and
// lintian; the desktop entry, the metainfo and the man pages through their
// validators; every option of --help in the man page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "control/show.h"
#include "e2e/harness.h"
#include "png_read.h"
#include "tools/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Quote;
using tooltest::RunCommand;
using tooltest::Words;

const fs::path SOURCE = AFTERIMAGE_SOURCE_DIR;
const fs::path BUILD = AFTERIMAGE_BINARY_DIR;
const std::string CREDITS_END = "For more information:\nhttps://afterimage.example.org/\nvexel@example.org\n";
constexpr const char* SHOT_TICK = "3000";  // the torus, with its title sliding in

std::vector<std::string> ShotRun(const fs::path& shot) {
    return {"--clock=virtual", "--sound=none", "--video=none", "--mode=5",
            "--duration=45", "--screenshot=" + std::string(SHOT_TICK) + ":" + shot.string()};
}

// The build tree's program on the shipped data: what an installed copy must show.
const testpng::Picture& BuildTreeShot() {
    static const testpng::Picture picture = [] {
        const fs::path dir = e2e::FreshDir("build-tree-shot");
        const e2e::Result r = e2e::Run(dir, ShotRun(dir / "shot.png"), "", 120, {"AFTERIMAGE_DATA=" + (SOURCE / "data").string()});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        return testpng::Read(dir / "shot.png");
    }();
    return picture;
}

// Runs an installed program from / with no data options; its picture goes
// to an absolute path.
void RunsFromRootAsTheBuildTreeDoes(const fs::path& program) {
    const fs::path shot = e2e::FreshDir("installed-shot") / "shot.png";
    const e2e::Result r = e2e::RunProgram(program.string(), "/", ShotRun(shot), {}, 120);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.size() > CREDITS_END.size() &&
                r.out.compare(r.out.size() - CREDITS_END.size(), CREDITS_END.size(), CREDITS_END) == 0)
        << r.out;
    EXPECT_EQ(r.err, "");
    const testpng::Picture installed = testpng::Read(shot);
    ASSERT_FALSE(installed.Empty());
    ASSERT_FALSE(BuildTreeShot().Empty());
    EXPECT_EQ(installed.width, BuildTreeShot().width);
    EXPECT_TRUE(installed.pixels == BuildTreeShot().pixels);
}

std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

void HoldsTheInstalledTree(const fs::path& usr) {
    EXPECT_TRUE(fs::is_regular_file(usr / "bin/afterimage"));
    EXPECT_TRUE(fs::is_regular_file(usr / "bin/afterimage-check"));
    const std::set<std::string> show(control::SHOW_FILES.begin(), control::SHOW_FILES.end());
    EXPECT_EQ(FilesIn(usr / "share/afterimage"), show);
    for (const char* file : {"share/man/man6/afterimage.6.gz", "share/man/man6/afterimage-check.6.gz",
                             "share/applications/org.example.afterimage.desktop",
                             "share/metainfo/org.example.afterimage.metainfo.xml",
                             "share/doc/afterimage/copyright", "share/doc/afterimage/changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const testpng::Picture icon = testpng::Read(usr / "share/icons/hicolor" / dim / "apps/afterimage.png");
        EXPECT_EQ(icon.width, size) << dim;
        EXPECT_EQ(icon.height, size) << dim;
    }
}

TEST(Install, IntoADestdirAndRunFromRoot) {
    const fs::path dest = e2e::FreshDir("destdir");
    const tooltest::RunResult install = RunCommand(
        Words({"DESTDIR=" + Quote(dest), Quote(AFTERIMAGE_CMAKE), "--install", Quote(BUILD), "--prefix", "/usr"}));
    ASSERT_EQ(install.code, 0) << install.output;
    HoldsTheInstalledTree(dest / "usr");
    RunsFromRootAsTheBuildTreeDoes(dest / "usr/bin/afterimage");

    // The data check finds the same folder.
    const e2e::Result check = e2e::RunProgram((dest / "usr/bin/afterimage-check").string(), "/", {});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_EQ(check.out.rfind("Checking the show's data in " + (dest / "usr/share/afterimage").string() + "\n", 0), 0u)
        << check.out;
}

std::string Field(const fs::path& deb, const std::string& name) {
    tooltest::RunResult r = RunCommand(Words({"dpkg-deb", "-f", Quote(deb), name}));
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
}

TEST(Package, BuildsExtractsAndRunsFromRoot) {
    const fs::path out = e2e::FreshDir("package");
    const tooltest::RunResult made =
        RunCommand(Words({Quote(SOURCE / "scripts/package.sh"), Quote(BUILD), Quote(out)}));
    ASSERT_EQ(made.code, 0) << made.output;
    const tooltest::RunResult arch = RunCommand("dpkg --print-architecture");
    const std::string architecture = arch.output.substr(0, arch.output.find('\n'));
    const fs::path deb = out / ("afterimage_" + std::string(AFTERIMAGE_VERSION) + "_" + architecture + ".deb");
    ASSERT_EQ(made.output, deb.string() + "\n");

    EXPECT_EQ(Field(deb, "Package"), "afterimage");
    EXPECT_EQ(Field(deb, "Version"), AFTERIMAGE_VERSION);
    EXPECT_EQ(Field(deb, "Architecture"), architecture);
    const std::string depends = Field(deb, "Depends");
    for (const char* library : {"libc6", "libsdl2-2.0-0", "libopenmpt0", "libpng16-16", "libstdc++6"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
#ifndef AFTERIMAGE_NO_PULSE
    // Only the PulseAudio module links it.
    EXPECT_NE(depends.find("libpulse0"), std::string::npos) << depends;
#endif

    const fs::path root = out / "root";
    const tooltest::RunResult extracted = RunCommand(Words({"dpkg", "-x", Quote(deb), Quote(root)}));
    ASSERT_EQ(extracted.code, 0) << extracted.output;
    HoldsTheInstalledTree(root / "usr");
    RunsFromRootAsTheBuildTreeDoes(root / "usr/bin/afterimage");

    // lintian: no errors (E:); warnings and notes may stay.
    const tooltest::RunResult lint = RunCommand(Words({"lintian", "--no-tag-display-limit", Quote(deb)}));
    EXPECT_TRUE(std::regex_search(lint.output, std::regex("^E: ", std::regex::multiline)) == false) << lint.output;
}

TEST(Desktop, TheEntryAndTheMetainfoPassTheirValidators) {
    tooltest::RunResult r =
        RunCommand(Words({"desktop-file-validate", Quote(SOURCE / "dist/org.example.afterimage.desktop")}));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");
    r = RunCommand(Words({"appstreamcli", "validate", "--no-net", "--pedantic",
                          Quote(BUILD / "dist/org.example.afterimage.metainfo.xml")}));
    EXPECT_EQ(r.code, 0) << r.output;
}

// The page as man shows it at 80 columns; warnings on standard error.
struct Rendered {
    std::string text, warnings;
};
Rendered Render(const fs::path& page) {
    const fs::path err = e2e::FreshDir("man") / "warnings.txt";
    Rendered r;
    r.text = RunCommand(Words({"MANWIDTH=80", "man", "--warnings", "-l", Quote(page), "2>" + Quote(err)})).output;
    const std::vector<uint8_t> bytes = scratch::ReadBytes(err);
    r.warnings.assign(bytes.begin(), bytes.end());
    return r;
}

// The options a --help text names: "--name", and "--name=word" where a word follows.
std::set<std::string> OptionsOf(const std::string& help) {
    std::set<std::string> options;
    const std::regex option("--[a-z][a-z-]*(=[a-z]+(:[a-z]*)?)?");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

TEST(ManPages, RenderWithoutWarningsAndDocumentEveryOptionAndExitCode) {
    struct Page {
        const char* program;
        const char* page;
    };
    for (const Page& p : {Page{"afterimage", "afterimage.6"}, Page{"afterimage-check", "afterimage-check.6"}}) {
        const Rendered man = Render(BUILD / "dist" / p.page);
        EXPECT_EQ(man.warnings, "") << p.page;
        EXPECT_NE(man.text.find("EXIT STATUS"), std::string::npos) << p.page;
        // The source, with roff's escaped hyphens plain, so hyphenation at
        // the margin cannot hide an option.
        const std::vector<uint8_t> bytes = scratch::ReadBytes(BUILD / "dist" / p.page);
        const std::string source = std::regex_replace(std::string(bytes.begin(), bytes.end()), std::regex(R"(\\-)"), "-");
        const e2e::Result help = e2e::RunProgram((BUILD / p.program).string(), BUILD, {"--help"});
        ASSERT_EQ(help.exit_code, 0);
        const std::set<std::string> options = OptionsOf(help.out);
        EXPECT_GE(options.size(), 2u);
        for (const std::string& option : options) {
            EXPECT_NE(source.find(option), std::string::npos) << option << " is not in " << p.page;
        }
    }
    // The exit-code table: each code of --help's table is in the page.
    const std::vector<uint8_t> bytes = scratch::ReadBytes(BUILD / "dist/afterimage.6");
    const std::string source(bytes.begin(), bytes.end());
    for (const char* code : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n"}) EXPECT_NE(source.find(code), std::string::npos) << code;
}

}  // namespace
