// The sound kit on libopenmpt and SDL2 audio.
//
// Playback. Once KitPlayModule has started, the module belongs to whoever
// renders it: the SDL audio callback (a real output), the silent renderer
// thread ("No sound" or a WAV file in real time), or, with the virtual clock,
// the main thread inside KitGetPlayStatus. Nothing else calls the module.
// The renderer works in sub-chunks of 64 frames and publishes each change of
// order, pattern or row together with the sample frame at which it starts;
// KitGetPlayStatus works out which frame is being heard now and reports the
// entry that covers it.
//
// The clock. KitSetTimerCallbacks starts a 70 Hz thread that sleeps to
// absolute deadlines (start + k/70 s, computed from k, so nothing drifts) and
// calls the timer callback. With the virtual clock there is no thread: every
// KitGetPlayStatus advances the music and the clock by exactly one tick, and
// tick k ends at sample frame floor(k * rate / 70).
#include "platform/soundkit.h"

#include <SDL.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/kitsetup.h"
#include "platform/options.h"
#include "platform/quit.h"
#include "platform/wavfile.h"

namespace platform {

struct KitModule {
    std::unique_ptr<openmpt::module> player;
    std::ostringstream log;  // libopenmpt's warnings, kept out of the console
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SUBCHUNK_FRAMES = 64;   // positions are resolved to this many frames
constexpr int DEVICE_FRAMES = 1024;   // SDL device buffer we ask for
constexpr uint32_t PLAY_HANDLE = 1;
constexpr int TICK_RATE = 70;

// One published change of position, starting at sample frame `frame`.
struct PositionEntry {
    uint64_t frame = 0;
    uint32_t order = 0;
    uint32_t pattern = 0;
    uint32_t row = 0;
    int32_t sync = -1;        // last sync value at or before this entry
    bool sync_event = false;  // a sync command starts on this row
    uint32_t loops = 0;
};

// --- kit state ---------------------------------------------------------------

struct KitState {
    bool started = false;
    bool initialised = false;
    KitSetupChoice choice;
    int last_error = KIT_OK;
    std::array<std::string, 8> error_text;

    // output
    SDL_AudioDeviceID device = 0;
    int device_rate = 44100;
    int device_buffer_frames = DEVICE_FRAMES;
    WavFile wav;

    // playback
    KitModule* playing = nullptr;
    bool virtual_clock = false;
    std::thread silent_thread;
    std::atomic<bool> silent_run{false};

    // renderer-owned position tracking
    uint64_t rendered_frames = 0;
    PositionEntry current;
    bool have_current = false;
    std::vector<int16_t> render_buffer;

    // published positions
    std::mutex published_lock;
    std::deque<PositionEntry> published;
    std::atomic<uint64_t> handed_frames{0};        // frames handed to the device
    std::atomic<int64_t> handed_time_ns{0};        // when the last callback ran
    uint64_t last_audible = 0;                     // main thread: never goes back
    PositionEntry reported;                        // main thread: last reported
    KitSyncCallback sync_callback = nullptr;

