// The show as a viewer at a Linux desktop sees and hears it: the built
// program in a window on a private X server (Xvfb, 1024x768, so the default
// window is 960x720) playing through a private PulseAudio server's null
// sink, whose monitor this benchmark records. Both ends are timed on the
// system's steady clock: the window's presents by the program itself
// (--present-log: when the picture was handed to the X server), the sound by
// the sink's own clock (the monitor's timing reports: a sample is heard the
// sink's latency after the monitor has it).
//
// For every row change of the music the benchmark finds the first frame that
// showed the new row (--status-log) and when it appeared, and when the row's
// first sample was heard: the recording is matched sample for sample against
// the music rendered here with the same player settings, which gives every
// row's place in the recording and every gap in the sound. Counters:
// picture minus sound (mean, standard deviation, 1st and 99th percentile,
// worst, share of rows within one frame), the process's CPU share, the
// longest gap in the sound and the total, and whether the recording itself
// lost anything (overflows, holes). Arg 0: idle; arg 1: with a CPU hog
// on every core (stress-ng --cpu 0). Arg 2: the show's length in seconds
// (0: the whole show).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libopenmpt/libopenmpt.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/platform/pulse_server.h"
#include "../tests/platform/xvfb.h"
#include "process_time.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;
constexpr int SUBCHUNK = 64;  // the sound kit's resolution of positions

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// --- the recording of the sink's monitor ----------------------------------------

