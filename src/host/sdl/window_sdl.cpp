// The monitor as an SDL2 window: the card's decoded picture at 4:3 with rows
// of even size (window_scale.h), drawn by SDL's renderer on a GPU or by us
// into the window's surface where there is none, and for a paced machine
// shown at set moments after each play-status read (see monitor.h for the
// whole picture path). Part of the SDL module: the program's calls come
// through module_host (host_module.h).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/host_module.h"
#include "host/output_latency.h"
#include "host/window_scale.h"
#include "pc/key_buffer.h"

namespace platform {
namespace {

constexpr int CRT_WIDTH = 320;   // the window is N times 320x240: a 4:3 screen
constexpr int CRT_HEIGHT = 240;
constexpr int64_t REFRESH_NS = 1'000'000'000 / 70;
// A paced machine's frame is shown this long after its play-status read:
// time enough to compose it, so that frames appear at even steps.
constexpr int64_t SHOW_AFTER_READ_NS = 3'000'000;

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

// True when the renderer draws on the CPU: SDL's software renderer, or
// OpenGL on a software rasteriser (Mesa's llvmpipe and softpipe, as on Xvfb,
// in virtual machines and remote desktops), which spends far more of the
// CPU on a frame than copying it into the window ourselves does.
bool DrawsOnTheCpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME)) : nullptr;
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (std::strstr(name, software)) return true;
    }
    return false;
}

