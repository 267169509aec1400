// The monitor in a browser: the card's picture, decoded as for a screenshot,
// drawn on the page's canvas about 70 times a second (the page scales the
// canvas to a 4:3 screen). The page's key events are the keyboard: they go
// to the key buffer whether the screen shows text or a picture, as the page
// is terminal and window at once.
#include <vector>

#include "platform/key_buffer.h"
#include "platform/monitor.h"
#include "platform/web/js_imports.h"
#include "platform/web/web_host.h"

namespace platform {
namespace {

constexpr int64_t REFRESH_NS = 1'000'000'000 / 70;
// Paced, a frame is at least a tick long, and the pumps within one frame
// come much closer together than half a tick.
constexpr int64_t PACED_REFRESH_NS = REFRESH_NS / 2;

class CanvasMonitor final : public MonitorOutput {
public:
    explicit CanvasMonitor(bool paced) : refresh_ns_(paced ? PACED_REFRESH_NS : REFRESH_NS) {
        SetWindowKeySource(true);
    }
    ~CanvasMonitor() override { SetWindowKeySource(false); }

    void Pump(bool graphics) override {
        for (int key; KeysBuffered() < 32 && (key = ai_key_take()) >= 0;) PushKey(key);
        if (!graphics) {
            if (shown_) ai_canvas_text();
            shown_ = false;
            return;
        }
        const int64_t now = WebNowNs();
        if (shown_ && !refresh_now_ && now - last_refresh_ns_ < refresh_ns_) return;
        shown_ = true;
        refresh_now_ = false;
        last_refresh_ns_ = now;
        int width = 0, height = 0;
        if (DecodeScreen(pixels_, width, height)) ai_canvas_present(pixels_.data(), width, height);
    }

    void BeforeModeChange() override { refresh_now_ = true; }

    bool Shown() const override { return shown_; }

private:
    const int64_t refresh_ns_;
    bool shown_ = false;
    bool refresh_now_ = false;
    int64_t last_refresh_ns_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace

std::unique_ptr<MonitorOutput> MakeCanvasMonitor(bool paced) { return std::make_unique<CanvasMonitor>(paced); }

}  // namespace platform
