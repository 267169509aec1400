// The sound kit on libopenmpt, playing through the audio output chosen at
// KitInit and timed by the clock chosen at KitStartup (see host.h).
//
// Playback. Once KitPlayModule has started, the module belongs to whoever
// renders it: the output (a device's audio thread, or the main thread inside
// KitGetPlayStatus for the silent and the tick renderers) calls
// Render, and nothing else calls the module. Render works in sub-chunks of 64
// frames and publishes each change of order, pattern or row together with the
// sample frame at which it starts, without a lock; KitGetPlayStatus asks the
// output which frame is being heard now and reports the entry that covers it.
#include "soundkit/soundkit.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "base/little_endian.h"
#include "base/options.h"
#include "base/output_file.h"
#include "base/quit.h"
#include "capture/capture.h"
#include "host/host.h"
#include "host/monitor.h"
#include "host/pause.h"
#include "pc/key_buffer.h"
#include "pc/pump.h"
#include "soundkit/backends.h"
#include "soundkit/fast_forward.h"
#include "soundkit/kitsetup.h"

namespace platform {

struct KitModule {
    std::unique_ptr<openmpt::module_ext> player;  // the extension, for muting its samples
    std::vector<uint8_t> bytes;  // the file, for working out times without disturbing the player
    std::ostringstream log;  // libopenmpt's warnings, kept out of the console
};

namespace {

constexpr int SUBCHUNK_FRAMES = 64;   // positions are resolved to this many frames
constexpr uint32_t PLAY_HANDLE = 1;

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

// The positions the renderer publishes for the main thread: one writer, one
// reader and no lock, so that the thread that renders (a device's audio
// thread) never waits for the main thread. Full, it drops what comes (a
// reader that has stalled that long finds its place again from the next).
class PositionRing {
public:
    void Push(const PositionEntry& entry) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == SIZE) return;
        entries_[head % SIZE] = entry;
        head_.store(head + 1, std::memory_order_release);
    }
    // The oldest entry not yet taken, or null.
    const PositionEntry* Front() const {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        return tail == head_.load(std::memory_order_acquire) ? nullptr : &entries_[tail % SIZE];
    }
    void Pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Only while nothing renders.
    void Clear() {
        head_.store(0);
        tail_.store(0);
    }

private:
    static constexpr size_t SIZE = 4096;  // rows: minutes of music ahead of the reader
    std::array<PositionEntry, SIZE> entries_{};
    std::atomic<size_t> head_{0};  // written by the renderer
    std::atomic<size_t> tail_{0};  // written by the reader
};

// --- kit state ---------------------------------------------------------------

struct KitState {
    bool started = false;
    KitSetupChoice choice;
    int last_error = KIT_OK;
    std::array<std::string, 8> error_text;

    // the host services
    std::unique_ptr<FrameClock> clock;
    std::unique_ptr<AudioOutput> output;

    // playback
    KitModule* playing = nullptr;

    // renderer-owned position tracking
    uint64_t rendered_frames = 0;
    uint64_t last_end_frame = 0;  // where the song last reported its end
    PositionEntry current;
    bool have_current = false;

    // published positions
    PositionRing published;
    uint64_t last_audible = 0;                     // main thread: never goes back
    uint32_t status_tick = 0;                      // main thread: the tick the last read saw
    FILE* status_log = nullptr;                    // --status-log
    int status_log_error = 0;                      // errno of its first failed write
    PositionEntry reported;                        // main thread: last reported
    KitSyncCallback sync_callback = nullptr;
    bool duration_pressed = false;                 // --duration has pressed its key

};

KitState* kit = nullptr;

