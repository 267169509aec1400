// The audio output on a PulseAudio server (PipeWire's speaks the same
// protocol): the stream's write callback pulls the music on libpulse's own
// thread and, after every write and every timing report, publishes where
// the stream stands by the server's own figures (what it has read of the
// stream, the sink's latency, whether it plays), so the frame being heard is
// known exactly (output_latency.h). The figures are taken as reported, not
// through libpulse's interpolation, which runs on before a stream has
// started. libpulse is kept inside this file.
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

#include "host/host.h"
#include "host/output_latency.h"

namespace platform {
namespace {

constexpr int64_t TARGET_LATENCY_MS = 400;  // what the stream asks the server to keep queued: the
                                           // server itself may not ask for more for 100-130 ms at
                                           // a time, idle or busy; this rides out three times that
constexpr int64_t REQUEST_MS = 20;          // the server asks for more this often
constexpr int64_t TIMING_EVERY_NS = 100'000'000;  // how often a report is asked for
constexpr int FRAME_BYTES = 2 * static_cast<int>(sizeof(int16_t));

// The thread that renders the music is asked to run before ordinary work,
// as SDL asks for its audio thread: the lowest real-time priority where the
// system allows it (root, or a real-time limit as audio groups have), else
// a higher nice value, else nothing. It runs a fraction of a millisecond
// every few, so a machine busy on every core still hears no gap.
void RaiseThisThread() {
    sched_param param = {};
    param.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
    setpriority(PRIO_PROCESS, 0, -11);  // this thread only, on Linux; ignored when refused
}

class PulseAudioDevice final : public AudioOutput {
public:
    ~PulseAudioDevice() override {
        if (!loop_) return;
        Stop();
        pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }

    // Connects to the server; the stream is made at Start.
    bool Open(const std::string& sink, int rate, std::string& error) {
        rate_ = rate;
        sink_ = sink;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return Failed(error, "cannot start the sound server's client");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Afterimage");
        if (!context_) return Failed(error, "cannot start the sound server's client");
        pa_context_set_state_callback(context_, ContextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return Failed(error, std::string("no sound server: ") + pa_strerror(pa_context_errno(context_)));
        }
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return Failed(error, "cannot start the sound server's client");
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                const std::string why = pa_strerror(pa_context_errno(context_));
                pa_threaded_mainloop_unlock(loop_);
                return Failed(error, "no sound server: " + why);
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
        return true;
    }

    int Rate() const override { return rate_; }

    void Start(RenderFunction render) override {
        Stop();
        pa_threaded_mainloop_lock(loop_);
        render_ = render;
        written_ = 0;
        asked_ns_ = 0;
        OutputPosition none;
        none.playing = false;
        board_.Publish(none);
        pa_sample_spec sample_format = {};
        sample_format.format = PA_SAMPLE_S16NE;
        sample_format.rate = static_cast<uint32_t>(rate_);
        sample_format.channels = 2;
        stream_ = pa_stream_new(context_, "Afterimage", &sample_format, nullptr);
        if (stream_) {
            pa_buffer_attr attr = {};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(TARGET_LATENCY_MS * 1000, &sample_format));
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(REQUEST_MS * 1000, &sample_format));
            attr.fragsize = static_cast<uint32_t>(-1);
            pa_stream_set_write_callback(stream_, Write, this);
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr, flags, nullptr,
                                           nullptr) < 0) {
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    void Stop() override {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        render_ = nullptr;
        if (stream_) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    void StatusRead() override {}

    // Corked, the stream stands still (the server's reports say it is not
    // playing) and goes on from the same sample.
    void Pause(bool paused) override {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            if (pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, Corked, this)) pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    uint64_t AudibleFrame() override { return HeardFrame(board_.Read(), SteadyNs(), rate_, 0); }

private:
    static bool Failed(std::string& error, const std::string& why) {
        error = why;
        return false;
    }

    static void ContextState(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioDevice*>(self)->loop_, 0);
    }

    // On libpulse's thread, with its lock held: the server wants `bytes`.
    static void Write(pa_stream* stream, size_t bytes, void* self) {
        auto* device = static_cast<PulseAudioDevice*>(self);
        if (!device->raised_) {
            device->raised_ = true;
            RaiseThisThread();
        }
        while (bytes >= static_cast<size_t>(FRAME_BYTES) && device->render_) {
            void* data = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
            size = std::min(size, bytes);  // the buffer may be larger than asked for
            size -= size % FRAME_BYTES;
            if (size == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            const int frames = static_cast<int>(size / FRAME_BYTES);
            device->render_(static_cast<int16_t*>(data), frames);
            if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            device->written_ += static_cast<uint64_t>(frames);
            bytes -= size;
        }
        device->Publish(stream);
        // The server's report comes by itself ever more rarely (up to 1.5 s
        // apart); between reports the position moves on with our clock.
        const int64_t now = SteadyNs();
        if (now - device->asked_ns_ >= TIMING_EVERY_NS) {
            device->asked_ns_ = now;
            pa_operation* op = pa_stream_update_timing_info(stream, Timing, device);
            if (op) pa_operation_unref(op);
        }
    }

    static void Corked(pa_stream* stream, int, void* self) {
        // A fresh report: the stream's standing still, or playing again.
        if (pa_operation* op = pa_stream_update_timing_info(stream, Timing, self)) pa_operation_unref(op);
    }

    static void Timing(pa_stream* stream, int success, void* self) {
        if (success) static_cast<PulseAudioDevice*>(self)->Publish(stream);
    }

    // Where the stream stands by the server's latest report.
    void Publish(pa_stream* stream) {
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        if (!info || info->read_index_corrupt || info->read_index < 0) return;
        // The report's moment on the steady clock: it carries the system's
        // wall-clock time.
        timeval wall;
        pa_gettimeofday(&wall);
        const int64_t age_ns = static_cast<int64_t>(pa_timeval_diff(&wall, &info->timestamp)) * 1000 *
                               (pa_timeval_cmp(&wall, &info->timestamp) >= 0 ? 1 : -1);
        const uint64_t read_frames = static_cast<uint64_t>(info->read_index) / FRAME_BYTES;
        board_.Publish(PulsePosition(written_, read_frames, static_cast<int64_t>(info->sink_usec),
                                     static_cast<int64_t>(info->transport_usec), info->playing != 0,
                                     SteadyNs() - age_ns, rate_));
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string sink_;
    int rate_ = 44100;
    RenderFunction render_ = nullptr;  // under the loop's lock
    uint64_t written_ = 0;             // under the loop's lock: frames written to the stream
    PositionBoard board_;              // where the stream stands, for the main thread
    int64_t asked_ns_ = 0;             // under the loop's lock: when a report was last asked for
    bool raised_ = false;              // libpulse's thread has asked for its priority
};

}  // namespace

std::unique_ptr<AudioOutput> MakePulseAudioDevice(const std::string& sink, int rate, std::string& error) {
    auto device = std::make_unique<PulseAudioDevice>();
    if (!device->Open(sink, rate, error)) return nullptr;
    return device;
}

}  // namespace platform
