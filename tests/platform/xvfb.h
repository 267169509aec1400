// A private X server for window tests, and a few Xlib calls to look at what
// it shows. Xvfb picks a free display itself (-displayfd) and reports it when
// ready. Xlib is loaded with dlopen, so the tests need no link-time X
// library: it is there whenever SDL can open an X window at all.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace xvfb {

inline bool Installed() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate(dirs, start, end - start);
        candidate.append("/Xvfb");
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Xvfb on a display of its own choosing, 1024x768 (or `screen`) at 24 bits,
// for the life of the object. display() is empty when it could not be started.
class Server {
public:
    explicit Server(const char* screen = "1024x768x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number and a newline once it is ready.
        int number = 0;
        bool complete = false;
        struct pollfd pfd = {fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            if (poll(&pfd, 1, 100) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') complete = true;
            else if (c >= '0' && c <= '9' && number < 100000) number = number * 10 + (c - '0');
        }
        close(fds[0]);
        if (complete) {
            char name[16];
            std::snprintf(name, sizeof name, ":%d", number);
            display_ = name;
        }
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A window manager (evilwm, a small one that does full screen) on `display`
// for the life of the object; running() is false when it is not installed.
class WindowManager {
public:
    explicit WindowManager(const std::string& display) {
        if (access("/usr/bin/evilwm", X_OK) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            // Xvfb has only its built-in fonts.
            execl("/usr/bin/evilwm", "evilwm", "-fn", "fixed", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it takes the root window
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The Xlib functions the tests use.
class Xlib {
public:
    Xlib() {
        lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        Load(open_display_, "XOpenDisplay");
        Load(close_display_, "XCloseDisplay");
        Load(query_tree_, "XQueryTree");
        Load(fetch_name_, "XFetchName");
        Load(free_, "XFree");
        Load(get_image_, "XGetImage");
        Load(get_attributes_, "XGetWindowAttributes");
        Load(sync_, "XSync");
        Load(intern_atom_, "XInternAtom");
        Load(send_event_, "XSendEvent");
        Load(set_error_handler_, "XSetErrorHandler");
        Load(default_root_, "XDefaultRootWindow");
    }
    ~Xlib() {
        if (display_) close_display_(display_);
        if (lib_) dlclose(lib_);
    }
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;

    bool Connect(const std::string& name) {
        if (!ok_ || !lib_) return false;
        set_error_handler_([](Display*, XErrorEvent*) { return 0; });  // a vanished window is not fatal
        display_ = open_display_(name.c_str());
        return display_ != nullptr;
    }

    // The top-level window with this title (under a window manager's frame
    // too), or 0.
    Window FindWindow(const std::string& title) {
        sync_(display_, False);
        return FindUnder(default_root_(display_), title, 2);
    }

    bool Viewable(Window w, int* width = nullptr, int* height = nullptr) {
        sync_(display_, False);
        XWindowAttributes a;
        if (!get_attributes_(display_, w, &a)) return false;
        if (width) *width = a.width;
        if (height) *height = a.height;
        return a.map_state == IsViewable;
    }

    // The window's pixels as 0x00RRGGBB; empty when it cannot be read.
    std::vector<uint32_t> Grab(Window w, int& width, int& height) {
        std::vector<uint32_t> pixels;
        if (!Viewable(w, &width, &height)) return pixels;
        XImage* image = get_image_(display_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   AllPlanes, ZPixmap);
        if (!image) return pixels;
        pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = image->f.get_pixel(image, x, y);
                pixels[static_cast<size_t>(y) * width + x] =
                    static_cast<uint32_t>(((p & image->red_mask) ? (p & image->red_mask) * 0xFF / image->red_mask : 0) << 16 |
                                          ((p & image->green_mask) ? (p & image->green_mask) * 0xFF / image->green_mask : 0) << 8 |
                                          ((p & image->blue_mask) ? (p & image->blue_mask) * 0xFF / image->blue_mask : 0));
            }
        }
        image->f.destroy_image(image);
        return pixels;
    }

    // What a window manager sends when the user closes the window.
    void RequestClose(Window w) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = intern_atom_(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(intern_atom_(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        send_event_(display_, w, False, NoEventMask, &event);
        sync_(display_, False);
    }

private:
    Window FindUnder(Window parent_window, const std::string& title, int depth) {
        Window root_return, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (query_tree_(display_, parent_window, &root_return, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (fetch_name_(display_, children[i], &name) && name) {
                    if (title == name) found = children[i];
                    free_(name);
                }
                if (!found && depth > 1) found = FindUnder(children[i], title, depth - 1);
            }
            if (children) free_(children);
        }
        return found;
    }

    template <typename F>
    void Load(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(lib_, name));
        ok_ = ok_ && f != nullptr;
    }

    void* lib_ = nullptr;
    bool ok_ = true;
    Display* display_ = nullptr;
    Display* (*open_display_)(const char*) = nullptr;
    int (*close_display_)(Display*) = nullptr;
    Status (*query_tree_)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*fetch_name_)(Display*, Window, char**) = nullptr;
    int (*free_)(void*) = nullptr;
    XImage* (*get_image_)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    Status (*get_attributes_)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*sync_)(Display*, Bool) = nullptr;
    Atom (*intern_atom_)(Display*, const char*, Bool) = nullptr;
    Status (*send_event_)(Display*, Window, Bool, long, XEvent*) = nullptr;
    XErrorHandler (*set_error_handler_)(XErrorHandler) = nullptr;
    Window (*default_root_)(Display*) = nullptr;
};

// Waits up to timeout_ms for check() to hold, polling every 20 ms while
// calling pump() (which keeps an in-process window serviced).
template <typename Check, typename Pump>
bool WaitFor(Check check, Pump pump, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pump();
        if (check()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What a window of gw x gh shows of a picture of pw x ph: on the window's
// largest centred 4:3 area, black around it. Where whole factors per axis
// give exactly 4:3 and fit, the largest such: each picture pixel a block of
// fx x fy. Otherwise the sharp scale: the picture prescaled by the largest
// whole factors that fit the area, then scaled bilinearly onto it, across
// and then down, each step in 1/256ths and rounded. `whole` says which.
inline std::vector<uint32_t> Shown(const std::vector<uint32_t>& picture, int pw, int ph, int gw, int gh,
                                   bool* whole = nullptr) {
    int fx = 0, fy = 0;
    for (int x = 1; pw * x <= gw; ++x) {
        for (int y = 1; ph * y <= gh; ++y) {
            if (pw * x * 3 == ph * y * 4 && x > fx) fx = x, fy = y;
        }
    }
    int sw = pw * fx, sh = ph * fy;
    if (whole) *whole = fx > 0;
    if (fx == 0) {
        sw = gw, sh = gh;
        if (gw * 3 > gh * 4) sw = gh * 4 / 3;
        else sh = gw * 3 / 4;
        fx = sw / pw > 1 ? sw / pw : 1;
        fy = sh / ph > 1 ? sh / ph : 1;
    }
    const int ox = (gw - sw) / 2, oy = (gh - sh) / 2;
    // Output sample i of n on an axis of `scaled` prescaled samples: the
    // picture samples either side of its centre, and the second's weight.
    auto tap = [](int i, int n, int scaled, int factor, int& a, int& b, int& w) {
        const long long pos = (2LL * i + 1) * scaled * 256 / (2LL * n) - 128;
        const long long lo = pos < 0 ? 0 : pos / 256;
        a = static_cast<int>((lo < scaled - 1 ? lo : scaled - 1) / factor);
        b = static_cast<int>((lo + 1 < scaled - 1 ? lo + 1 : scaled - 1) / factor);
        if (pos < 0) b = a;
        w = a == b ? 0 : static_cast<int>(pos % 256);
    };
    auto mix = [](uint32_t p, uint32_t q, int w) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t c = (((p >> shift) & 255) * (256 - w) + ((q >> shift) & 255) * w + 128) >> 8;
            out |= c << shift;
        }
        return out;
    };
    std::vector<uint32_t> out(static_cast<size_t>(gw) * gh, 0);
    for (int y = 0; y < sh; ++y) {
        int ya, yb, wy;
        tap(y, sh, ph * fy, fy, ya, yb, wy);
        for (int x = 0; x < sw; ++x) {
            int xa, xb, wx;
            tap(x, sw, pw * fx, fx, xa, xb, wx);
            const uint32_t upper = mix(picture[static_cast<size_t>(ya) * pw + xa], picture[static_cast<size_t>(ya) * pw + xb], wx);
            const uint32_t lower = mix(picture[static_cast<size_t>(yb) * pw + xa], picture[static_cast<size_t>(yb) * pw + xb], wx);
            out[static_cast<size_t>(oy + y) * gw + ox + x] = mix(upper, lower, wy);
        }
    }
    return out;
}

// The number of window pixels that differ from what it should show (Shown).
inline int CompareShown(const std::vector<uint32_t>& grab, int gw, int gh, const std::vector<uint32_t>& picture, int pw,
                        int ph) {
    const std::vector<uint32_t> want = Shown(picture, pw, ph, gw, gh);
    int mismatches = 0;
    for (size_t i = 0; i < want.size() && i < grab.size(); ++i) mismatches += want[i] != grab[i];
    return mismatches + static_cast<int>(want.size() != grab.size());
}

}  // namespace xvfb
