// The monitor: the backend chosen at MonitorOpen (an SDL window, or nothing
// with --video=none) shows the card's picture; the screenshots, the decoded
// picture and the PNG writer are the monitor's own, whatever the backend.
#include "host/monitor.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/options.h"
#include "base/output_file.h"
#include "base/quit.h"
#include "host/host.h"
#include "host/output_latency.h"
#ifndef AFTERIMAGE_NO_SDL
#include "host/host_module.h"
#endif
#include "host/pause.h"
#include "pc/pc_memory.h"
#include "pc/pump.h"
#include "pc/video_bios.h"

namespace platform {
namespace {

// Decodes the card's memory into RGB pixels, writes them as PNG files and passes pumps and mode
// changes on to one backend. MonitorOpen registers the listeners and picks the backend; after that
// a pump or mode change first takes the due screenshots and then reaches the backend. DecodeScreen
// supplies the pixels of both kinds of screenshot and is also handed to the SDL module.
// MonitorFrameRead sets the tick by which screenshots fall due and present-log lines are labelled.
// The state is plain globals without a lock, so callers have to stay on one thread.
std::unique_ptr<MonitorOutput> monitor;  // null until MonitorOpen: nothing shown
std::vector<bool> screenshot_taken;      // one flag per --screenshot
uint32_t frame_tick = 0;                 // the tick of the latest play-status read
int64_t frame_read_ns = 0;               // and when it was answered
FILE* present_log = nullptr;             // --present-log
uint64_t frames_read = 0;
bool fast_forwarding = false;           // --start is composing its way to its order

// 5 or 6 bits widened to 8, so that full intensity is 255.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// The top bits are repeated in the freed low bits: 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130,
// and 0 stays 0. A value above 63 would spill out of its byte.
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

void TakeDueScreenshots() {
    // A changed number of screenshots in the options starts the flags afresh, so the indexing
    // below stays in range.
    if (screenshot_taken.size() != options.screenshots.size()) screenshot_taken.assign(options.screenshots.size(), false);
    if (card.kind == ScreenKind::Text) return;  // due screenshots wait for a picture
    const uint32_t ticks = frame_tick;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        // Due means reached or passed: a screenshot for tick 100 is taken at 103 when the reads
        // saw 98 and then 103.
        if (screenshot_taken[i] || options.screenshots[i].tick > ticks) continue;
        // Marked before the write, so a failure is reported once and not tried again at the next
        // pump.
        screenshot_taken[i] = true;
        // Screenshots due in the same call share one decoded picture.
        if (pixels.empty() && !DecodeScreen(pixels, width, height)) return;
        std::string error;
        if (!WritePng(options.screenshots[i].path, pixels, width, height, error)) {
            std::fprintf(stderr, "afterimage: cannot write screenshot %s: %s\n", options.screenshots[i].path.c_str(),
                         error.c_str());
        }
    }
}

// Runs at quit once the log has been opened; the cleared pointer keeps a second call from closing
// the file twice.
void ClosePresentLog() {
    if (present_log) std::fclose(present_log);
    present_log = nullptr;
}

// ShowDue and LeadNs are not overridden here, so MonitorOutput's own versions answer for them.
class HeadlessMonitor final : public MonitorOutput {
public:
    void Pump(bool) override {}
    void BeforeModeChange() override {}
    bool Shown() const override { return false; }
};

// The monitor the options ask for. The window is the SDL module's; when the
// module cannot be loaded, that is why no window can be opened.
std::unique_ptr<MonitorOutput> ChooseMonitor() {
#ifdef AFTERIMAGE_WEB
    // With video off, or outside a browser, a web build falls through to the choices below.
    if (options.video != VideoKind::None && WebInBrowser()) {
        return MakeCanvasMonitor(options.clock == ClockKind::Real && options.speed != 0);
    }
#endif
#ifndef AFTERIMAGE_NO_SDL
    if (options.video != VideoKind::None) {
        // Any clock but the real one gives a pace of 0, whatever the speed option says.
        const int pace = options.clock == ClockKind::Real ? options.speed : 0;
        std::string error;
        const ModuleBackends* sdl = LoadBackendModule(BackendModule::Sdl, error);
        if (!sdl || !sdl->make_window) {
            std::fprintf(stderr, "afterimage: cannot open a window (%s); use --video=none to run without one\n",
                         error.c_str());
            // Quit must not return: the code below uses sdl, which can be null here.
            Quit(1);
        }
        return sdl->make_window(options.video == VideoKind::Fullscreen, options.scale, pace);
    }
#endif
    // Reached with video off, and in a build without SDL also when no canvas was made.
    return MakeHeadlessMonitor();
}

}  // namespace

