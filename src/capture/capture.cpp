// The capture: frames and sound queued by the show, written by a thread.
#include "capture/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "base/options.h"
#include "base/output_file.h"
#include "base/quit.h"
#include "capture/ffmpeg_pipe.h"
#include "capture/progress.h"
#include "capture/scaler.h"
#include "capture/y4m_writer.h"
#include "host/host.h"
#include "host/monitor.h"
#include "host/wavfile.h"

namespace platform {
namespace {

constexpr int CAPTURE_FPS = 70;
constexpr size_t QUEUE_LIMIT = 8;  // frames waiting to be written; the show waits beyond this
// Sound waiting for ffmpeg, in ticks. ffmpeg may want sound well ahead of the
// picture it is reading (while it sets up its inputs, say), so the sound has
// a writer and a much longer queue of its own.
constexpr size_t SOUND_QUEUE_LIMIT = 70 * 60;
constexpr int FALLBACK_WIDTH = 320, FALLBACK_HEIGHT = 200;

// One tick on its way to the file.
struct Tick {
    std::vector<uint32_t> pixels;  // width x height of the capture
    std::vector<int16_t> samples;  // interleaved stereo
};

struct Capture {
    CaptureFormat format = CaptureFormat::None;
    std::string path, part, sound_path, sound_part;
    std::string ffmpeg_path;
    bool opened = false;
    bool finished = false;
    int width = 0, height = 0, scale = 1, rate = 44100;

    Y4mWriter y4m;
    WavFile wav;
    FfmpegPipe ffmpeg;
    std::vector<uint32_t> scaled;  // the writer's scaled frame for ffmpeg

    std::thread writer;
    std::thread sound_writer;  // ffmpeg's sound pipe
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Tick> queue;
    std::vector<Tick> spare;
    std::deque<std::vector<int16_t>> sound_queue;
    bool closing = false;
    std::atomic<bool> failed{false};
    std::string failure;  // what went wrong, set by the writer before `failed`