class MonitorRecorder {
public:
    bool Start(const std::string& source) {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "afterimage-bench");
        pa_context_set_state_callback(context_, [](pa_context*, void* l) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
        }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        pa_threaded_mainloop_lock(loop_);
        pa_threaded_mainloop_start(loop_);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                pa_threaded_mainloop_unlock(loop_);
                return false;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_sample_spec sample_format = {PA_SAMPLE_S16LE, RATE, 2};
        stream_ = pa_stream_new(context_, "monitor", &sample_format, nullptr);
        pa_buffer_attr attr = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                               static_cast<uint32_t>(-1), static_cast<uint32_t>(pa_usec_to_bytes(5000, &sample_format))};
        pa_stream_set_read_callback(stream_, Read, this);
        pa_stream_set_overflow_callback(stream_, [](pa_stream*, void* self) { ++static_cast<MonitorRecorder*>(self)->overflows_; }, this);
        const bool ok = pa_stream_connect_record(stream_, source.c_str(), &attr,
                                                 static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE |
                                                                                PA_STREAM_ADJUST_LATENCY)) == 0;
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    void Stop() {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);
        if (stream_) pa_stream_unref(stream_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    ~MonitorRecorder() { Stop(); }

    // Left channel only: the show's channels move together at row changes.
    const std::vector<int16_t>& Samples() const { return samples_; }
    // When the recording's sample `place` was heard: by the reports made
    // nearest to it (the median of nine), so that a stretch the sink lost or
    // a clock that slips does not move the rest.
    int64_t HeardNs(int64_t place) const {
        if (places_.empty()) return 0;
        const size_t at = static_cast<size_t>(std::lower_bound(places_.begin(), places_.end(), place) - places_.begin());
        const size_t from = at > 4 ? at - 4 : 0, to = std::min(places_.size(), from + 9);
        std::vector<int64_t> near(starts_.begin() + static_cast<ptrdiff_t>(from), starts_.begin() + static_cast<ptrdiff_t>(to));
        std::nth_element(near.begin(), near.begin() + static_cast<ptrdiff_t>(near.size() / 2), near.end());
        return near[near.size() / 2] + place * 1'000'000'000LL / RATE;
    }
    // How far the reports stray from their neighbours' median (ns, rms):
    // how well the recording's clock is known.
    // Whatever the recording itself lost: a gap found with these at 0 was in
    // the sink's sound.
    int Overflows() const { return overflows_; }
    int Holes() const { return holes_; }
    double ClockSpreadNs() const {
        if (places_.empty()) return 0;
        double sum = 0;
        for (size_t i = 0; i < places_.size(); ++i) {
            const double d = static_cast<double>(starts_[i] + places_[i] * 1'000'000'000LL / RATE - HeardNs(places_[i]));
            sum += d * d;
        }
        return std::sqrt(sum / static_cast<double>(places_.size()));
    }

private:
    static void Read(pa_stream* stream, size_t, void* self) {
        auto* r = static_cast<MonitorRecorder*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            const size_t frames = bytes / 4;
            if (data) {
                const auto* s = static_cast<const int16_t*>(data);
                for (size_t i = 0; i < frames; ++i) r->samples_.push_back(s[2 * i]);
            } else {
                ++r->holes_;
                r->samples_.insert(r->samples_.end(), frames, 0);  // a hole the server filled with silence
            }
            pa_stream_drop(stream);
        }
        // The sink's latest report: the sample at the write index reached the
        // monitor at the report's moment and is heard the sink's latency later.
        const pa_timing_info* info = pa_stream_get_timing_info(stream);
        if (info && !info->write_index_corrupt &&
            (info->timestamp.tv_sec != r->last_report_.tv_sec || info->timestamp.tv_usec != r->last_report_.tv_usec)) {
            r->last_report_ = info->timestamp;
            timeval wall;
            pa_gettimeofday(&wall);
            const int64_t age = static_cast<int64_t>(pa_timeval_diff(&wall, &info->timestamp)) * 1000;
            const int64_t at = SteadyNs() - age;
            const int64_t place = info->write_index / 4;
            r->starts_.push_back(at + static_cast<int64_t>(info->sink_usec) * 1000 - place * 1'000'000'000LL / RATE);
            r->places_.push_back(place);
        }
        const int64_t now = SteadyNs();
        if (now - r->asked_ns_ > 100'000'000) {
            r->asked_ns_ = now;
            if (pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(op);
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<int16_t> samples_;
    std::vector<int64_t> starts_;  // per report: when sample 0 would have been heard
    std::vector<int64_t> places_;  // and the place it was made at
    timeval last_report_ = {};
    int64_t asked_ns_ = 0;
    int overflows_ = 0;  // the recording overran its buffer: sound lost here, not in the sink
    int holes_ = 0;      // stretches the server filled with silence
};

// --- the music as the sound kit renders it ----------------------------------------

struct Music {
    std::vector<int16_t> left;              // left channel
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> row_start;  // (order, row) -> first frame, first pass
};

Music RenderMusic(const fs::path& module_path, double seconds) {
    Music music;
    std::ifstream in(module_path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    openmpt::module player(bytes);
    player.select_subsong(0);
    player.set_repeat_count(0);
    player.ctl_set_text("play.at_end", "continue");
    player.ctl_set_integer("dither", 0);
    player.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    const uint64_t total = static_cast<uint64_t>(seconds * RATE);
    std::vector<int16_t> chunk(2 * SUBCHUNK);
    uint64_t frame = 0;
    while (frame < total) {
        const auto key = std::make_pair(static_cast<uint32_t>(player.get_current_order()),
                                        static_cast<uint32_t>(player.get_current_row()));
        music.row_start.emplace(key, frame);
        size_t got = player.read_interleaved_stereo(RATE, SUBCHUNK, chunk.data());
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) music.left.push_back(chunk[2 * i]);
        frame += got;
    }
    return music;
}

// --- matching the recording to the music ---------------------------------------------

constexpr int BLOCK = 256;

bool Loud(const std::vector<int16_t>& v, size_t at) {
    int peak = 0;
    for (size_t i = at; i < at + BLOCK && i < v.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(v[i])));
    return peak > 200;
}

bool Same(const std::vector<int16_t>& music, size_t m, const std::vector<int16_t>& rec, int64_t r) {
    if (r < 0 || static_cast<size_t>(r) + BLOCK > rec.size() || m + BLOCK > music.size()) return false;
    for (int i = 0; i < BLOCK; ++i) {
        if (std::abs(music[m + i] - rec[static_cast<size_t>(r) + i]) > 2) return false;
    }
    return true;
}

// For each block of the music, where it is in the recording (-1: not
// heard, or silent), and the gaps: where the sound stopped, was lost or was
// delayed. Between two loud blocks heard in order, whatever of the
// recording is not the quiet music between them is a gap.
struct Alignment {
    std::vector<int64_t> offset;  // recording place minus music frame, per block
    double longest_gap_ms = 0;
    double total_gaps_ms = 0;
    int gaps = 0;
};

Alignment Align(const std::vector<int16_t>& music, const std::vector<int16_t>& rec) {
    Alignment a;
    const size_t blocks = music.size() / BLOCK;
    a.offset.assign(blocks, -1);
    auto matches = [&](size_t b, int64_t o) {
        const size_t m = b * BLOCK;
        return Same(music, m, rec, static_cast<int64_t>(m) + o) &&
               (b + 1 >= blocks || !Loud(music, m + BLOCK) ||
                Same(music, m + BLOCK, rec, static_cast<int64_t>(m + BLOCK) + o));
    };
    int64_t offset = -1;
    int64_t last_block = -1;  // the last loud block heard
    int64_t last_offset = 0;
    int quiet_between = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t m = b * BLOCK;
        if (!Loud(music, m)) {
            ++quiet_between;
            continue;
        }
        int64_t found = -1;
        if (offset >= 0 && matches(b, offset)) {
            found = offset;
        } else if (offset >= 0) {
            // The nearest place within 3 s either way: the music was held
            // back (a stop) or lost (what the server skipped).
            for (int64_t d = 1; d <= 3 * RATE && found < 0; ++d) {
                if (matches(b, offset + d)) found = offset + d;
                else if (matches(b, offset - d)) found = offset - d;
            }
        } else {
            for (int64_t o = -static_cast<int64_t>(m); o + static_cast<int64_t>(m) + BLOCK <= static_cast<int64_t>(rec.size()) && found < 0; ++o) {
                if (matches(b, o)) found = o;
            }
        }
        if (found < 0) continue;  // a glitch (or past the recording's end)
        if (last_block >= 0) {
            const int64_t span = (static_cast<int64_t>(m) + found) - (last_block * BLOCK + BLOCK + last_offset);
            const int64_t gap = span - static_cast<int64_t>(quiet_between) * BLOCK;
            if (gap > 0) {
                const double ms = static_cast<double>(gap) * 1000.0 / RATE;
                a.longest_gap_ms = std::max(a.longest_gap_ms, ms);
                a.total_gaps_ms += ms;
                ++a.gaps;
            }
        }
        offset = found;
        a.offset[b] = found;
        last_block = static_cast<int64_t>(b);
        last_offset = found;
        quiet_between = 0;
    }
    // A quiet block is where the loud one before it was.
    for (size_t b = 1; b < blocks; ++b) {
        if (a.offset[b] < 0 && !Loud(music, b * BLOCK)) a.offset[b] = a.offset[b - 1];
    }
    return a;
}

// --- the program ---------------------------------------------------------------------

pid_t Start(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

double CpuSeconds(pid_t pid) { return bench::ProcessCpuSeconds(pid); }

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

void BM_DesktopSync(benchmark::State& state) {
    const bool loaded = state.range(0) != 0;
    const double length = state.range(1) > 0 ? static_cast<double>(state.range(1)) : 230.0;
    if (!xvfb::Installed() || !pulse_test::Installed()) {
        state.SkipWithError("Xvfb or pulseaudio is not installed");
        return;
    }
    for (auto _ : state) {
        const char* base = std::getenv("TMPDIR");
        const fs::path dir = fs::path(base ? base : "/tmp") / ("afterimage-desktop-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(fs::path(AFTERIMAGE_SOURCE_DIR) / "data")) {
            if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
        }
        xvfb::Server x;
        pulse_test::Server pulse;
        if (x.display().empty() || pulse.server().empty()) {
            state.SkipWithError("Xvfb or pulseaudio did not start");
            return;
        }
        setenv("PULSE_SERVER", pulse.server().c_str(), 1);
        MonitorRecorder recorder;
        if (!recorder.Start("afterimage_test.monitor")) {
            state.SkipWithError("cannot record the monitor");
            return;
        }
        // The idle null sink's first block of silence is long: let it pass.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        pid_t hog = -1;
        // The hog stops by itself too, should this benchmark be stopped first.
        if (loaded) {
            hog = Start(dir, {"stress-ng", "--cpu", "0", "--quiet", "--timeout", std::to_string(static_cast<int>(length) + 90)},
                        {});
        }
        std::vector<std::string> args = {AFTERIMAGE_EXE, "--sound=default", "--mode=5", "--status-log=reads.txt",
                                         "--present-log=presents.txt"};
        if (state.range(1) > 0) args.push_back("--duration=" + std::to_string(state.range(1)));
        const std::string display = "DISPLAY=" + x.display(), server = "PULSE_SERVER=" + pulse.server();
        const pid_t show = Start(dir, args, {display, server});
        // The CPU share from the first frame on, until the show has ended.
        const auto started = Clock::now();
        while (!fs::exists(dir / "presents.txt") && Clock::now() - started < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double cpu0 = CpuSeconds(show);
        const auto t0 = Clock::now();
        double cpu1 = cpu0;
        auto t1 = t0;
        double load = 0;
        int samples = 0;
        while (waitpid(show, nullptr, WNOHANG) == 0) {
            const double c = CpuSeconds(show);
            if (c > 0) cpu1 = c, t1 = Clock::now();
            load += LoadAverage();
            ++samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (Clock::now() - t0 > std::chrono::seconds(static_cast<int>(length) + 60)) kill(show, SIGKILL);
        }
        if (hog > 0) {
            kill(hog, SIGTERM);
            waitpid(hog, nullptr, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder.Stop();

        // The frames: the first read that reported each row, and when the
        // first frame of that read's tick or later appeared.
        std::vector<std::pair<uint32_t, int64_t>> presents;  // tick, ns
        {
            std::ifstream in(dir / "presents.txt");
            uint32_t tick;
            long long ns;
            while (in >> tick >> ns) presents.emplace_back(tick, ns);
        }
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> changes;  // (order, row), tick
        {
            std::ifstream in(dir / "reads.txt");
            uint32_t tick, order, row;
            std::pair<uint32_t, uint32_t> last = {~0u, ~0u};
            while (in >> tick >> order >> row) {
                if (std::make_pair(order, row) != last) changes.push_back({{order, row}, tick});
                last = {order, row};
            }
        }
        const Music music = RenderMusic(dir / "ilmero.s3m", length + 10);
        const Alignment alignment = Align(music.left, recorder.Samples());
        std::vector<double> offsets;  // picture minus sound, ms
        for (size_t i = 1; i < changes.size(); ++i) {  // the first row is there before any sound
            const auto row = music.row_start.find(changes[i].first);
            if (row == music.row_start.end()) continue;
            const size_t block = row->second / BLOCK;
            if (block >= alignment.offset.size() || alignment.offset[block] < 0) continue;
            const auto shown = std::lower_bound(presents.begin(), presents.end(), std::make_pair(changes[i].second, int64_t{0}));
            if (shown == presents.end()) continue;
            const int64_t heard = recorder.HeardNs(static_cast<int64_t>(row->second) + alignment.offset[block]);
            offsets.push_back(static_cast<double>(shown->second - heard) / 1e6);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (offsets.empty()) {
            state.SkipWithError("no row change was matched");
            return;
        }
        std::sort(offsets.begin(), offsets.end());
        double sum = 0, sq = 0;
        int within = 0;
        for (double o : offsets) {
            sum += o;
            within += std::abs(o) <= 1000.0 / 70;
        }
        const double mean = sum / static_cast<double>(offsets.size());
        for (double o : offsets) sq += (o - mean) * (o - mean);
        auto percentile = [&](double p) { return offsets[static_cast<size_t>(p * static_cast<double>(offsets.size() - 1))]; };
        state.counters["rows"] = static_cast<double>(offsets.size());
        state.counters["mean_ms"] = mean;
        state.counters["sd_ms"] = std::sqrt(sq / static_cast<double>(offsets.size()));
        state.counters["p1_ms"] = percentile(0.01);
        state.counters["p99_ms"] = percentile(0.99);
        state.counters["earliest_ms"] = offsets.front();
        state.counters["latest_ms"] = offsets.back();
        state.counters["within_frame_pct"] = 100.0 * within / static_cast<double>(offsets.size());
        state.counters["cpu_pct"] = 100.0 * (cpu1 - cpu0) / std::chrono::duration<double>(t1 - t0).count();
        state.counters["longest_gap_ms"] = alignment.longest_gap_ms;
        state.counters["gaps_total_ms"] = alignment.total_gaps_ms;
        state.counters["gaps"] = alignment.gaps;
        state.counters["recording_clock_sd_ms"] = recorder.ClockSpreadNs() / 1e6;
        state.counters["overflows"] = recorder.Overflows();
        state.counters["holes"] = recorder.Holes();
        state.counters["load_average"] = samples ? load / samples : 0;
    }
}
BENCHMARK(BM_DesktopSync)
    ->Args({0, 60})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 60})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