int Fail(int code, const std::string& text) {
    if (kit) {
        kit->last_error = code;
        kit->error_text[code] = text;
    }
    return 0;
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
    kit->published.Push(entry);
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
            // again from the beginning. An end before anything has played
            // since the last one is no loop: a song that starts on a skip
            // mark reports its end at once.
            if (kit->rendered_frames > kit->last_end_frame) ++kit->current.loops;
            kit->last_end_frame = kit->rendered_frames;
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

// The output's pull: the music now playing at the output's rate.
void RenderPlaying(int16_t* out, int frames) {
    Render(*kit->playing->player, out, frames, kit->output->Rate());
}

void StopPlayback() {
    if (!kit) return;
    if (kit->output) kit->output->Stop();
    kit->playing = nullptr;
}

// The status log's lines all reach it, or its end says they did not.
void CloseStatusLog() {
    if (!kit->status_log) return;
    errno = 0;
    const bool flushed = std::fflush(kit->status_log) == 0;
    const bool failed = !flushed || std::ferror(kit->status_log) != 0;
    const int err = kit->status_log_error != 0 ? kit->status_log_error : errno != 0 ? errno : EIO;
    kit->status_log_error = 0;
    const bool closed = std::fclose(kit->status_log) == 0;
    kit->status_log = nullptr;
    if (failed || !closed) {
        std::fprintf(stderr, "afterimage: cannot write the status log %s: %s\n", options.status_log.c_str(),
                     std::strerror(failed ? err : errno));
    }
}

// Shutdown hook: whatever the way out, stop the threads, close the device and
// finish the WAV file.
void KitShutdownHook() {
    if (!kit) return;
    if (kit->clock) kit->clock->Stop();
    StopPlayback();
    kit->output.reset();
    CloseStatusLog();
}

// Mutes every sample (or instrument): the player still plays the patterns,
// effects and all, and keeps the module's time to the sample frame, but has
// nothing to mix. For an output that discards what it renders (no sound),
// where mixing is most of the cost of keeping the music's time. Muting the
// channels instead would not do: the player then skips their effects too, as
// the tracker did with a channel turned off, pattern breaks and tempo
// changes included.
void MuteAllSamples(openmpt::module_ext& player) {
    auto* interactive = static_cast<openmpt::ext::interactive*>(player.get_interface(openmpt::ext::interactive_id));
    if (!interactive) return;
    const int32_t count = player.get_num_instruments() > 0 ? player.get_num_instruments() : player.get_num_samples();
    for (int32_t i = 0; i < count; ++i) interactive->set_instrument_mute_status(i, true);
}

// The first order that plays: skip markers (and orders naming no pattern)
// before it are passed over. 0 when there is none before the end marker.
int32_t FirstPlayedOrder(openmpt::module& player) {
    constexpr int32_t END_MARKER = 0xFFFF;
    const int32_t patterns = player.get_num_patterns();
    for (int32_t order = 0; order < player.get_num_orders(); ++order) {
        const int32_t pattern = player.get_order_pattern(order);
        if (pattern == END_MARKER) break;
        if (pattern >= 0 && pattern < patterns) return order;
    }
    return 0;
}

// --- audible position (main thread) --------------------------------------------

// Moves the reported position to the entry that covers `frame`, calling the
// sync callback for every sync command passed on the way.
void AdvanceReported(uint64_t frame) {
    while (const PositionEntry* next = kit->published.Front()) {
        if (next->frame > frame) break;
        kit->reported = *next;
        kit->published.Pop();
        if (kit->reported.sync_event && kit->sync_callback) {
            kit->sync_callback(kit->reported.sync, kit->reported.order, kit->reported.row);
        }
    }
}

// Reads the whole file, with the system's reason on failure.
// The module through the safe whole-file read: a regular file of at most
// MAX_MODULE_BYTES, opened without blocking.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& data, std::string& reason) {
    DataFile file = ReadDataFile(name, MAX_MODULE_BYTES);
    switch (file.error) {
        case DataFileError::None:
            data = std::move(file.bytes);
            return true;
        case DataFileError::TooLarge:
            reason = std::string(name) + " is larger than 64 MiB, too large for a module";
            return false;
        case DataFileError::NotRegular:
            reason = std::string("cannot read ") + name + ": " +
                     (file.reason == "is a directory" ? std::strerror(EISDIR) : file.reason);
            return false;
        default:
            reason = std::string(file.opened ? "cannot read " : "cannot open ") + name + ": " + file.reason;
            return false;
    }
}