    ProgressBar bar{false};
    uint64_t first_tick = 0;  // the show's tick of frame 0
    uint64_t end_tick = 0;    // the show's tick at its end, 0 when not known
    CaptureProgress progress;
    std::chrono::steady_clock::time_point began;
};

Capture* capture = nullptr;
std::atomic<pid_t> ffmpeg_group{0};  // for the at-once way out
uint32_t noted_order = 0;  // the position the latest play-status read reported
uint32_t noted_row = 0;

// Where a file is written until it is finished: FILE.part, renamed at the
// end. A target that is not a regular file (a pipe, /dev/null) is written
// directly: it has no name to give.
std::string PartName(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
    return path + ".part";
}

int Gcd(int a, int b) { return std::gcd(a, b); }

// Writes one tick (for ffmpeg only its picture); false (with
// capture->failure set) when the file cannot take it.
bool WriteTick(Tick& tick) {
    Capture& c = *capture;
    if (c.format == CaptureFormat::Y4m) {
        std::string reason;
        if (!c.y4m.WriteFrame(tick.pixels.data(), reason)) {
            c.failure = "cannot write " + c.part + ": " + reason;
            return false;
        }
        c.wav.Append(tick.samples.data(), tick.samples.size() / 2);
        if (c.wav.Error() != 0) {
            c.failure = "cannot write " + c.sound_part + ": " + std::strerror(c.wav.Error());
            return false;
        }
        return true;
    }
    const uint32_t* frame = tick.pixels.data();
    if (c.scale > 1) {
        ScaleNearest32(frame, c.width, c.height, c.scale, c.scaled.data());
        frame = c.scaled.data();
    }
    return c.ffmpeg.WriteVideo(frame);
}

void SoundWriterMain() {
    Capture& c = *capture;
    for (;;) {
        std::vector<int16_t> samples;
        {
            std::unique_lock<std::mutex> guard(c.lock);
            c.changed.wait(guard, [&] { return !c.sound_queue.empty() || c.closing; });
            if (c.sound_queue.empty()) return;
            samples = std::move(c.sound_queue.front());
            c.sound_queue.pop_front();
        }
        const bool written = !c.failed.load() && c.ffmpeg.WriteAudio(samples.data(), samples.size() / 2);
        if (!written) {
            std::lock_guard<std::mutex> guard(c.lock);
            c.failed.store(true);
        }
        c.changed.notify_all();
    }
}

void WriterMain() {
    Capture& c = *capture;
    for (;;) {
        Tick tick;
        {
            std::unique_lock<std::mutex> guard(c.lock);
            c.changed.wait(guard, [&] { return !c.queue.empty() || c.closing; });
            if (c.queue.empty()) return;
            tick = std::move(c.queue.front());
            c.queue.pop_front();
        }
        const bool written = !c.failed.load() && WriteTick(tick);
        {
            std::lock_guard<std::mutex> guard(c.lock);
            if (!written && !c.failed.load()) c.failed.store(true);
            c.spare.push_back(std::move(tick));
        }
        c.changed.notify_all();
    }
}

void StopWriter() {
    Capture& c = *capture;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.closing = true;
    }
    c.changed.notify_all();
    if (c.writer.joinable()) c.writer.join();
    if (c.sound_writer.joinable()) c.sound_writer.join();
    // A pipe that failed means ffmpeg has stopped or stalled: it is ended,
    // and what it said is the reason.
    if (c.failed.load() && c.format != CaptureFormat::Y4m) {
        ffmpeg_group.store(0);
        c.failure = "ffmpeg failed while writing " + c.part + ":\n" + c.ffmpeg.Abandon();
    }
}

// Async-signal-safe: the way out at once leaves no ffmpeg behind.
void KillFfmpegAtOnce() {
    if (const pid_t group = ffmpeg_group.exchange(0); group > 0) kill(-group, SIGKILL);
}

[[noreturn]] void Fail(const std::string& why) {
    Capture& c = *capture;
    c.finished = true;
    c.bar.End(c.progress);
    std::fprintf(stderr, "afterimage: %s\n", why.c_str());
    struct stat st;
    if (c.opened && lstat(c.part.c_str(), &st) == 0) {
        std::fprintf(stderr, "afterimage: the capture is not complete; what was written is in %s\n", c.part.c_str());
    } else if (c.opened) {
        std::fprintf(stderr, "afterimage: nothing of the capture was written\n");
    }
    Quit(CAPTURE_FAILED_EXIT);
}

void CaptureFinishHook() { CaptureFinish(); }

// Opens the files at the first tick, when the mode's size is known.
void Open(int width, int height, int rate) {
    Capture& c = *capture;
    c.width = width;
    c.height = height;
    c.rate = rate;
    c.scale = options.capture_scale;
    c.opened = true;
    std::string reason;
    if (c.format == CaptureFormat::Y4m) {
        // The display is 4:3 whatever the mode: each pixel is (4 h) : (3 w).
        const int g = Gcd(4 * height, 3 * width);
        if (!c.y4m.Open(c.part, width, height, c.scale, CAPTURE_FPS, 4 * height / g, 3 * width / g, reason)) {
            Fail("cannot write " + c.part + ": " + reason);
        }
        if (!c.wav.Open(c.sound_part, rate, true)) Fail("cannot write " + c.sound_part + ": " + std::strerror(errno));
    } else {
        FfmpegSetup setup;
        setup.ffmpeg = c.ffmpeg_path;
        setup.output = c.part;
        setup.mp4 = c.format == CaptureFormat::Mp4;
        setup.width = width * c.scale;
        setup.height = height * c.scale;
        setup.fps = CAPTURE_FPS;
        setup.sample_rate = rate;
        c.scaled.resize(static_cast<size_t>(setup.width) * setup.height);
        // ffmpeg makes the file anew: a stale .part (a link, say) is not
        // written through.
        if (c.part != c.path) unlink(c.part.c_str());
        if (!c.ffmpeg.Start(setup, reason)) Fail(reason);
        ffmpeg_group.store(c.ffmpeg.ProcessGroup());
        AtQuitAtOnce(KillFfmpegAtOnce);
    }
    c.bar = ProgressBar(isatty(STDERR_FILENO) == 1);
    // The frame of the tick before this read: where the capture begins.
    const uint32_t read_tick = MonitorFrameTick();
    c.first_tick = read_tick > 0 ? read_tick - 1 : 0;
    c.began = std::chrono::steady_clock::now();
    c.writer = std::thread(WriterMain);
    if (c.format != CaptureFormat::Y4m) c.sound_writer = std::thread(SoundWriterMain);
}

}  // namespace

void CaptureNotePosition(uint32_t order, uint32_t row) {
    noted_order = order;
    noted_row = row;
}

bool CaptureActive() { return capture != nullptr && !capture->finished; }

std::string CaptureSoundPath(const std::string& video_path) {
    if (CaptureFormatOf(video_path) != CaptureFormat::Y4m) return "";
    return video_path.substr(0, video_path.size() - 4) + ".wav";
}

std::vector<OutputFile> CaptureOutputFiles(const std::string& video_path) {
    std::vector<OutputFile> files;
    const std::string sound_path = CaptureSoundPath(video_path);
    for (const std::string& path : {video_path, sound_path}) {
        if (path.empty()) continue;
        const bool video = path == video_path;
        files.push_back({path, video ? "the capture" : "the capture's sound", false});
        if (const std::string part = PartName(path); part != path) {
            files.push_back({part, video ? "the capture's part file" : "the capture's sound part file", true});
        }
    }
    return files;
}

