// The Web Audio output, driven by the play-status reads (the main thread is
// the only one there is). Each read tops up what is queued on the page's
// audio context to LEAD_SECONDS ahead, in chunks of CHUNK_FRAMES, each
// started at the context time where the previous one ends. The frame heard
// now is found from the context's output time (its latency counted) in the
// chunk that covers it. While the browser keeps the context suspended (no
// gesture yet) the music goes on silently in real time, as "No sound" does,
// and is queued from the first read after the context runs. ("No sound" and
// WAV files in real time use the native silent renderer: it has no thread.)
#include <algorithm>
#include <deque>
#include <vector>

#include "host/web/js_imports.h"
#include "host/web/web_host.h"

namespace platform {
namespace {

constexpr int CHUNK_FRAMES = 2048;
// Far enough ahead that a page starved by a busy machine (a CPU hog on every
// core) does not run dry; the position heard still counts all of it.
constexpr double LEAD_SECONDS = 2.0;
constexpr double START_MARGIN_SECONDS = 0.03;
constexpr int SILENT_CHUNK_FRAMES = 256;

// Renders from frame `rendered` up to frame `due` with `render`, unheard.
void RenderUpTo(RenderFunction render, uint64_t& rendered, uint64_t due, std::vector<int16_t>& buffer) {
    buffer.resize(static_cast<size_t>(SILENT_CHUNK_FRAMES) * 2);
    while (render && rendered < due) {
        const int frames = static_cast<int>(std::min<uint64_t>(due - rendered, SILENT_CHUNK_FRAMES));
        render(buffer.data(), frames);
        rendered += static_cast<uint64_t>(frames);
    }
}

uint64_t FramesSince(int64_t start_ns, int rate) {
    const int64_t elapsed = WebShowNs() - start_ns;
    return elapsed > 0 ? static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(rate) / 1'000'000'000ull : 0;
}

class WebAudioOutput final : public AudioOutput {
public:
    explicit WebAudioOutput(int rate) : rate_(rate) {}
    ~WebAudioOutput() override {
        Stop();
        ai_audio_close();
    }

    int Rate() const override { return rate_; }

    void Start(RenderFunction render) override {
        render_ = render;
        rendered_ = 0;
        chunks_.clear();
        playing_ = false;
        silent_start_ns_ = WebShowNs();
        silent_base_ = 0;
    }

    void Stop() override {
        if (render_) ai_audio_close();
        render_ = nullptr;
    }

    void StatusRead() override {
        if (!render_) return;
        if (!ai_audio_running()) {
            if (playing_) {
                // The browser stopped the context: go on silently from here.
                playing_ = false;
                chunks_.clear();
                silent_start_ns_ = WebShowNs();
                silent_base_ = rendered_;
            }
            RenderUpTo(render_, rendered_, silent_base_ + FramesSince(silent_start_ns_, rate_), buffer_);
            return;
        }
        const double now = ai_audio_time();
        if (playing_ && next_time_ < now) ai_audio_ran_dry(now - next_time_);
        if (!playing_ || next_time_ < now) {
            // Just started, or fell behind: queue again from a little ahead.
            playing_ = true;
            next_time_ = now + START_MARGIN_SECONDS;
        }
        buffer_.resize(static_cast<size_t>(CHUNK_FRAMES) * 2);
        while (next_time_ - now < LEAD_SECONDS) {
            render_(buffer_.data(), CHUNK_FRAMES);
            const double start = ai_audio_queue(buffer_.data(), CHUNK_FRAMES, rate_, next_time_);
            chunks_.push_back({start, rendered_});
            rendered_ += CHUNK_FRAMES;
            next_time_ = start + static_cast<double>(CHUNK_FRAMES) / rate_;
        }
    }

    uint64_t AudibleFrame() override {
        if (!playing_ || chunks_.empty()) return rendered_;
        const double heard = ai_audio_heard_time();
        while (chunks_.size() > 1 && chunks_[1].start <= heard) chunks_.pop_front();
        const Chunk& chunk = chunks_.front();
        if (heard <= chunk.start) return chunk.frame;
        const double into = (heard - chunk.start) * rate_;
        return chunk.frame + static_cast<uint64_t>(std::min(into, static_cast<double>(CHUNK_FRAMES)));
    }

private:
    struct Chunk {
        double start;    // context time at which it is heard
        uint64_t frame;  // its first sample frame
    };

    int rate_;
    RenderFunction render_ = nullptr;
    uint64_t rendered_ = 0;
    std::deque<Chunk> chunks_;
    bool playing_ = false;
    double next_time_ = 0;
    int64_t silent_start_ns_ = 0;
    uint64_t silent_base_ = 0;
    std::vector<int16_t> buffer_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeWebAudioOutput(int rate, std::string& error) {
    if (!ai_audio_open(rate)) {
        error = WebInBrowser() ? "cannot open the default audio output: this browser has no Web Audio"
                               : "cannot open the default audio output: node has none (use --sound=none or --sound=wav:FILE)";
        return nullptr;
    }
    return std::make_unique<WebAudioOutput>(rate);
}

}  // namespace platform
