// The SDL audio device: SDL's callback pulls the music, and the frame being
// heard is worked out from what has been handed over and when, with SDL's
// buffers counted (output_latency.h; SDL reports no latency of its own).
#include <SDL.h>

#include <algorithm>

#include "host/host.h"
#include "host/output_latency.h"

namespace platform {
namespace {

constexpr int DEVICE_FRAMES = 1024;  // the device buffer we ask for

// Two threads meet here. SDL's audio thread runs Callback, which renders, counts frames and
// publishes a position to board_; the caller's thread turns the latest position into the frame
// heard now. Open must have succeeded before Start.
class SdlAudioDevice final : public AudioOutput {
public:
    // Also runs after a failed Open: device_ is then 0, and the subsystem is released only if this
    // object started it.
    ~SdlAudioDevice() override {
        if (device_ != 0) {
            Stop();
            SDL_CloseAudioDevice(device_);
        }
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(const std::string& name, int rate, std::string& error) {
        rate_ = rate;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = std::string("cannot start audio: ") + SDL_GetError();
            return false;
        }
        initialised_ = true;
        SDL_AudioSpec want = {};
        SDL_AudioSpec have = {};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = DEVICE_FRAMES;
        want.callback = Callback;
        want.userdata = this;
        const char* wanted = name.empty() ? nullptr : name.c_str();
        // Allowing no changes makes SDL convert for the hardware, so the callback gets 16-bit
        // stereo at the asked rate. The device opens paused; Start sets it going.
        device_ = SDL_OpenAudioDevice(wanted, 0, &want, &have, 0);
        if (device_ == 0) {
            const std::string what =
                wanted ? std::string("audio output '") + wanted + "'" : std::string("the default audio output");
            error = "cannot open " + what + ": " + SDL_GetError();
            return false;
        }
        buffer_frames_ = have.samples ? have.samples : DEVICE_FRAMES;
        return true;
    }

    int Rate() const override { return rate_; }

    void Start(RenderFunction render) override {
        // The lock keeps the callback out while function, count and position change together, so
        // no frame of an earlier stream is counted in the new one.
        SDL_LockAudioDevice(device_);
        render_ = render;
        handed_frames_ = 0;
        board_.Publish(OutputPosition{});
        SDL_UnlockAudioDevice(device_);
        SDL_PauseAudioDevice(device_, 0);
    }

    void Stop() override {
        SDL_PauseAudioDevice(device_, 1);
        // Taking the lock waits out a callback in progress, so the old render function is not
        // running once this returns.
        SDL_LockAudioDevice(device_);
        render_ = nullptr;
        SDL_UnlockAudioDevice(device_);
    }

    void StatusRead() override {}

    void Pause(bool paused) override {
        if (device_ == 0) return;
        if (paused) {
            SDL_PauseAudioDevice(device_, 1);
            // The callback has stopped: the device stands where it is heard.
            OutputPosition still = board_.Read();
            const int64_t now = SteadyNs();
            const uint64_t heard = HeardFrame(still, now, rate_, 0);
            // The frames handed over but not yet heard, as time: 2205 frames at 44100 Hz give
            // 50,000,000 ns. The subtraction is unsigned, so heard must not exceed written.
            still.latency_ns = static_cast<int64_t>((still.written - heard) * 1'000'000'000ull / static_cast<uint64_t>(rate_));
            still.at_ns = now;
            still.playing = false;
            board_.Publish(still);
        } else {
            // Nothing is published here: the still position stands until the next callback
            // replaces it.
            SDL_PauseAudioDevice(device_, 0);
        }
    }

    uint64_t AudibleFrame() override { return HeardFrame(board_.Read(), SteadyNs(), rate_, 0); }

private:
    static void Callback(void* self, Uint8* stream, int len) {
        auto* device = static_cast<SdlAudioDevice*>(self);
        // SDL gives the length in bytes, four to a stereo frame: 4096 bytes are 1024 frames.
        const int frames = len / static_cast<int>(2 * sizeof(int16_t));
        // With no render function the buffer must still be filled, here with silence, which is not
        // counted as handed over.
        if (!device->render_) {
            std::fill(stream, stream + len, Uint8{0});
            return;
        }
        device->render_(reinterpret_cast<int16_t*>(stream), frames);
        device->handed_frames_ += static_cast<uint64_t>(frames);
        device->board_.Publish(
            SdlPositionAfterCallback(device->handed_frames_, device->buffer_frames_, device->rate_, SteadyNs()));
    }

    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
    int rate_ = 44100;
    int buffer_frames_ = DEVICE_FRAMES;
    RenderFunction render_ = nullptr;           // under the device lock
    uint64_t handed_frames_ = 0;                // under the device lock: frames handed to the device
    PositionBoard board_;                       // where the device stands, for the main thread
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSdlAudioDevice(const std::string& name, int rate, std::string& error) {
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->Open(name, rate, error)) return nullptr;
    return device;
}

// SDL counts subsystem starts, so this leaves an open device running. The list is empty when audio
// cannot start.
std::vector<std::string> SdlAudioDeviceNames() {
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // SDL may return -1 when it cannot list devices; the loop then does nothing.
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name && *name) names.push_back(name);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return names;
}

}  // namespace platform
