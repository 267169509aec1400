// The monitor: an SDL2 window showing the emulated card's screen (see
// monitor.h for the whole picture path), or no window with --video=none;
// screenshots in both cases.
#include "platform/monitor.h"

#include <SDL.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/pc_memory.h"
#include "platform/quit.h"
#include "platform/soundkit.h"
#include "platform/video_bios.h"

namespace platform {
namespace {

// Turns the emulated card's state and memory into RGB pixels, which go to an SDL window, to PNG
// screenshots or to both. The regular pump takes window events, shows the window only while the
// card is in a graphics mode, saves screenshots that are due and redraws at most about 70 times a
// second unless a redraw is forced. A hook for mode changes saves due screenshots from the old
// picture first. Window, screenshot flags and redraw state are file-level variables, so opening,
// pumping and closing all work on one monitor. Without a window the pump still takes screenshots.
constexpr int CRT_WIDTH = 320;   // the window is N times 320x240: a 4:3 screen
constexpr int CRT_HEIGHT = 240;
constexpr int64_t REFRESH_NS = 1'000'000'000 / 70;

// These three handles are null while no window is open; the functions below test them instead of a
// separate flag.
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int texture_width = 0;
int texture_height = 0;
bool window_shown = false;
bool fullscreen = false;
// Kept apart from the window handle because SDL's video can be running when creating the window
// has failed, and it must then still be shut down.
bool video_started = false;
int64_t last_refresh_ns = 0;
// Makes the next pump redraw without waiting out REFRESH_NS.
bool refresh_now = false;

std::vector<uint32_t> decoded;     // the last decoded picture
std::vector<bool> screenshot_taken;  // one flag per --screenshot

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 5 or 6 bits widened to 8, so that full intensity is 255.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// The top bits are repeated at the bottom: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

// Several screenshots due in the same call share one decoded picture. In text mode the flags stay
// clear, so those screenshots are taken at the first call that finds a graphics mode.
void TakeDueScreenshots() {
    if (screenshot_taken.size() != options.screenshots.size()) screenshot_taken.assign(options.screenshots.size(), false);
    if (card.kind == ScreenKind::Text) return;  // due screenshots wait for a picture
    const uint32_t ticks = KitClockTicks();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        if (screenshot_taken[i] || options.screenshots[i].tick > ticks) continue;
        // Marked before the attempt, so a path that cannot be written is reported once and not
        // again at every pump.
        screenshot_taken[i] = true;
        if (pixels.empty() && !DecodeScreen(pixels, width, height)) return;
        std::string error;
        if (!WritePng(options.screenshots[i].path, pixels, width, height, error)) {
            std::fprintf(stderr, "afterimage: cannot write screenshot %s: %s\n", options.screenshots[i].path.c_str(),
                         error.c_str());
        }
    }
}

// The key code of a key press, as the BIOS buffer holds it; -1 for keys
// that give none (Shift, Ctrl, Alt on their own).
int KeyCode(const SDL_Keysym& key) {
    const SDL_Keycode sym = key.sym;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KEY_ENTER;
        case SDLK_ESCAPE: return KEY_ESCAPE;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        case SDLK_UP: return KEY_UP;
        case SDLK_DOWN: return KEY_DOWN;
        case SDLK_LEFT: return 0x14B;
        case SDLK_RIGHT: return 0x14D;
        case SDLK_HOME: return 0x147;
        case SDLK_END: return 0x14F;
        case SDLK_PAGEUP: return 0x149;
        case SDLK_PAGEDOWN: return 0x151;
        case SDLK_INSERT: return 0x152;
        case SDLK_DELETE: return 0x153;
        case SDLK_KP_0: return '0';
        default: break;
    }
    // SDL numbers keypad 1 to 9 in a row with 0 after 9, which is why 0 has its own case above.
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return '1' + (sym - SDLK_KP_1);
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return 0x13B + (sym - SDLK_F1);  // scan codes 3Bh-44h
    // SDL gives letters as lower case whatever the modifiers, so Shift is applied here: Shift with
    // 'a' gives 'A'.
    if (sym >= 'a' && sym <= 'z') return shift ? sym - 'a' + 'A' : sym;
    if (sym >= 32 && sym < 127) return sym;
    return -1;
}