void CaptureCheck() {
    if (options.capture_path.empty() || capture) return;
    capture = new Capture();
    Capture& c = *capture;
    c.format = CaptureFormatOf(options.capture_path);
    c.path = options.capture_path;
    c.part = PartName(c.path);
    c.sound_path = CaptureSoundPath(c.path);
    if (!c.sound_path.empty()) c.sound_part = PartName(c.sound_path);
    if (c.format != CaptureFormat::Y4m) {
        c.ffmpeg_path = FindOnPath("ffmpeg");
        if (c.ffmpeg_path.empty()) {
            c.finished = true;
            std::fprintf(stderr,
                         "afterimage: capturing to %s needs ffmpeg, which is not installed (it is not on PATH).\n"
                         "Install it with \"sudo apt-get install ffmpeg\", or capture to a .y4m file, which needs "
                         "no ffmpeg.\n",
                         c.path.c_str());
            Quit(CAPTURE_FAILED_EXIT);
        }
    }
    // Find out now, not after loading, if the files cannot be made. They
    // are made anew: what is under their names (a stale .part, or a link
    // left there) is replaced, never written through.
    for (const std::string& name : {c.part, c.sound_part}) {
        if (name.empty() || name == c.path || name == c.sound_path) continue;
        std::string reason;
        const int fd = OpenOutput(name, true, reason);
        if (fd < 0) {
            c.finished = true;
            std::fprintf(stderr, "afterimage: cannot write %s: %s\n", name.c_str(), reason.c_str());
            Quit(CAPTURE_FAILED_EXIT);
        }
        close(fd);
        unlink(name.c_str());
    }
    AtQuit(CaptureFinishHook);
}

void CaptureSetLength(uint64_t ticks) {
    if (capture) capture->end_tick = ticks;
}

// One tick: the screen now is its frame; samples are its `frames` stereo
// frames of sound at `rate`. Quits with ffmpeg's message if writing has failed.
void CaptureTick(const int16_t* samples, size_t frames, int rate) {
    if (!CaptureActive()) return;
    Capture& c = *capture;
    Tick tick;
    {
        std::unique_lock<std::mutex> guard(c.lock);
        c.changed.wait(guard, [&] {
            return (c.queue.size() < QUEUE_LIMIT && c.sound_queue.size() < SOUND_QUEUE_LIMIT) || c.failed.load();
        });
        if (!c.spare.empty()) {
            tick = std::move(c.spare.back());
            c.spare.pop_back();
        }
    }
    if (c.failed.load()) {
        StopWriter();
        Fail(c.failure);
    }
    int width = 0, height = 0;
    const bool picture = DecodeScreen(tick.pixels, width, height);
    if (!c.opened) {
        if (!picture) {
            width = FALLBACK_WIDTH;
            height = FALLBACK_HEIGHT;
        }
        Open(width, height, rate);
    }
    if (!picture || width != c.width || height != c.height) {
        tick.pixels.assign(static_cast<size_t>(c.width) * c.height, 0);  // text mode, or another size: black
    }
    {
        std::lock_guard<std::mutex> guard(c.lock);
        if (c.format == CaptureFormat::Y4m) tick.samples.assign(samples, samples + frames * 2);
        else c.sound_queue.emplace_back(samples, samples + frames * 2);
        c.queue.push_back(std::move(tick));
    }
    c.changed.notify_all();

    ++c.progress.ticks;
    c.progress.total_ticks = c.end_tick > c.first_tick ? c.end_tick - c.first_tick : 0;
    c.progress.order = noted_order;
    c.progress.row = noted_row;
    c.progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.began).count();
    c.bar.Update(c.progress);
}

void CaptureFinish() {
    if (!CaptureActive()) return;
    Capture& c = *capture;
    if (!c.opened) {
        c.finished = true;
        return;
    }
    StopWriter();
    if (c.failed.load()) Fail(c.failure);
    c.finished = true;
    std::string reason;
    if (c.format == CaptureFormat::Y4m) {
        if (!c.y4m.Close(reason)) Fail("cannot write " + c.part + ": " + reason);
        c.wav.Close();
        if (c.wav.Error() != 0) Fail("cannot write " + c.sound_part + ": " + std::strerror(c.wav.Error()));
    } else {
        const bool ended_well = c.ffmpeg.Finish(reason);
        ffmpeg_group.store(0);
        if (!ended_well) Fail("ffmpeg failed while writing " + c.part + ":\n" + reason);
    }
    if (c.part != c.path && std::rename(c.part.c_str(), c.path.c_str()) != 0) {
        Fail("cannot name the capture " + c.path + ": " + std::strerror(errno));
    }
    if (c.sound_part != c.sound_path && std::rename(c.sound_part.c_str(), c.sound_path.c_str()) != 0) {
        Fail("cannot name the capture's sound " + c.sound_path + ": " + std::strerror(errno));
    }
    c.progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.began).count();
    c.bar.End(c.progress);
    SetShowEndCode(CAPTURE_FINISHED_EXIT);
}

// The tick renderer's pace, into the file: at each read the screen as it
// stands is the frame of the tick before it, and goes with that tick's sound.
// The music is rendered ahead on a thread of its own: mixing it would
// otherwise take a quarter of the show's thread.
std::unique_ptr<AudioOutput> MakeCaptureOutput(int rate, std::unique_ptr<AudioSink> sink) {
    constexpr int RENDER_AHEAD_TICKS = 8;
    return MakeTickRenderer(rate, std::move(sink), TickListener{.tick = CaptureTick, .close = CaptureFinish},
                            RENDER_AHEAD_TICKS);
}

}  // namespace platform
