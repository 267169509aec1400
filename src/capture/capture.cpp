// The capture: frames and sound queued by the show, written by a thread.
#include "capture/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "capture/video_tags.h"
#include "capture/y4m_writer.h"
#include "host/host.h"
#include "host/monitor.h"
#include "host/wavfile.h"

namespace platform {
namespace {

constexpr int SHOW_FPS = 70;  // the 70 Hz clock: one tick, one frame at the show's own rate
constexpr size_t QUEUE_LIMIT = 8;  // frames waiting to be written; the show waits beyond this
// Sound waiting for ffmpeg, in ticks. ffmpeg may want sound well ahead of the
// picture it is reading (while it sets up its inputs, say), so the sound has
// a writer and a much longer queue of its own.
constexpr size_t SOUND_QUEUE_LIMIT = 70 * 60;
constexpr int FALLBACK_WIDTH = 320, FALLBACK_HEIGHT = 200;

// One tick on its way to the file.
struct Tick {
    std::vector<uint32_t> pixels;  // width x height of the capture; empty: a tick with no frame of its own
    std::vector<int16_t> samples;  // interleaved stereo
};


struct Capture {
    CaptureFormat format = CaptureFormat::None;
    std::string path, part, sound_path, sound_part;
    std::string ffmpeg_path;
    bool opened = false;
    bool finished = false;
    int width = 0, height = 0, rate = 44100;
    CaptureGeometry size;
    int fps = SHOW_FPS;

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

    // The frames: at fewer than 70 a second, frame j shows the tick frame
    // floor(j x 70 / fps), and is written once the ticks cover its time.
    uint64_t ticks = 0;   // ticks captured
    uint64_t frames = 0;  // frames handed to the writer
    Tick pending;         // the next frame's picture, taken at its tick
    bool has_pending = false;