// Does nothing when the state already matches, so the pump can call it each time. The keyboard is
// told too, because an open window means that keys can still come after standard input has ended.
void ShowWindow(bool show) {
    if (!window || show == window_shown) return;
    if (show) {
        SDL_ShowWindow(window);
        refresh_now = true;
    } else {
        SDL_HideWindow(window);
    }
    window_shown = show;
    SetWindowKeySource(show);
}

void Refresh() {
    int width = 0, height = 0;
    if (!DecodeScreen(decoded, width, height)) return;
    // The texture is kept until the picture size changes. If creating it fails it stays null, and
    // the next refresh tries again.
    if (!texture || width != texture_width || height != texture_height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        texture_width = width;
        texture_height = height;
        if (!texture) return;
    }
    SDL_UpdateTexture(texture, nullptr, decoded.data(), width * 4);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    SDL_Rect screen = {0, 0, out_w, out_h};
    // Fits the largest 4:3 rectangle, whatever the mode's pixel size, so 320x200 is stretched to
    // the shape of a CRT. An output of 1920x1080 gives 1440x1080 with 240 black columns on each
    // side; 1280x1024 gives 1280x960 with 32 black rows above and below.
    if (out_w * 3 > out_h * 4) screen.w = out_h * 4 / 3;
    else screen.h = out_w * 3 / 4;
    screen.x = (out_w - screen.w) / 2;
    screen.y = (out_h - screen.h) / 2;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &screen);
    SDL_RenderPresent(renderer);
}

void HandleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) {
            const SDL_Keysym& key = event.key.keysym;
            if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
                // Holding Alt+Enter toggles once. The repeats are swallowed as well, so no Enter
                // reaches the key buffer.
                if (!event.key.repeat) {
                    fullscreen = !fullscreen;
                    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                    refresh_now = true;
                }
                continue;
            }
            const int code = KeyCode(key);
            if (code >= 0 && window_shown) PushKey(code);
        } else if (event.type == SDL_WINDOWEVENT) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                // The window itself stays open; whoever reads the Escape decides what happens.
                PushKey(KEY_ESCAPE);  // closing the window is a key press
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                refresh_now = true;
            }
        }
    }
}

[[noreturn]] void NoWindow(const char* why) {
    std::fprintf(stderr, "afterimage: cannot open a window (%s); use --video=none to run without one\n", why);
    Quit(1);
}

}  // namespace

// Fills `pixels` with 0x00RRGGBB values, row by row without padding. In text mode it returns false
// and leaves the arguments untouched.
bool DecodeScreen(std::vector<uint32_t>& pixels, int& width, int& height) {
    if (card.kind == ScreenKind::Text) return false;
    width = card.width;
    height = card.height;
    pixels.resize(static_cast<size_t>(width) * height);
    if (card.kind == ScreenKind::Vga13) {
        const uint8_t* screen = first_megabyte.data() + VGA_MEMORY;
        for (int i = 0; i < width * height; ++i) {
            // Colours are looked up at decoding time, so a DAC change shows in the next picture
            // even if no pixel was written. An entry of 63, 0, 32 becomes 0xFF0082.
            const auto& c = card.dac[screen[i]];
            pixels[i] = Widen6(c[0]) << 16 | Widen6(c[1]) << 8 | Widen6(c[2]);
        }
        return true;
    }
    // The BIOS keeps pitch * height within the card's memory.
    for (int y = 0; y < height; ++y) {
        // Rows are found by pitch, which may be larger than the visible width in bytes.
        const uint8_t* row = video_memory.data() + static_cast<size_t>(y) * card.pitch;
        uint32_t* out = pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            switch (card.layout) {
                case PixelLayout::Rgb555: {
                    const uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
                    // The word 0x7C00 has red 31 and the rest 0, giving 0xFF0000.
                    out[x] = Widen5((w >> 10) & 31) << 16 | Widen5((w >> 5) & 31) << 8 | Widen5(w & 31);
                    break;
                }
                case PixelLayout::Rgb565: {
                    const uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
                    // Green has six bits here and needs the other widening: 0x07E0 gives 0x00FF00.
                    // Red needs no mask, since the word has only 16 bits.
                    out[x] = Widen5(w >> 11) << 16 | Widen6((w >> 5) & 63) << 8 | Widen5(w & 31);
                    break;
                }
                case PixelLayout::Bgr24:
                    out[x] = static_cast<uint32_t>(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x];
                    break;
                case PixelLayout::Xrgb8888: {
                    uint32_t w;
                    // Copied rather than read through a cast pointer, which would break the
                    // alignment and aliasing rules.
                    std::memcpy(&w, row + 4 * x, 4);
                    out[x] = w & 0x00FFFFFF;
                    break;
                }
            }
        }
    }
    return true;
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string& error) {
    // Checked before the file is opened, so a bad picture does not empty an existing file.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) {
        error = "no picture";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // libpng reports errors by jumping back to this setjmp, so a failure in any later png_ call
    // also ends in this cleanup branch. `row` is built before it so that no jump crosses its
    // construction.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(file);
        error = "PNG encoding failed";
        return false;
    }
    png_init_io(png, file);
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
    const bool written = std::fflush(file) == 0;
    // fclose comes first in the condition so that the file is closed even when the flush failed.
    if (std::fclose(file) != 0 || !written) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// The card is configured and the screenshot flags are cleared even without a window, since