// Checks that an S3M file holds everything its header points at, so a
// truncated copy is refused instead of played with silent holes.
bool CheckS3m(const std::vector<uint8_t>& d, const char* name, std::string& reason) {
    const std::string file = name;
    if (d.size() < 0x60 || std::memcmp(&d[0x2C], "SCRM", 4) != 0) {
        reason = file + " is not an S3M module";
        return false;
    }
    const size_t orders = Le16(d.data() + 0x20), instruments = Le16(d.data() + 0x22),
                 patterns = Le16(d.data() + 0x24);
    const size_t tables = 0x60 + orders + 2 * instruments + 2 * patterns;
    if (tables > d.size()) {
        reason = file + " is truncated: its header lists more than the file holds";
        return false;
    }
    for (size_t i = 0; i < instruments; ++i) {
        const size_t at = static_cast<size_t>(Le16(d.data() + 0x60 + orders + 2 * i)) * 16;
        if (at == 0) continue;
        if (at + 0x50 > d.size()) {
            reason = file + " is truncated: instrument " + std::to_string(i + 1) + " is missing";
            return false;
        }
        if (d[at] != 1) continue;  // not a sample instrument
        const size_t sample = (static_cast<size_t>(d[at + 0x0D]) << 16 | Le16(d.data() + at + 0x0E)) * 16;
        const size_t length = Le32(d.data() + at + 0x10);
        const size_t bytes = length * ((d[at + 0x1F] & 4) ? 2 : 1) * ((d[at + 0x1F] & 2) ? 2 : 1);
        if (length > 0 && (sample > d.size() || bytes > d.size() - sample)) {
            reason = file + " is truncated: the sample of instrument " + std::to_string(i + 1) + " is cut short";
            return false;
        }
    }
    for (size_t p = 0; p < patterns; ++p) {
        const size_t at = static_cast<size_t>(Le16(d.data() + 0x60 + orders + 2 * instruments + 2 * p)) * 16;
        if (at == 0) continue;
        if (at + 2 > d.size() || Le16(d.data() + at) > d.size() - at) {
            reason = file + " is truncated: pattern " + std::to_string(p) + " is cut short";
            return false;
        }
    }
    return true;
}

// --duration: once the clock has run that long, a key press, as if from the
// keyboard (once; the show ends at its next key test).
void PressKeyAtDuration() {
    if (!options.duration_given || kit->duration_pressed || kit->clock->Ticks() < options.duration_ticks) return;
    kit->duration_pressed = true;
    PushKey(KEY_ESCAPE);
}

// In virtual time a show that has heard its whole song without ending will
// never end by itself (the song only repeats), and with standard input at its
// end, no window and no --duration no key can come: the run would spin for
// ever. It is stopped at the read after the one that heard the song wrap, so
// that the final picture, which ends on that read, still ends normally.
void StopIfNothingCanEnd() {
    if (kit->reported.loops == 0 || !kit->clock->MovedByReads() || options.duration_given) return;
    if (!StandardInputEnded() || WindowKeySource() || KeysBuffered() > 0) return;
    std::fprintf(stderr,
                 "afterimage: stopped after one loop of the music: the show does not end by itself and no key can "
                 "come (standard input has ended, there is no window and no --duration)\n");
    Quit(1);
}

// The Pause key stops the clock and the output together.
void PauseKit(bool paused) {
    if (!kit) return;
    if (kit->clock) kit->clock->Pause(paused);
    if (kit->output) kit->output->Pause(paused);
}

}  // namespace

// --- the operations ----------------------------------------------------------------

void KitStartup() {
    if (!kit) kit = new KitState();
    kit->started = true;
    kit->last_error = KIT_OK;
    kit->choice = KitSetupChoice{};
    kit->choice.rate = options.mix_rate;
    kit->clock = ChooseClock();
    SetPauseListener(PauseKit);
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
    if (!RunKitSetup(kit->choice, AudioDeviceNames())) return 0;
    // The screen's WAV file is an output like the command line's: it may be
    // neither a data file nor another output of the run.
    if (kit->choice.output == KitOutput::Wav) {
        if (const std::string clash = LateOutputClash({kit->choice.target, "the WAV file"}); !clash.empty()) {
            std::fprintf(stderr, "afterimage: %s\n", clash.c_str());
            Quit(2);
        }
    }
    return 1;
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
    StopPlayback();
    kit->output.reset();
    std::string error;
    bool file_failed = false;
    kit->output = ChooseAudioOutput(kit->choice, error, file_failed);
    if (!kit->output) return Fail(file_failed ? KIT_ERR_WAV : KIT_ERR_AUDIO, error);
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
        module->player = std::make_unique<openmpt::module_ext>(data, module->log);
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
    module->bytes = std::move(data);
    return module.release();
}