    // What the finished file says about itself.
    VideoTags tags;
    std::vector<std::pair<uint64_t, std::string>> chapter_ticks;  // show ticks
    uint64_t poster_tick = 0;
    bool has_poster_tick = false;
    std::vector<uint32_t> cover;  // the screen at the poster tick, width x height
    std::string chapters_path;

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
        if (!tick.pixels.empty() && !c.y4m.WriteFrame(tick.pixels.data(), reason)) {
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
    if (tick.pixels.empty()) return true;
    const uint32_t* frame = tick.pixels.data();
    if (c.size.fed_width != c.width || c.size.fed_height != c.height) {
        ScaleNearest32(frame, c.width, c.height, c.size.fed_width, c.size.fed_height, c.scaled.data());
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
            if (c.sound_queue.empty()) break;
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
    c.ffmpeg.EndAudio();
}

void WriterMain() {
    Capture& c = *capture;
    for (;;) {
        Tick tick;
        {
            std::unique_lock<std::mutex> guard(c.lock);
            c.changed.wait(guard, [&] { return !c.queue.empty() || c.closing; });
            if (c.queue.empty()) break;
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
    if (c.format != CaptureFormat::Y4m) c.ffmpeg.EndVideo();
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
    c.fps = options.capture_fps;
    c.size = CaptureSizeOf(width, height, options.capture_scale_x, options.capture_scale_y, options.capture_height);
    c.opened = true;
    std::string reason;
    if (c.format == CaptureFormat::Y4m) {
        // The display is 4:3 whatever the mode: each pixel is (4 h) : (3 w).
        const int w = c.size.fed_width, h = c.size.fed_height;
        const int g = Gcd(4 * h, 3 * w);
        if (!c.y4m.Open(c.part, width, height, w, h, c.fps, 4 * h / g, 3 * w / g, reason)) {
            Fail("cannot write " + c.part + ": " + reason);
        }
        if (!c.wav.Open(c.sound_part, rate, true)) Fail("cannot write " + c.sound_part + ": " + std::strerror(errno));
    } else {
        FfmpegSetup setup;
        setup.ffmpeg = c.ffmpeg_path;
        setup.output = c.part;
        setup.mp4 = c.format == CaptureFormat::Mp4;
        setup.width = c.size.fed_width;
        setup.height = c.size.fed_height;
        setup.out_width = c.size.out_width;
        setup.out_height = c.size.out_height;
        setup.fps = c.fps;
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

// The chapters in ticks from the first frame: one that began before the
// capture did (a capture from --start) begins with it, and the first always
// begins at the first frame.
std::vector<Chapter> CaptureChapters() {
    Capture& c = *capture;
    std::vector<Chapter> chapters;
    for (const auto& [tick, title] : c.chapter_ticks) {
        const uint64_t start = tick > c.first_tick ? tick - c.first_tick : 0;
        if (start >= c.ticks && !chapters.empty()) break;
        if (!chapters.empty() && start == 0) chapters.clear();
        chapters.push_back({start, title});
    }
    if (!chapters.empty()) chapters.front().start = 0;
    return chapters;
}

// Writes `text` to `path`; false with the system's reason.
bool WriteText(const std::string& path, const std::string& text, std::string& reason, bool fresh = false) {
    FILE* file = OpenOutputStream(path, fresh, reason);
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int err = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) reason = std::strerror(written ? errno : err);
    return written && closed;
}

// The second run of ffmpeg: the encoded streams into the finished file with
// the tags, the chapters and the cover. Their times are known only now.
void FinishFile(const std::vector<Chapter>& chapters) {
    Capture& c = *capture;
    const std::string metadata = c.part + ".ffmetadata", cover = c.part + ".cover.png";
    const std::string tagged = c.path + ".tags.part";
    std::string reason;
    if (!WriteText(metadata, FfmetadataText(c.tags, chapters, c.ticks), reason, true)) {
        Fail("cannot write " + metadata + ": " + reason);
    }
    FfmpegFinishing finishing;
    finishing.ffmpeg = c.ffmpeg_path;
    finishing.input = c.part;
    finishing.metadata = metadata;
    finishing.output = tagged;
    finishing.mp4 = c.format == CaptureFormat::Mp4;
    if (!c.cover.empty()) {
        // The still at the show's own 4:3 in square pixels, 1200 lines high.
        const CaptureGeometry still = CaptureSizeOf(c.width, c.height, 1, 1, COVER_LINES);
        std::vector<uint32_t> pixels(static_cast<size_t>(still.fed_width) * still.fed_height);
        ScaleNearest32(c.cover.data(), c.width, c.height, still.fed_width, still.fed_height, pixels.data());
        unlink(cover.c_str());
        if (!WritePng(cover, pixels, still.fed_width, still.fed_height, reason)) {
            Fail("cannot write " + cover + ": " + reason);
        }
        finishing.cover = cover;
    }
    unlink(tagged.c_str());  // made anew by ffmpeg, never through a link
    const bool done = RunFfmpeg(FfmpegFinishArguments(finishing), reason, &ffmpeg_group);
    std::remove(metadata.c_str());
    if (!finishing.cover.empty()) std::remove(cover.c_str());
    if (!done) {
        std::remove(tagged.c_str());
        Fail("ffmpeg failed while writing " + tagged + ":\n" + reason);
    }
    if (std::rename(tagged.c_str(), c.path.c_str()) != 0) {
        Fail("cannot name the capture " + c.path + ": " + std::strerror(errno));
    }
    std::remove(c.part.c_str());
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
            // ffmpeg's finishing copy and what it is given.
            if (video && CaptureFormatOf(path) != CaptureFormat::Y4m) {
                files.push_back({part + ".ffmetadata", "the capture's metadata file", true});
                files.push_back({part + ".cover.png", "the capture's cover file", true});
                files.push_back({path + ".tags.part", "the capture's finishing file", true});
            }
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
    c.chapters_path = options.chapters_path;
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
    for (const std::string& name : {c.part, c.sound_part, c.chapters_path}) {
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

CaptureGeometry CaptureSizeOf(int width, int height, int scale_x, int scale_y, int lines) {
    CaptureGeometry g;
    if (lines <= 0) {
        g.fed_width = g.out_width = width * scale_x;
        g.fed_height = g.out_height = height * scale_y;
        return g;
    }
    g.out_width = lines / 3 * 4;
    g.out_height = lines;
    // A screen of 640 or more columns shows the 320-column frame with each
    // pixel doubled: the whole factors are counted from the frame.
    const int doubled = width % 320 == 0 && width > 320 && height % (width / 320) == 0 ? width / 320 : 1;
    const int frame_width = width / doubled, frame_height = height / doubled;
    g.fed_width = frame_width * std::max(1, g.out_width / frame_width);
    g.fed_height = frame_height * std::max(1, g.out_height / frame_height);
    return g;
}

void CaptureSetTags(const VideoTags& tags) {
    if (capture) capture->tags = tags;
}

void CaptureSetPosterTick(uint64_t tick) {
    if (!capture) return;
    capture->poster_tick = tick;
    capture->has_poster_tick = true;
}

void CaptureChapter(uint64_t tick, const std::string& title) {
    if (CaptureActive()) capture->chapter_ticks.emplace_back(tick, title);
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
    if (!c.opened) {
        int width = 0, height = 0;
        std::vector<uint32_t> probe;
        if (!DecodeScreen(probe, width, height)) {
            width = FALLBACK_WIDTH;
            height = FALLBACK_HEIGHT;
        }
        Open(width, height, rate);
    }
    const uint64_t index = c.ticks++;
    // Frame j shows tick floor(j x 70 / fps) and lasts until (j + 1) / fps
    // seconds: it is written once the ticks reach that time, so the file has
    // floor(ticks x fps / 70) frames, each one tick frame whole.
    auto covered = [&] { return (c.frames + 1) * SHOW_FPS <= c.ticks * static_cast<uint64_t>(c.fps); };
    Tick frame;
    // Below 70 a second the frame before is covered at the latest by the
    // tick of the next, and at most one is covered a tick.
    auto hand_on = [&] {
        if (!c.has_pending || !covered() || !frame.pixels.empty()) return;
        std::swap(frame.pixels, c.pending.pixels);
        c.has_pending = false;
        ++c.frames;
    };
    hand_on();
    if (!c.has_pending && c.frames * SHOW_FPS / static_cast<uint64_t>(c.fps) == index) {
        int width = 0, height = 0;
        const bool picture = DecodeScreen(tick.pixels, width, height);
        if (!picture || width != c.width || height != c.height) {
            tick.pixels.assign(static_cast<size_t>(c.width) * c.height, 0);  // text mode, or another size: black
        }
        std::swap(c.pending.pixels, tick.pixels);
        c.has_pending = true;
    }
    hand_on();
    if (c.has_poster_tick && c.first_tick + index == c.poster_tick) {
        int width = 0, height = 0;
        if (!DecodeScreen(c.cover, width, height) || width != c.width || height != c.height) c.cover.clear();
    }
    {
        std::lock_guard<std::mutex> guard(c.lock);
        if (!tick.pixels.empty()) c.spare.push_back(std::move(tick));
        if (c.format == CaptureFormat::Y4m) frame.samples.assign(samples, samples + frames * 2);
        else c.sound_queue.emplace_back(samples, samples + frames * 2);
        if (c.format == CaptureFormat::Y4m || !frame.pixels.empty()) c.queue.push_back(std::move(frame));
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
    // The cover: the still at the poster tick, or the last frame of a
    // capture that ends before it.
    if (c.cover.empty() && c.format != CaptureFormat::Y4m) {
        int width = 0, height = 0;
        if (!DecodeScreen(c.cover, width, height) || width != c.width || height != c.height) c.cover.clear();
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
    const std::vector<Chapter> chapters = CaptureChapters();
    if (c.format != CaptureFormat::Y4m && c.part != c.path) {
        FinishFile(chapters);
    } else if (c.part != c.path && std::rename(c.part.c_str(), c.path.c_str()) != 0) {
        Fail("cannot name the capture " + c.path + ": " + std::strerror(errno));
    }
    if (c.sound_part != c.sound_path && std::rename(c.sound_part.c_str(), c.sound_path.c_str()) != 0) {
        Fail("cannot name the capture's sound " + c.sound_path + ": " + std::strerror(errno));
    }
    if (!c.chapters_path.empty()) {
        const std::string list = ChapterListText(MergeShortChapters(chapters, c.ticks, LEAST_LISTED_CHAPTER_TICKS));
        if (!WriteText(c.chapters_path, list, reason)) Fail("cannot write " + c.chapters_path + ": " + reason);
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