// screenshots need both. A second call with the window open goes no further than that.
void MonitorOpen() {
    ConfigureVideoCard();
    screenshot_taken.assign(options.screenshots.size(), false);
    if (options.video == VideoKind::None || window) return;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C is the keyboard's
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");         // never wait for the retrace
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // sharp pixels
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) NoWindow(SDL_GetError());
    video_started = true;
    // Registered before the checks below, because they can quit while SDL is already running.
    AtQuit(MonitorClose);
    // Without a display SDL falls back to drivers that show nothing; those
    // count as no display unless asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        NoWindow("no display found");
    }
    int scale = options.scale;
    if (scale == 0) {
        SDL_Rect desktop;
        scale = 1;
        if (SDL_GetDisplayUsableBounds(0, &desktop) == 0) {
            // The largest whole multiple that fits, at least 1: a usable area of 1920x1080 gives
            // min(6, 4) = 4, a window of 1280x960.
            scale = std::max(1, std::min(desktop.w / CRT_WIDTH, desktop.h / CRT_HEIGHT));
        }
    }
    fullscreen = options.video == VideoKind::Fullscreen;
    // Created hidden, because the card may still be in text mode; MonitorPump shows it once there
    // is a picture.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow("Afterimage", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, CRT_WIDTH * scale,
                              CRT_HEIGHT * scale, flags);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    // Falls back to software drawing when SDL's default choice of renderer fails.
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!window || !renderer) NoWindow(SDL_GetError());
    SDL_StopTextInput();
    window_shown = false;
    SetWindowKeySource(false);
}

void MonitorPump() {
    if (window) {
        HandleEvents();
        // Comes before the refresh test, since showing the window sets refresh_now and the first
        // picture then appears in this same pump.
        ShowWindow(card.kind != ScreenKind::Text);
    }
    TakeDueScreenshots();
    if (!window || !window_shown) return;
    const int64_t now = NowNs();
    if (!refresh_now && now - last_refresh_ns < REFRESH_NS) return;
    refresh_now = false;
    last_refresh_ns = now;
    Refresh();
}

// Must run while the card still holds the old mode: a screenshot already due would otherwise show
// the new one. The forced redraw happens at the next pump, after the change.
void MonitorBeforeModeChange() {
    TakeDueScreenshots();
    refresh_now = true;
}

// Frees the texture, then the renderer, then the window, as each depends on the next. Clearing the
// handles makes a second call harmless and lets MonitorOpen create a new window.
void MonitorClose() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_width = texture_height = 0;
    window_shown = false;
    SetWindowKeySource(false);
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

bool MonitorWindowShown() { return window && window_shown; }

// Makes every requested screenshot pending again; the window is left alone.
void ResetMonitor() { screenshot_taken.assign(options.screenshots.size(), false); }

}  // namespace platform