bool DecodeScreen(std::vector<uint32_t>& pixels, int& width_out, int& height_out) {
    if (card.kind == ScreenKind::Text) return false;
    // Local sizes: the pixel stores below cannot change them, so the loops
    // are plain ones the compiler can vectorise.
    const int width = card.width;
    const int height = card.height;
    width_out = width;
    height_out = height;
    // The cast makes the product a size_t. A caller may pass the same vector again: resize keeps
    // its storage when the next picture is no larger.
    pixels.resize(static_cast<size_t>(width) * height);
    if (card.kind == ScreenKind::Vga13) {
        const uint8_t* screen = first_megabyte.data() + VGA_MEMORY;
        for (int i = 0; i < width * height; ++i) {
            // Each screen byte is a palette index, and mode 13h rows follow one another without a
            // gap. An entry of 63, 32, 0 becomes 0x00FF8200.
            const auto& c = card.dac[screen[i]];
            pixels[i] = Widen6(c[0]) << 16 | Widen6(c[1]) << 8 | Widen6(c[2]);
        }
        return true;
    }
    // The BIOS keeps pitch * height within the card's memory. The layout is
    // chosen once a row, so each row's loop is a plain one.
    for (int y = 0; y < height; ++y) {
        // Rows start pitch bytes apart, which can be more than their pixels fill: at 320 pixels of
        // 2 bytes and a pitch of 1024, row 1 ends at byte 1664 but row 2 starts at 2048.
        // __restrict promises the compiler that source and target do not overlap.
        const uint8_t* __restrict row = video_memory.data() + static_cast<size_t>(y) * card.pitch;
        uint32_t* __restrict out = pixels.data() + static_cast<size_t>(y) * width;
        switch (card.layout) {
            case PixelLayout::Rgb555:
                for (int x = 0; x < width; ++x) {
                    // The low byte comes first. 0x7C00 has red 31, so it becomes 0x00FF0000; the
                    // masks drop bit 15.
                    const uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
                    out[x] = Widen5((w >> 10) & 31) << 16 | Widen5((w >> 5) & 31) << 8 | Widen5(w & 31);
                }
                break;
            case PixelLayout::Rgb565:
                for (int x = 0; x < width; ++x) {
                    // Green has 6 bits here, so it needs Widen6: 0x07E0 becomes 0x0000FF00. Red
                    // needs no mask, as w has only 16 bits.
                    const uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
                    out[x] = Widen5(w >> 11) << 16 | Widen6((w >> 5) & 63) << 8 | Widen5(w & 31);
                }
                break;
            case PixelLayout::Bgr24:
                for (int x = 0; x < width; ++x) {
                    // Blue is the first byte: 10, 20, 30 become 0x001E140A.
                    out[x] = static_cast<uint32_t>(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
                }
                break;
            case PixelLayout::Xrgb8888:
                for (int x = 0; x < width; ++x) {
                    uint32_t w;
                    // Copied with memcpy because a row need not be aligned for a 32-bit read. The
                    // mask then clears the top byte, which carries no colour.
                    std::memcpy(&w, row + 4 * x, 4);
                    out[x] = w & 0x00FFFFFF;
                }
                break;
        }
    }
    return true;
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error) {
    // Checked before the file is opened. A vector longer than the picture is accepted and its
    // extra pixels are ignored.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) {
        error = "no picture";
        return false;
    }
    FILE* file = OpenOutputStream(path, false, error);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before setjmp, because an error in libpng jumps back there without running the
    // destructors of anything created later.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // setjmp gives 0 at first and nonzero when a libpng call below fails, so encoding errors end
    // up in this block. The null tests have to come first, as png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(file);
        error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, file);
    // Screenshots are taken inside the show's frame loop: the quickest
    // encoding keeps one from making a real-time frame late.
    png_set_compression_level(png, 1);
    // One fixed filter spares libpng from trying several on each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            row[3 * x] = static_cast<uint8_t>(p >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to reach the disk only now, for instance when it is full. fclose
    // runs whatever fflush returned, so the stream is released either way.
    const bool written = std::fflush(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void SaveScreenshot() {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!DecodeScreen(pixels, width, height)) return;
    constexpr int MOST_SCREENSHOTS = 100000;  // then the folder is full of them
    for (int n = 1; n <= MOST_SCREENSHOTS; ++n) {
        const std::string name = "screenshot-" + std::to_string(n) + ".png";
        // Claims the name, so that an older screenshot is never written over.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a name already in use moves the search on; another error, such as a folder
            // without write permission, would most likely meet the next number too.
            if (errno == EEXIST) continue;
            std::fprintf(stderr, "afterimage: cannot write screenshot %s: %s\n", name.c_str(), std::strerror(errno));
            return;
        }
        // The descriptor served only to claim the name; WritePng opens the path itself.
        close(fd);
        std::string error;
        if (WritePng(name, pixels, width, height, error)) {
            std::fprintf(stderr, "afterimage: screenshot %s\n", name.c_str());
        } else {
            std::fprintf(stderr, "afterimage: cannot write screenshot %s: %s\n", name.c_str(), error.c_str());
        }
        return;
    }
}