class SdlWindow final : public MonitorOutput {
public:
    ~SdlWindow() override {
        DropTextures();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        module_host->set_window_key_source(false);
        if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Opens the window, hidden (text mode); quits with 1 when it cannot.
    void Open(bool full_screen, int scale, int pace) {
        pace_ = pace;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C is the keyboard's
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");         // never wait for the retrace
        // Left to a compositor, the window is shown whole, without tearing,
        // and presenting still never waits; SDL would bypass it by default.
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // The window's surface, where we draw it, is the window system's own
        // (SDL would put it in a texture of an OpenGL renderer by default).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
        // Sizes in device pixels on a scaled desktop too.
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow("Afterimage", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, CRT_WIDTH * scale,
                                  CRT_HEIGHT * scale, flags);
        if (!window) NoWindow(SDL_GetError());
        ChooseDrawing();
        SDL_StopTextInput();
        window_shown = false;
        module_host->set_window_key_source(false);
    }

    void Pump(bool graphics) override {
        HandleEvents();
        ShowWindow(graphics);
        if (!window_shown) return;
        const int64_t now = SteadyNs();
        // A paced machine's every frame is shown at its moment, a set time
        // after its play-status read (or at once when it is late for it);
        // otherwise the picture is refreshed 70 times a second.
        const bool new_frame = pace_ > 0 && module_host->frames_read() != refreshed_reads;
        if (new_frame && now >= Due()) {
            Refresh(true);
            return;
        }
        if (refresh_now || (pace_ == 0 && now - last_refresh_ns >= REFRESH_NS)) Refresh(false);
    }

    void ShowDue() override {
        if (!window_shown || pace_ == 0 || module_host->frames_read() == refreshed_reads) return;
        const int64_t wait = Due() - SteadyNs();
        // Never past the pace's next step: a frame is not held back for long.
        if (wait > 0 && wait < 1'000'000'000 / pace_) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        HandleEvents();
        if (window_shown) Refresh(true);
    }

    int64_t LeadNs() const override {
        if (!window_shown || pace_ == 0) return 0;
        return SHOW_AFTER_READ_NS + present_ns + 1'000'000'000 / pace_ / 2;
    }

    void BeforeModeChange() override { refresh_now = true; }

    bool Shown() const override { return window_shown; }

private:
    // When the frame composed since the last read is due on the screen.
    int64_t Due() const { return module_host->frame_read_ns() + SHOW_AFTER_READ_NS; }

    // SDL's renderer where it draws on a GPU (or where one is asked for with
    // SDL_RENDER_DRIVER); the window's own surface, filled by us, where the
    // drawing would be done on the CPU anyway.
    void ChooseDrawing() {
        const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer && !(asked && *asked) && DrawsOnTheCpu(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            if (surface && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF) {
                return;  // the surface it is
            }
            // A window system without surfaces of its own (Wayland): SDL's
            // renderer after all.
            renderer = SDL_CreateRenderer(window, -1, 0);
        }
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) NoWindow(SDL_GetError());
    }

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

    // Shows the card's picture; `frame`: the frame of the latest read.
    void Refresh(bool frame) {
        const int64_t start = SteadyNs();
        refresh_now = false;
        last_refresh_ns = start;
        refreshed_reads = module_host->frames_read();
        int width = 0, height = 0;
        if (!module_host->decode_screen(decoded, width, height)) return;
        const bool shown = renderer ? DrawWithRenderer(width, height) : DrawOnSurface(width, height);
        if (!shown) return;
        const int64_t end = SteadyNs();
        if (frame) {
            // What a present takes, smoothed: the picture appears when it ends.
            present_ns += (end - start - present_ns) / 8;
            module_host->note_present(end);
        }
    }

    bool DrawOnSurface(int width, int height) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return false;
        const WindowFit fit = FitPicture(surface->w, surface->h, width, height);
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        auto* pixels = static_cast<uint32_t*>(surface->pixels);
        const int pitch = surface->pitch / 4;
        if (surface != cleared_surface || surface->w != cleared_w || surface->h != cleared_h ||
            std::memcmp(&fit, &cleared_fit, sizeof fit) != 0) {
            // Black around the picture: only when the window or the fit changes.
            for (int y = 0; y < surface->h; ++y) std::memset(pixels + static_cast<size_t>(y) * pitch, 0, surface->w * 4u);
            cleared_surface = surface;
            cleared_w = surface->w;
            cleared_h = surface->h;
            cleared_fit = fit;
        }
        scaler.Scale(decoded.data(), width, height, fit, pixels, pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return SDL_UpdateWindowSurface(window) == 0;
    }

    bool DrawWithRenderer(int width, int height) {
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
        const WindowFit fit = FitPicture(out_w, out_h, width, height);
        const int scaled_w = width * fit.factor_x, scaled_h = height * fit.factor_y;
        if (!texture || width != texture_width || height != texture_height || scaled_w != scaled_width ||
            scaled_h != scaled_height) {
            DropTextures();
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
            if (!texture) return false;
            SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
            texture_width = width;
            texture_height = height;
            scaled_width = scaled_w;
            scaled_height = scaled_h;
            if (!fit.whole) {
                scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, scaled_w,
                                           scaled_h);
                if (scaled) SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
            }
        }
        SDL_UpdateTexture(texture, nullptr, decoded.data(), width * 4);
        const SDL_Rect area = {fit.x, fit.y, fit.width, fit.height};
        if (!fit.whole && scaled && SDL_SetRenderTarget(renderer, scaled) == 0) {
            // The whole-factor prescale, then smoothly onto the window.
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer, nullptr);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, scaled, nullptr, &area);
        } else {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &area);
        }
        SDL_RenderPresent(renderer);
        return true;
    }

    void DropTextures() {
        if (texture) SDL_DestroyTexture(texture);
        if (scaled) SDL_DestroyTexture(scaled);
        texture = scaled = nullptr;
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
                    cleared_surface = nullptr;
                }
            }
        }
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: drawn on the window's surface
    SDL_Texture* texture = nullptr;    // the picture at the mode's size
    SDL_Texture* scaled = nullptr;     // its whole-factor prescale, when that is not the fit
    int texture_width = 0;
    int texture_height = 0;
    int scaled_width = 0;
    int scaled_height = 0;
    SDL_Surface* cleared_surface = nullptr;  // the surface last blacked out, and at which fit
    int cleared_w = 0;
    int cleared_h = 0;
    WindowFit cleared_fit;
    SharpScaler scaler;
    bool window_shown = false;
    bool fullscreen = false;
    bool video_started = false;
    int64_t last_refresh_ns = 0;
    bool refresh_now = false;
    std::vector<uint32_t> decoded;  // the last decoded picture
    int pace_ = 0;                  // the machine's pace in frames a second; 0: unpaced
    uint64_t refreshed_reads = 0;   // reads seen at the last refresh
    int64_t present_ns = 1'000'000; // what a present takes, smoothed
};

}  // namespace

std::unique_ptr<MonitorOutput> MakeSdlWindow(bool fullscreen, int scale, int pace) {
    auto window = std::make_unique<SdlWindow>();
    window->Open(fullscreen, scale, pace);
    return window;
}

}  // namespace platform