    // clock
    KitCallback timer_callback = nullptr;
    std::thread timer_thread;
    std::atomic<bool> timer_run{false};
    std::atomic<uint32_t> clock_ticks{0};
    uint64_t virtual_ticks = 0;
};

KitState* kit = nullptr;

int Fail(int code, const std::string& text) {
    if (kit) {
        kit->last_error = code;
        kit->error_text[code] = text;
    }
    return 0;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// --- rendering (only ever on the thread that owns the module) -----------------

// The row at which the module stands now, with a sync command if that row
// carries one (Zxx in any channel).
void Observe(openmpt::module& player) {
    PositionEntry entry;
    entry.frame = kit->rendered_frames;
    entry.order = static_cast<uint32_t>(player.get_current_order());
    entry.pattern = static_cast<uint32_t>(player.get_current_pattern());
    entry.row = static_cast<uint32_t>(player.get_current_row());
    entry.loops = kit->current.loops;
    entry.sync = kit->current.sync;
    if (kit->have_current && entry.order == kit->current.order && entry.pattern == kit->current.pattern &&
        entry.row == kit->current.row) {
        return;
    }
    const int channels = player.get_num_channels();
    for (int ch = 0; ch < channels; ++ch) {
        std::string effect = player.format_pattern_row_channel_command(
            static_cast<int32_t>(entry.pattern), static_cast<int32_t>(entry.row), ch, openmpt::module::command_effect);
        if (effect == "Z") {
            entry.sync = player.get_pattern_row_channel_command(static_cast<int32_t>(entry.pattern),
                                                                static_cast<int32_t>(entry.row), ch,
                                                                openmpt::module::command_parameter);
            entry.sync_event = true;
        }
    }
    kit->current = entry;
    kit->have_current = true;
    std::lock_guard<std::mutex> guard(kit->published_lock);
    kit->published.push_back(entry);
    // The reader prunes what it has passed; this bounds a reader that stalls.
    if (kit->published.size() > 65536) kit->published.pop_front();
}

// Renders `frames` stereo frames of 16-bit samples into out, following the
// module through its end: the song wraps to its start and loopCount counts it.
void Render(openmpt::module& player, int16_t* out, int frames, int rate) {
    while (frames > 0) {
        Observe(player);
        const int chunk = std::min(frames, SUBCHUNK_FRAMES);
        size_t got = player.read_interleaved_stereo(rate, static_cast<size_t>(chunk), out);
        if (got == 0) {
            // End of the song: with play.at_end=continue the next read starts
            // again from the beginning.
            ++kit->current.loops;
            kit->have_current = false;
            got = player.read_interleaved_stereo(rate, static_cast<size_t>(chunk), out);
            if (got == 0) {  // a song with nothing to play: silence
                std::memset(out, 0, static_cast<size_t>(chunk) * 2 * sizeof(int16_t));
                got = static_cast<size_t>(chunk);
            }
        }
        kit->rendered_frames += got;
        out += got * 2;
        frames -= static_cast<int>(got);
    }
    // The row now holding the last rendered frame.
    Observe(player);
}

void AudioCallback(void*, Uint8* stream, int len) {
    const int frames = len / static_cast<int>(2 * sizeof(int16_t));
    if (!kit || !kit->playing) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    Render(*kit->playing->player, reinterpret_cast<int16_t*>(stream), frames, kit->device_rate);
    kit->handed_frames.store(kit->rendered_frames, std::memory_order_release);
    kit->handed_time_ns.store(NowNs(), std::memory_order_release);
}

// "No sound" and WAV output in real time: render as time passes, a few
// milliseconds ahead, as a device would.
void SilentRendererMain() {
    const int rate = kit->device_rate;
    const auto start = Clock::now();
    std::vector<int16_t> buffer(static_cast<size_t>(SUBCHUNK_FRAMES) * 4 * 2);
    while (kit->silent_run.load(std::memory_order_acquire)) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(rate) / 1000000000ull;
        while (kit->rendered_frames < due) {
            const int frames = static_cast<int>(std::min<uint64_t>(due - kit->rendered_frames, SUBCHUNK_FRAMES * 4));
            Render(*kit->playing->player, buffer.data(), frames, rate);
            if (kit->wav.IsOpen()) kit->wav.Append(buffer.data(), static_cast<size_t>(frames));
        }
        kit->handed_frames.store(kit->rendered_frames, std::memory_order_release);
        kit->handed_time_ns.store(NowNs(), std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// --- the clock -------------------------------------------------------------------

void TimerMain() {
    const auto start = Clock::now();
    for (uint64_t k = 1; kit->timer_run.load(std::memory_order_acquire); ++k) {
        // Absolute deadline of tick k: no sleep error accumulates.
        const auto deadline = start + std::chrono::nanoseconds(k * 1000000000ull / TICK_RATE);
        std::this_thread::sleep_until(deadline);
        if (!kit->timer_run.load(std::memory_order_acquire)) break;
        kit->clock_ticks.fetch_add(1, std::memory_order_relaxed);
        if (kit->timer_callback) kit->timer_callback();
    }
}

void StopTimer() {
    if (!kit) return;
    kit->timer_run.store(false, std::memory_order_release);
    if (kit->timer_thread.joinable()) kit->timer_thread.join();
}

void StopPlayback() {
    if (!kit) return;
    if (kit->device != 0) SDL_PauseAudioDevice(kit->device, 1);
    kit->silent_run.store(false, std::memory_order_release);
    if (kit->silent_thread.joinable()) kit->silent_thread.join();
    if (kit->device != 0) {
        SDL_LockAudioDevice(kit->device);
        kit->playing = nullptr;
        SDL_UnlockAudioDevice(kit->device);
    } else {
        kit->playing = nullptr;
    }
}

void CloseOutput() {
    if (!kit) return;
    if (kit->device != 0) {
        SDL_CloseAudioDevice(kit->device);
        kit->device = 0;
    }
    if (kit->initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        kit->initialised = false;
    }
    kit->wav.Close();
}

// Shutdown hook: whatever the way out, stop the threads, close the device and
// finish the WAV file.
void KitShutdownHook() {
    StopTimer();
    StopPlayback();
    CloseOutput();
}

// --- audible position (main thread) --------------------------------------------

uint64_t AudibleFrame() {
    const uint64_t handed = kit->handed_frames.load(std::memory_order_acquire);
    if (kit->device == 0) return handed;  // silent renderer: rendered is heard
    const int64_t since = NowNs() - kit->handed_time_ns.load(std::memory_order_acquire);
    const uint64_t buffer = static_cast<uint64_t>(kit->device_buffer_frames);
    uint64_t played = since > 0 ? static_cast<uint64_t>(since) * static_cast<uint64_t>(kit->device_rate) / 1000000000ull : 0;
    played = std::min(played, buffer);
    // The device holds about one buffer that has been handed over but not
    // yet heard; time since the last callback has drained some of it.
    const uint64_t reached = handed + played;
    return reached > buffer ? std::min(reached - buffer, handed) : 0;
}

// Moves the reported position to the entry that covers `frame`, calling the
// sync callback for every sync command passed on the way.
void AdvanceReported(uint64_t frame) {
    std::lock_guard<std::mutex> guard(kit->published_lock);
    while (!kit->published.empty() && kit->published.front().frame <= frame) {
        kit->reported = kit->published.front();
        kit->published.pop_front();
        if (kit->reported.sync_event && kit->sync_callback) {
            kit->sync_callback(kit->reported.sync, kit->reported.order, kit->reported.row);
        }
    }
}

void RenderVirtualTick() {
    ++kit->virtual_ticks;
    const uint64_t end = kit->virtual_ticks * static_cast<uint64_t>(kit->device_rate) / TICK_RATE;
    const int frames = static_cast<int>(end - kit->rendered_frames);
    kit->render_buffer.resize(static_cast<size_t>(frames) * 2);
    if (frames > 0) {
        Render(*kit->playing->player, kit->render_buffer.data(), frames, kit->device_rate);
        if (kit->wav.IsOpen()) kit->wav.Append(kit->render_buffer.data(), static_cast<size_t>(frames));
    }
    kit->handed_frames.store(kit->rendered_frames);
    // The row heard at the end of the tick: the one holding its last frame,
    // which Render observed last.
    AdvanceReported(kit->rendered_frames);
    kit->clock_ticks.fetch_add(1, std::memory_order_relaxed);
    if (kit->timer_callback) kit->timer_callback();
}

// Reads the whole file, with the system's reason on failure.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& data, std::string& reason) {
    FILE* file = std::fopen(name, "rb");
    if (!file) {
        reason = std::string("cannot open ") + name + ": " + std::strerror(errno);
        return false;
    }
    uint8_t block[65536];
    for (;;) {
        size_t got = std::fread(block, 1, sizeof block, file);
        data.insert(data.end(), block, block + got);
        if (got < sizeof block) break;
        if (data.size() > (64u << 20)) {
            std::fclose(file);
            reason = std::string(name) + " is larger than 64 MiB, too large for a module";
            return false;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int err = errno;
    std::fclose(file);
    if (failed) {
        reason = std::string("cannot read ") + name + ": " + std::strerror(err);
        return false;
    }
    return true;
}

uint16_t Le16(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16) | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Checks that an S3M file holds everything its header points at, so a
// truncated copy is refused instead of played with silent holes.
bool CheckS3m(const std::vector<uint8_t>& d, const char* name, std::string& reason) {
    const std::string file = name;
    if (d.size() < 0x60 || std::memcmp(&d[0x2C], "SCRM", 4) != 0) {
        reason = file + " is not an S3M module";
        return false;
    }
    const size_t orders = Le16(d, 0x20), instruments = Le16(d, 0x22), patterns = Le16(d, 0x24);
    const size_t tables = 0x60 + orders + 2 * instruments + 2 * patterns;
    if (tables > d.size()) {
        reason = file + " is truncated: its header lists more than the file holds";
        return false;
    }
    for (size_t i = 0; i < instruments; ++i) {
        const size_t at = static_cast<size_t>(Le16(d, 0x60 + orders + 2 * i)) * 16;
        if (at == 0) continue;
        if (at + 0x50 > d.size()) {
            reason = file + " is truncated: instrument " + std::to_string(i + 1) + " is missing";
            return false;
        }
        if (d[at] != 1) continue;  // not a sample instrument
        const size_t sample = (static_cast<size_t>(d[at + 0x0D]) << 16 | Le16(d, at + 0x0E)) * 16;
        const size_t length = Le32(d, at + 0x10);
        const size_t bytes = length * ((d[at + 0x1F] & 4) ? 2 : 1) * ((d[at + 0x1F] & 2) ? 2 : 1);
        if (length > 0 && (sample > d.size() || bytes > d.size() - sample)) {
            reason = file + " is truncated: the sample of instrument " + std::to_string(i + 1) + " is cut short";
            return false;
        }
    }
    for (size_t p = 0; p < patterns; ++p) {
        const size_t at = static_cast<size_t>(Le16(d, 0x60 + orders + 2 * instruments + 2 * p)) * 16;
        if (at == 0) continue;
        if (at + 2 > d.size() || Le16(d, at) > d.size() - at) {
            reason = file + " is truncated: pattern " + std::to_string(p) + " is cut short";
            return false;
        }
    }
    return true;
}

}  // namespace

// --- the operations ----------------------------------------------------------------

void KitStartup() {
    if (!kit) kit = new KitState();
    kit->started = true;
    kit->last_error = KIT_OK;
    kit->choice = KitSetupChoice{};
    kit->choice.rate = options.mix_rate;
    AtQuit(KitShutdownHook);
}

int KitConfig() {
    if (!kit || !kit->started) return Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started");
    kit->choice.rate = options.mix_rate;
    switch (options.sound) {
        case SoundChoice::Default: kit->choice.output = KitOutput::Default; return 1;
        case SoundChoice::None: kit->choice.output = KitOutput::None; return 1;
        case SoundChoice::Wav:
            kit->choice.output = KitOutput::Wav;
            kit->choice.target = options.sound_target;
            return 1;
        case SoundChoice::Device:
            kit->choice.output = KitOutput::Device;
            kit->choice.target = options.sound_target;
            return 1;
        case SoundChoice::Ask: break;
    }
    return RunKitSetup(kit->choice) ? 1 : 0;
}

int KitLastError() { return kit ? kit->last_error : KIT_ERR_NOT_STARTED; }

const char* KitErrorText(int code) {
    if (code < 0 || code >= static_cast<int>(std::tuple_size_v<decltype(KitState::error_text)>)) return "unknown error";
    if (!kit || kit->error_text[code].empty()) {
        static constexpr std::array<const char*, 8> GENERIC = {
            "no error", "the sound kit has not been started", "the audio output could not be opened",
            "the module could not be read", "not a module", "bad handle", "call out of order",
            "the WAV file could not be written"};
        return GENERIC[code];
    }
    return kit->error_text[code].c_str();
}

uint32_t KitRefreshRate() { return 70000; }

int KitInit() {
    if (!kit || !kit->started) return Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started");
    kit->virtual_clock = options.clock == ClockKind::Virtual;
    kit->device_rate = kit->choice.rate;
    const KitOutput output = kit->choice.output;

    if (output == KitOutput::Wav && !kit->wav.Open(kit->choice.target, kit->device_rate)) {
        return Fail(KIT_ERR_WAV, "cannot write " + kit->choice.target + ": " + std::strerror(errno));
    }
    // With the virtual clock nothing is played live: no device is opened.
    if (kit->virtual_clock || output == KitOutput::None || output == KitOutput::Wav) return 1;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return Fail(KIT_ERR_AUDIO, std::string("cannot start audio: ") + SDL_GetError());
    }
    kit->initialised = true;
    SDL_AudioSpec want = {};
    SDL_AudioSpec have = {};
    want.freq = kit->device_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_FRAMES;
    want.callback = AudioCallback;
    const char* name = output == KitOutput::Device ? kit->choice.target.c_str() : nullptr;
    kit->device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (kit->device == 0) {
        std::string what = name ? std::string("audio output '") + name + "'" : std::string("the default audio output");
        return Fail(KIT_ERR_AUDIO, "cannot open " + what + ": " + SDL_GetError());
    }
    kit->device_buffer_frames = have.samples ? have.samples : DEVICE_FRAMES;
    return 1;
}

KitModule* KitLoadModule(const char* file_name) {
    if (!kit || !kit->started) {
        Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started");
        return nullptr;
    }
    std::vector<uint8_t> data;
    std::string reason;
    if (!ReadWholeFile(file_name, data, reason)) {
        Fail(KIT_ERR_FILE, reason);
        return nullptr;
    }
    if (data.empty()) {
        Fail(KIT_ERR_MODULE, std::string(file_name) + " is empty");
        return nullptr;
    }
    if (!CheckS3m(data, file_name, reason)) {
        Fail(KIT_ERR_MODULE, reason);
        return nullptr;
    }
    auto module = std::make_unique<KitModule>();
    try {
        module->player = std::make_unique<openmpt::module>(data, module->log);
        module->player->select_subsong(0);
        module->player->set_repeat_count(0);
        module->player->ctl_set_text("play.at_end", "continue");
        module->player->ctl_set_integer("dither", 0);
        module->player->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    } catch (const std::exception&) {
        Fail(KIT_ERR_MODULE, std::string(file_name) + " is not a module the player can read");
        return nullptr;
    }
    if (module->player->get_num_orders() <= 0) {
        Fail(KIT_ERR_MODULE, std::string(file_name) + " has an empty order list");
        return nullptr;
    }
    return module.release();
}

int KitSetTimerCallbacks(uint32_t rate_millihertz, int, KitCallback pre_vr, KitCallback, KitCallback) {
    if (!kit || !kit->started) return Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started");
    if (rate_millihertz != 70000) return Fail(KIT_ERR_STATE, "the timer runs at 70 Hz only");
    if (kit->timer_thread.joinable()) return Fail(KIT_ERR_STATE, "the timer is already running");
    kit->timer_callback = pre_vr;
    kit->clock_ticks.store(0);
    if (!kit->virtual_clock) {
        kit->timer_run.store(true);
        kit->timer_thread = std::thread(TimerMain);
    }
    return 1;
}

uint32_t KitPlayModule(KitModule* module, int) {
    if (!kit || !kit->started) return static_cast<uint32_t>(Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started"));
    if (!module || !module->player) return static_cast<uint32_t>(Fail(KIT_ERR_HANDLE, "no module to play"));
    if (kit->playing) return static_cast<uint32_t>(Fail(KIT_ERR_STATE, "a module is already playing"));
    kit->rendered_frames = 0;
    kit->have_current = false;
    kit->current = PositionEntry{};
    kit->reported = PositionEntry{};
    kit->published.clear();
    kit->handed_frames.store(0);
    kit->handed_time_ns.store(NowNs());
    kit->last_audible = 0;
    kit->virtual_ticks = 0;
    module->player->set_position_order_row(0, 0);
    kit->playing = module;
    // The first position is known before anything is heard.
    if (kit->device != 0) {
        SDL_PauseAudioDevice(kit->device, 0);
    } else if (!kit->virtual_clock) {
        kit->silent_run.store(true);
        kit->silent_thread = std::thread(SilentRendererMain);
    }
    return PLAY_HANDLE;
}

int KitSetSyncCallback(uint32_t play_handle, KitSyncCallback callback) {
    if (!kit || play_handle != PLAY_HANDLE) return Fail(KIT_ERR_HANDLE, "bad play handle");
    kit->sync_callback = callback;
    return 1;
}

int KitGetPlayStatus(uint32_t play_handle, PlayStatus* status) {
    if (!kit || play_handle != PLAY_HANDLE || !kit->playing || !status) return Fail(KIT_ERR_HANDLE, "bad play handle");
    ServicePlatform();
    if (kit->virtual_clock) {
        RenderVirtualTick();
    } else {
        uint64_t audible = AudibleFrame();
        audible = std::max(audible, kit->last_audible);
        kit->last_audible = audible;
        AdvanceReported(audible);
    }
    status->position = kit->reported.order;
    status->pattern = kit->reported.pattern;
    status->row = kit->reported.row;
    status->syncInfo = kit->reported.sync;
    status->loopCount = kit->reported.loops;
    return 1;
}

int KitStopModule(uint32_t play_handle) {
    if (!kit || play_handle != PLAY_HANDLE || !kit->playing) return Fail(KIT_ERR_HANDLE, "bad play handle");
    StopPlayback();
    return 1;
}

int KitFreeModule(KitModule* module) {
    if (!kit || !module) return Fail(KIT_ERR_HANDLE, "bad module handle");
    if (kit->playing == module) return Fail(KIT_ERR_STATE, "the module is still playing");
    delete module;
    return 1;
}

int KitRemoveTimerCallbacks() {
    if (!kit) return Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started");
    StopTimer();
    kit->timer_callback = nullptr;
    return 1;
}

int KitClose() {
    if (!kit) return 1;
    KitShutdownHook();
    kit->started = false;
    return 1;
}

uint32_t KitClockTicks() { return kit ? kit->clock_ticks.load(std::memory_order_relaxed) : 0; }

}  // namespace platform
