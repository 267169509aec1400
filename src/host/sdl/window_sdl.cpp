// The monitor as an SDL2 window: the card's decoded picture in a streaming
// texture, stretched with nearest sampling onto the largest 4:3 rectangle of
// the window (see monitor.h for the whole picture path). Part of the SDL
// module: the program's calls come through module_host (host_module.h).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/host_module.h"
#include "pc/key_buffer.h"

namespace platform {
namespace {

constexpr int CRT_WIDTH = 320;   // the window is N times 320x240: a 4:3 screen
constexpr int CRT_HEIGHT = 240;
constexpr int64_t REFRESH_NS = 1'000'000'000 / 70;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return '1' + (sym - SDLK_KP_1);
    if (sym >= SDLK_F1 && sym <= SDLK_F10) return 0x13B + (sym - SDLK_F1);  // scan codes 3Bh-44h
    if (sym >= 'a' && sym <= 'z') return shift ? sym - 'a' + 'A' : sym;
    if (sym >= 32 && sym < 127) return sym;
    return -1;
}

[[noreturn]] void NoWindow(const char* why) {
    std::fprintf(stderr, "afterimage: cannot open a window (%s); use --video=none to run without one\n", why);
    module_host->quit(1);
    __builtin_unreachable();  // the program's Quit does not return
}

class SdlWindow final : public MonitorOutput {
public:
    ~SdlWindow() override {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        module_host->set_window_key_source(false);
        if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Opens the window, hidden (text mode); quits with 1 when it cannot.
    void Open(bool full_screen, int scale, bool every_frame) {
        every_frame_ = every_frame;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C is the keyboard's
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");         // never wait for the retrace
        // Left to a compositor, the window is shown whole, without tearing,
        // and presenting still never waits; SDL would bypass it by default.
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // sharp pixels
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) NoWindow(SDL_GetError());
        video_started = true;
        // Without a display SDL falls back to drivers that show nothing; those
        // count as no display unless asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !(asked && std::strcmp(asked, driver) == 0)) {
            NoWindow("no display found");
        }
        if (scale == 0) {
            SDL_Rect desktop;
            scale = 1;
            if (SDL_GetDisplayUsableBounds(0, &desktop) == 0) {
                scale = std::max(1, std::min(desktop.w / CRT_WIDTH, desktop.h / CRT_HEIGHT));
            }
        }
        fullscreen = full_screen;
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
        if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow("Afterimage", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, CRT_WIDTH * scale,
                                  CRT_HEIGHT * scale, flags);
        if (window) renderer = SDL_CreateRenderer(window, -1, 0);
        if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!window || !renderer) NoWindow(SDL_GetError());
        SDL_StopTextInput();
        window_shown = false;
        module_host->set_window_key_source(false);
    }

    void Pump(bool graphics) override {
        HandleEvents();
        ShowWindow(graphics);
        if (!window_shown) return;
        const int64_t now = NowNs();
        // A paced machine's every frame is shown as soon as the next look at
        // the keys or the status comes round; otherwise the picture is
        // refreshed 70 times a second.
        const uint64_t reads = module_host->frames_read();
        const bool new_frame = every_frame_ && reads != refreshed_reads;
        if (!refresh_now && !new_frame && now - last_refresh_ns < REFRESH_NS) return;
        refresh_now = false;
        last_refresh_ns = now;
        refreshed_reads = reads;
        Refresh();
    }

    void BeforeModeChange() override { refresh_now = true; }

    bool Shown() const override { return window_shown; }

private:
    void ShowWindow(bool show) {
        if (show == window_shown) return;
        if (show) {
            SDL_ShowWindow(window);
            refresh_now = true;
        } else {
            SDL_HideWindow(window);
        }
        window_shown = show;
        module_host->set_window_key_source(show);
    }

    void Refresh() {
        int width = 0, height = 0;
        if (!module_host->decode_screen(decoded, width, height)) return;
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
                    if (!event.key.repeat) {
                        fullscreen = !fullscreen;
                        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                        refresh_now = true;
                    }
                    continue;
                }
                // Pause is the monitor's too: the show's clock and sound stop
                // until it is pressed again.
                if (key.sym == SDLK_PAUSE) {
                    if (!event.key.repeat && window_shown) module_host->toggle_pause();
                    continue;
                }
                // F12 is the monitor's, like Alt+Enter: the program never sees it.
                if (key.sym == SDLK_F12) {
                    if (!event.key.repeat && window_shown) module_host->save_screenshot();
                    continue;
                }
                const int code = KeyCode(key);
                if (code >= 0 && window_shown) module_host->push_key(code);
            } else if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    module_host->push_key(KEY_ESCAPE);  // closing the window is a key press
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    refresh_now = true;
                }
            }
        }
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    bool window_shown = false;
    bool fullscreen = false;
    bool video_started = false;
    int64_t last_refresh_ns = 0;
    bool refresh_now = false;
    std::vector<uint32_t> decoded;  // the last decoded picture
    bool every_frame_ = false;      // refresh after every play-status read
    uint64_t refreshed_reads = 0;   // reads seen at the last refresh
};

}  // namespace

std::unique_ptr<MonitorOutput> MakeSdlWindow(bool fullscreen, int scale, bool every_frame) {
    auto window = std::make_unique<SdlWindow>();
    window->Open(fullscreen, scale, every_frame);
    return window;
}

}  // namespace platform
