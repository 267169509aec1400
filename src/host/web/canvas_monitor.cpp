// The monitor in a browser: the card's picture, decoded as for a screenshot,
// drawn on the page's canvas about 70 times a second (the page scales the
// canvas to a 4:3 screen). The page's key events are the keyboard: they go
// to the key buffer whether the screen shows text or a picture, as the page
// is terminal and window at once.
#include <vector>

#include "host/monitor.h"
#include "host/web/js_imports.h"
#include "host/web/web_host.h"
#include "pc/key_buffer.h"

namespace platform {
namespace {

constexpr int64_t REFRESH_NS = 1'000'000'000 / 70;

class CanvasMonitor final : public MonitorOutput {
public:
    explicit CanvasMonitor(bool paced) : paced_(paced) { SetWindowKeySource(true); }
    ~CanvasMonitor() override { SetWindowKeySource(false); }

    void Pump(bool graphics) override {
        for (int key; KeysBuffered() < 32 && (key = ai_key_take()) >= 0;) PushKey(key);
        if (!graphics) {
            if (shown_) ai_canvas_text();
            shown_ = false;
            return;
        }
        // Paced, each frame is drawn once, at the pump of the play-status
        // read that follows it; unpaced, the picture is drawn 70 times a
        // second.
        const int64_t now = WebNowNs();
        const uint64_t frames = MonitorFramesRead();
        const bool due = paced_ ? frames != drawn_frames_ : now - last_refresh_ns_ >= REFRESH_NS;
        if (shown_ && !refresh_now_ && !due) return;
        shown_ = true;
        refresh_now_ = false;
        last_refresh_ns_ = now;
        drawn_frames_ = frames;
        int width = 0, height = 0;
        if (DecodeScreen(pixels_, width, height)) ai_canvas_present(pixels_.data(), width, height, MonitorFrameTick());
    }

    void BeforeModeChange() override { refresh_now_ = true; }

    bool Shown() const override { return shown_; }

private:
    const bool paced_;
    bool shown_ = false;
    uint64_t drawn_frames_ = 0;
    bool refresh_now_ = false;
    int64_t last_refresh_ns_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace

std::unique_ptr<MonitorOutput> MakeCanvasMonitor(bool paced) { return std::make_unique<CanvasMonitor>(paced); }

}  // namespace platform