std::unique_ptr<MonitorOutput> MakeHeadlessMonitor() { return std::make_unique<HeadlessMonitor>(); }

// May be called again: card, flags and listeners are set anew, but an existing backend is kept.
void MonitorOpen() {
    ConfigureVideoCard();
    screenshot_taken.assign(options.screenshots.size(), false);
    SetModeChangeListener(MonitorBeforeModeChange);
    SetPumpListener(MonitorPump);
    if (monitor) return;
#ifndef AFTERIMAGE_NO_SDL
    // Filled in before ChooseMonitor loads the module, so the window code has these functions from
    // the start.
    backend_module_host.decode_screen = DecodeScreen;
    backend_module_host.save_screenshot = SaveScreenshot;
    backend_module_host.frames_read = MonitorFramesRead;
    backend_module_host.frame_read_ns = MonitorFrameReadNs;
    backend_module_host.note_present = MonitorNotePresent;
    backend_module_host.toggle_pause = TogglePause;
#endif
    // Registered before the window is made; MonitorClose accepts a null monitor, so a quit in
    // between does no harm.
    AtQuit(MonitorClose);
    monitor = ChooseMonitor();
}

void MonitorPump() {
    TakeDueScreenshots();
    // Nothing is shown while --start composes its way to the start order.
    if (monitor) monitor->Pump(card.kind != ScreenKind::Text && !fast_forwarding);
}

void MonitorBeforeModeChange() {
    TakeDueScreenshots();
    if (monitor) monitor->BeforeModeChange();
}

// Leaves monitor null: later pumps still take screenshots, and MonitorOpen can choose a backend
// again.
void MonitorClose() { monitor.reset(); }

void ReportUnreachedScreenshots() {
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        // A screenshot without a flag, as when none were ever allocated, counts as not taken.
        if (i < screenshot_taken.size() && screenshot_taken[i]) continue;
        std::fprintf(stderr, "afterimage: no picture at tick %u: the show ended at tick %u\n",
                     static_cast<unsigned>(options.screenshots[i].tick), static_cast<unsigned>(frame_tick));
    }
}

bool MonitorWindowShown() { return monitor && monitor->Shown(); }

// What is shown or saved from here until the next read is put down to this tick.
void MonitorFrameRead(uint32_t tick) {
    frame_tick = tick;
    frame_read_ns = SteadyNs();
    ++frames_read;
}

int64_t MonitorFrameReadNs() { return frame_read_ns; }

void MonitorShowDue() {
    if (monitor && !fast_forwarding) monitor->ShowDue();
}

int64_t MonitorLeadNs() { return monitor ? monitor->LeadNs() : 0; }

// The log is opened at the first shown frame, so a run that shows none creates no file.
void MonitorNotePresent(int64_t at_ns) {
    if (options.present_log.empty()) return;
    if (!present_log) {
        std::string reason;
        present_log = OpenOutputStream(options.present_log, false, reason);
        if (!present_log) {
            std::fprintf(stderr, "afterimage: cannot write the present log %s: %s\n", options.present_log.c_str(),
                         reason.c_str());
            // Emptying the option turns the log off, so the message is not repeated for later
            // frames.
            options.present_log.clear();
            return;
        }
        AtQuit(ClosePresentLog);
    }
    std::fprintf(present_log, "%u %lld\n", frame_tick, static_cast<long long>(at_ns));
}

uint64_t MonitorFramesRead() { return frames_read; }

uint32_t MonitorFrameTick() { return frame_tick; }

void MonitorSetFastForwarding(bool on) { fast_forwarding = on; }

// The backend, the present log, frames_read and frame_read_ns are left as they are.
void ResetMonitor() {
    screenshot_taken.assign(options.screenshots.size(), false);
    frame_tick = 0;
    fast_forwarding = false;
    SetModeChangeListener(MonitorBeforeModeChange);
    SetPumpListener(MonitorPump);
}

}  // namespace platform