int KitSetTimerCallbacks(uint32_t rate_millihertz, int, KitCallback pre_vr, KitCallback, KitCallback) {
    if (!kit || !kit->started) return Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started");
    if (rate_millihertz != 70000) return Fail(KIT_ERR_STATE, "the timer runs at 70 Hz only");
    if (!kit->clock->Start(pre_vr)) return Fail(KIT_ERR_STATE, "the timer is already running");
    return 1;
}

uint32_t KitPlayModule(KitModule* module, int) {
    if (!kit || !kit->started) return static_cast<uint32_t>(Fail(KIT_ERR_NOT_STARTED, "the sound kit has not been started"));
    if (!module || !module->player) return static_cast<uint32_t>(Fail(KIT_ERR_HANDLE, "no module to play"));
    if (kit->playing) return static_cast<uint32_t>(Fail(KIT_ERR_STATE, "a module is already playing"));
    if (!kit->output) return static_cast<uint32_t>(Fail(KIT_ERR_STATE, "the sound kit has not been initialised"));
    kit->rendered_frames = 0;
    kit->last_end_frame = 0;
    kit->have_current = false;
    kit->current = PositionEntry{};
    kit->reported = PositionEntry{};
    kit->published.Clear();
    kit->last_audible = 0;
    kit->duration_pressed = false;
    kit->status_tick = 0;
    // The first position played is published at frame 0, before any output
    // has rendered a sample, so even the first read reports it.
    module->player->set_position_order_row(FirstPlayedOrder(*module->player), 0);
    if (kit->output->Discards()) MuteAllSamples(*module->player);
    Observe(*module->player);
    NoteMusicOrder(kit->current.order);  // a --start at or before the first order has nothing to skip
    if (!options.status_log.empty() && !kit->status_log) {
        std::string reason;
        kit->status_log = OpenOutputStream(options.status_log, false, reason);
        if (!kit->status_log) {
            std::fprintf(stderr, "afterimage: cannot write the status log %s: %s\n", options.status_log.c_str(),
                         reason.c_str());
        }
    }
    kit->playing = module;
    kit->output->Start(RenderPlaying);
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
    StopIfNothingCanEnd();
    MonitorShowDue();
    kit->status_tick = kit->clock->StatusRead();
    MonitorFrameRead(kit->status_tick);
    kit->output->StatusRead();
    if (const std::string failure = kit->output->Failure(); !failure.empty()) return Fail(KIT_ERR_WAV, failure);
    PressKeyAtDuration();
    const uint64_t audible = std::max(kit->output->AudibleFrame(), kit->last_audible);
    kit->last_audible = audible;
    AdvanceReported(audible);
    NoteMusicOrder(kit->reported.order);
    status->position = kit->reported.order;
    status->pattern = kit->reported.pattern;
    status->row = kit->reported.row;
    status->syncInfo = kit->reported.sync;
    status->loopCount = kit->reported.loops;
    CaptureNotePosition(kit->reported.order, kit->reported.row);
    if (kit->status_log) {
        if (std::fprintf(kit->status_log, "%u %u %u\n", kit->status_tick, status->position, status->row) < 0 &&
            kit->status_log_error == 0) {
            kit->status_log_error = errno;
        }
    }
    return 1;
}

int KitStopModule(uint32_t play_handle) {
    if (!kit || play_handle != PLAY_HANDLE || !kit->playing) return Fail(KIT_ERR_HANDLE, "bad play handle");
    StopPlayback();
    // The last samples reach the WAV file here.
    if (const std::string failure = kit->output->Failure(); !failure.empty()) return Fail(KIT_ERR_WAV, failure);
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
    if (kit->clock) kit->clock->Stop();
    return 1;
}

int KitClose() {
    if (!kit) return 1;
    KitShutdownHook();
    kit->started = false;
    return 1;
}

double KitOrderTime(KitModule* module, uint32_t order) {
    if (!module || module->bytes.empty()) return -1.0;
    try {
        std::ostringstream log;
        openmpt::module probe(module->bytes, log);
        probe.select_subsong(0);
        return probe.set_position_order_row(static_cast<int32_t>(order), 0);
    } catch (const std::exception&) {
        return -1.0;
    }
}

void KitReportedPosition(uint32_t& order, uint32_t& row) {
    order = kit ? kit->reported.order : 0;
    row = kit ? kit->reported.row : 0;
}

uint32_t KitClockTicks() { return kit && kit->clock ? kit->clock->Ticks() : 0; }

uint32_t KitStatusTick() { return kit ? kit->status_tick : 0; }

}  // namespace platform
