// Start-up, loading and shutdown of the show.
#include "control/demo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "base/console.h"
#include "base/quit.h"
#include "base/refusal.h"
#include "display/frame.h"
#include "display/screenmode.h"
#include "effects/warp.h"
#include "engine3d/asc.h"
#include "engine3d/fillers.h"
#include "engine3d/store.h"
#include "engine3d/tables.h"
#include "images/jpeg_stream.h"
#include "images/pcx.h"
#include "host/monitor.h"
#include "pc/key_buffer.h"

namespace control {

platform::KitModule* module_handle = nullptr;
uint32_t play_handle = 0;
platform::PlayStatus play_status;
std::atomic<uint32_t> FrameTicks{0};
std::array<images::Picture*, BACKGROUND_COUNT> backgrounds{};
std::array<images::Picture*, OVERLAY_COUNT> overlays{};

namespace {

void* reserved_block = nullptr;  // taken at start-up, never used, never released

// The eight backgrounds, decoded on a thread of their own from the start of
// the module load to the step that loads them (the decoder's state is used
// by that thread alone meanwhile). What the decoder says -- progress marks,
// end-of-file notices -- is kept per file and printed at that step; the
// thread stops at the first refusal, as the show would.
constexpr uint8_t PROGRESS_MARK = 0xFE;
struct EarlyBackgrounds {
    std::thread worker;
    std::atomic<bool> finished{false};
    std::atomic<bool> stop{false};
    std::array<images::JpegRead, BACKGROUND_COUNT> reads{};
    std::array<std::string, BACKGROUND_COUNT> said{};
};
EarlyBackgrounds early;

void DecodeBackgrounds() {
    for (int i = 0; i < BACKGROUND_COUNT; ++i) {
        images::JpegSink sink;
        sink.context = &early.said[i];
        sink.notice = [](void* said, const char* text) { static_cast<std::string*>(said)->append(text); };
        sink.progress = [](void* said) { static_cast<std::string*>(said)->push_back(static_cast<char>(PROGRESS_MARK)); };
        sink.stop = [](void*) { return early.stop.load(); };
        early.reads[i] = images::jpeg_read32(BACKGROUND_FILES[i], sink);
        if (!early.reads[i].picture) break;
    }
    early.finished = true;
}

// Where no thread can be had (the browser build has none), the backgrounds
// are decoded at their own step instead.
void StartBackgrounds() {
    try {
        early.worker = std::thread(DecodeBackgrounds);
    } catch (const std::system_error&) {
    }
}

// Waits for the decoding thread; a Ctrl+C or SIGTERM meanwhile ends the
// program the usual way, within a few milliseconds even while a long file
// decodes.
void FinishBackgrounds() {
    if (!early.worker.joinable()) {
        if (!early.finished) DecodeBackgrounds();
        return;
    }
    while (!early.finished) {
        try {
            platform::QuitOnSignal();
        } catch (...) {  // Quit throws in tests: leave no thread running
            early.stop = true;
            early.worker.join();
            throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    early.worker.join();
}

constexpr const char* TITLE_LINE = "Afterimage\n";
constexpr const char* AUTHOR_LINE = "(c) 2026 Vexel\n";
constexpr const char* EVENT_LINE = "\nReleased at Lumivaara Winter Gathering, 27-29 March 2026, Kuusilahti\n";
constexpr const char* WEB_LINE = "https://afterimage.example.org/\n";
constexpr const char* MAIL_LINE = "vexel@example.org\n";

struct Credit {
    const char* role;
    const char* handle;
};
constexpr std::array<Credit, 3> CREDITS = {{
    {"Code, gfx", "Vexel"},
    {"Music", "Lumo"},
    {"JPEG reader", "Vexel"},
}};

// One line of the banner without its line ends.
std::string Trimmed(const char* line) {
    std::string text = line;
    while (!text.empty() && text.front() == '\n') text.erase(text.begin());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void PrintBanners() {
    std::printf("%s%s", TITLE_LINE, AUTHOR_LINE);
    std::printf("%s", EVENT_LINE);
    std::printf("\nFor more information:\n%s%s\nMade in a few hours, once again\n", WEB_LINE, MAIL_LINE);
}

}  // namespace

platform::VideoTags VideoTagsOfShow() {
    platform::VideoTags tags;
    tags.title = Trimmed(TITLE_LINE);
    for (const Credit& credit : CREDITS) {
        if (tags.artist.find(credit.handle) != std::string::npos) continue;
        tags.artist += (tags.artist.empty() ? "" : ", ") + std::string(credit.handle);
    }
    const std::string author = Trimmed(AUTHOR_LINE);  // "(c) YEAR NAME"
    tags.year = author.substr(4, author.find(' ', 4) - 4);
    tags.licence = "MIT License";
    tags.copyright = author + ", " + tags.licence;
    tags.comment = Trimmed(EVENT_LINE) + ". " + Trimmed(WEB_LINE);
    return tags;
}

namespace {

void PrintCredits() {
    std::printf("\n%s%s", TITLE_LINE, AUTHOR_LINE);
    std::printf("\nCredits:\n");
    for (const Credit& credit : CREDITS) std::printf("%-12s- %-6s\n", credit.role, credit.handle);
    std::printf("+ MidasSoundSystem\t\t\t\t\t\t\t\t\t\t\t\n");
    std::printf("%s", EVENT_LINE);
    std::printf("For more information:\n%s%s", WEB_LINE, MAIL_LINE);
}

[[noreturn]] void OutOfMemory(const char* what) {
    std::printf("Out of memory allocating object \"%s\"\n", what);
    platform::Quit(1);
}

}  // namespace

void KitFatal() {
    std::printf("MIDAS error: %s\n", platform::KitErrorText(platform::KitLastError()));
    platform::KitClose();
    platform::Quit(1);
}

void ReadPlayStatus() {
    platform::PlayStatus status;
    if (!platform::KitGetPlayStatus(play_handle, &status)) KitFatal();
    play_status.position = status.position;
    play_status.pattern = status.pattern;
    play_status.row = status.row;
    play_status.syncInfo = status.syncInfo;
}

void TickCallback() { FrameTicks.fetch_add(1, std::memory_order_relaxed); }

void SyncCallback(int32_t, uint32_t, uint32_t) {}

void Precalc() {
    engine3d::MakeTables();

    reserved_block = std::malloc(RESERVED_BLOCK_BYTES);
    if (!reserved_block) OutOfMemory("picture1");

    engine3d::ClearEdges();
    effects::MakeDistTable();

    // A reader's refusal is printed here and ends the program.
    platform::Refusal refusal;
    for (const MeshFile& mesh : MESH_FILES) {
        if (!engine3d::asc_read(mesh.name, MESH_FACE_TYPE, MESH_TEXTURE, mesh.colour.red, mesh.colour.green,
                                mesh.colour.blue, MESH_TEXTURE, refusal)) {
            platform::QuitWith(refusal);
        }
    }
    if (!engine3d::MakeStarfield(refusal)) platform::QuitWith(refusal);

    // The three frames are allocated like every other start-up buffer: a
    // failure is reported and ends the program.
    if (!display::AllocFrame32(display::RenderFrame)) OutOfMemory("RenderFrame");
    if (!display::AllocFrame32(display::ComposeFrame)) OutOfMemory("ComposeFrame");
    if (!display::AllocFrame32(display::BackFrame)) OutOfMemory("BackFrame");
    effects::MakeSineTable();

    display::ClearFrame32(display::RenderFrame);
    display::ClearFrame32(display::ComposeFrame);
    display::ClearFrame32(display::BackFrame);

    std::printf("\nLoading images...1/2        1%% \n");

    // The backgrounds were decoded while the music loaded; what the decoder
    // said for each comes out now, in order, and a refusal ends the program
    // at its file as before.
    FinishBackgrounds();
    for (int i = 0; i < BACKGROUND_COUNT; ++i) {
        for (const char c : early.said[i]) {
            if (static_cast<uint8_t>(c) == PROGRESS_MARK) {
                platform::PutCharDirect(PROGRESS_MARK);
            } else {
                std::fputc(c, stdout);
            }
        }
        if (!early.reads[i].picture) platform::QuitWith(early.reads[i].refusal);
        backgrounds[i] = early.reads[i].picture;
        early.reads[i].picture = nullptr;
    }

    for (int i = 0; i < OVERLAY_COUNT; ++i) {
        overlays[i] = images::pcx_read32(OVERLAY_FILES[i], refusal);
        if (!overlays[i]) platform::QuitWith(refusal);
    }

    display::ScreenMode = display::SelectScreenMode();
    if (display::ScreenMode == display::SCREEN_MODE_EXIT) platform::Quit(1);
}

void StartDemo() {
    platform::KitStartup();
    if (!platform::KitConfig()) {
        if (platform::KitLastError() != 0) KitFatal();
        std::printf("User exit!\n");
        platform::Quit(1);
    }
    platform::KitRefreshRate();  // the clock runs at 70 Hz whatever the display says

    PrintBanners();

    std::printf("Initializing MIDAS Digital Audio System\n");
    if (!platform::KitInit()) KitFatal();

    std::printf("Loading music\n");
    StartBackgrounds();
    module_handle = platform::KitLoadModule(MODULE_FILE);
    if (!module_handle) KitFatal();

    Precalc();

    if (!platform::KitSetTimerCallbacks(TIMER_RATE, 1, TickCallback, nullptr, nullptr)) KitFatal();
    play_handle = platform::KitPlayModule(module_handle, 1);
    if (play_handle == 0) KitFatal();
    if (!platform::KitSetSyncCallback(play_handle, SyncCallback)) KitFatal();
}

void EndDemo() {
    if (!platform::KitSetSyncCallback(play_handle, nullptr)) KitFatal();
    if (!platform::KitStopModule(play_handle)) KitFatal();
    if (!platform::KitFreeModule(module_handle)) KitFatal();
    if (!platform::KitRemoveTimerCallbacks()) KitFatal();
    if (!platform::KitClose()) KitFatal();

    for (images::Picture*& background : backgrounds) {
        images::FreePicture(background);
        background = nullptr;
    }

    display::RestoreTextScreen();

    display::FreeFrame32(display::RenderFrame);
    display::FreeFrame32(display::ComposeFrame);
    display::FreeFrame32(display::BackFrame);

    PrintCredits();
    platform::ReportUnreachedScreenshots();
    platform::Quit(1);
}

void ResetDemo() {
    module_handle = nullptr;
    play_handle = 0;
    play_status = platform::PlayStatus{};
    FrameTicks.store(0);
    backgrounds.fill(nullptr);
    overlays.fill(nullptr);
}

}  // namespace control
