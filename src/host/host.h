// Host services: what the emulated PC borrows from the computer it runs on.
// There are three, each one small interface below:
//
//   MonitorOutput  where the video card's picture goes and where window keys
//                  come from (an SDL window, or nothing at all);
//   AudioOutput    where the music goes and which sample frame is being heard
//                  now (an SDL device; a silent renderer that keeps pace with
//                  real time, optionally writing a WAV file; a renderer
//                  that moves 1/70 s a read, for the virtual clock);
//   FrameClock     the 70 Hz timer (a thread sleeping to real deadlines, or
//                  virtual time that each play-status read moves on a tick).
//
// The backend of each service is chosen once, at start-up, from the options:
// the monitor's by ChooseMonitor in MonitorOpen (monitor.cpp), the clock's
// and the audio output's by ChooseClock in KitStartup and ChooseAudioOutput
// in KitInit (soundkit/backends.cpp). From then on each is used only through its
// interface: no other code looks at an option to decide what a service does.
//
// Adding a backend: implement the interface in a unit of its own, declare
// its Make function here and give the chooser the case that picks it. The
// interfaces carry no library types; a backend that needs a library keeps it
// inside its own folder (host/sdl/ for SDL, host/web/ for the browser), so a
// build without that library leaves the folder out (the browser build
// defines AFTERIMAGE_NO_SDL). A native backend whose library only some runs
// need is built into a module of its own and loaded on first use
// (host_module.h): the SDL folder is libafterimage-sdl.so, the PulseAudio
// folder libafterimage-pulse.so, and their Make functions below are reached
// through LoadBackendModule, not linked.
//
// The folder: these interfaces; the monitor that feeds MonitorOutput from the
// emulated card (monitor.h); the clocks (frame_clock.cpp); the outputs that
// are not a device (audio_render.cpp) and the WAV file they may write
// (wavfile.h); the loader of the backend modules (host_module.h); the SDL
// window and audio device (sdl/, the SDL module); the PulseAudio output
// (pulse/, the PulseAudio module); the browser's canvas,
// Web Audio, clock and keys (web/, the browser build only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// --- monitor ------------------------------------------------------------------

class MonitorOutput {
public:
    virtual ~MonitorOutput() = default;
    // Handles pending window events (keys go to the key buffer), shows or
    // hides the picture as `graphics` says and refreshes it when due. Never
    // waits. Called from the pump.
    virtual void Pump(bool graphics) = 0;
    // The card is about to change mode: the next refresh is due at once.
    virtual void BeforeModeChange() = 0;
    // True while a window exists and is shown.
    virtual bool Shown() const = 0;
    // A play-status read is about to wait for the machine's pace: a monitor
    // that shows a paced machine's frames at set moments shows the frame
    // composed since the last read, sleeping until its moment.
    virtual void ShowDue() {}
    // How long after a play-status read its frame appears, plus half the
    // time between reads: the sound heard then is what the read should see,
    // so that on average a change appears as its sound is heard. 0 when
    // frames are not shown at set moments.
    virtual int64_t LeadNs() const { return 0; }
};

// Nothing is shown (--video=none): screenshots are still taken.
std::unique_ptr<MonitorOutput> MakeHeadlessMonitor();
// An SDL window of 320x240 times `scale` (0: the largest that fits). With
// `pace` > 0 (a machine paced at that many frames a second) each frame is
// shown a set time after its play-status read, else the picture is refreshed
// 70 times a second. Never waits for the display's retrace. Prints why and
// quits with 1 when no window can be opened.
std::unique_ptr<MonitorOutput> MakeSdlWindow(bool fullscreen, int scale, int pace);
// The web build only (host/web): the page's canvas; its key events go to the
// key buffer. `paced`: the machine finishes one frame a pace step, and each
// is drawn (otherwise the canvas is redrawn about 70 times a second).
std::unique_ptr<MonitorOutput> MakeCanvasMonitor(bool paced);
// The web build only: true in a browser page, false under node (where there
// is no canvas and no Web Audio).
bool WebInBrowser();

// The web build only: the page's say on a --seek while the machine composes
// its way there, asked at each play-status read with the clock's tick count
// before the read and the tick the gate waits for. The page may send the
// machine on to another tick (the answer), or hold it where it stands (it
// keeps machines parked along the show for quick seeks): then this gives
// the page its turns until it lets the machine go on.
uint32_t WebSeekTarget(uint32_t ticks, uint32_t target);

// --- audio output ---------------------------------------------------------------

// The music as an output pulls it: renders exactly `frames` interleaved
// stereo frames of 16-bit samples into `out`.
using RenderFunction = void (*)(int16_t* out, int frames);

// Where an output that is not a device puts the samples it renders.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void Write(const int16_t* samples, size_t frames) = 0;
    // Puts everything written so far into the sink's file, in order.
    virtual void Sync() {}
    // Empty while every write has succeeded; else the message naming the
    // file and the reason ("cannot write FILE: REASON"). Any thread.
    virtual std::string Failure() const { return {}; }
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;  // closes the output (and its sink)
    virtual int Rate() const = 0;
    // Starts pulling the music from `render`, from sample frame 0.
    virtual void Start(RenderFunction render) = 0;
    // After Stop returns, `render` is not called again, and a sink holds all
    // that was rendered.
    virtual void Stop() = 0;
    // The sink's failure (see AudioSink::Failure); empty for a device.
    virtual std::string Failure() const { return {}; }
    // A play-status read is being answered (main thread). An output that
    // renders on the main thread renders here (up to now, or the next
    // 1/70 s); a device keeps its own pace.
    virtual void StatusRead() = 0;
    // The sample frame being heard now (main thread).
    virtual uint64_t AudibleFrame() = 0;
    // True when nothing this output renders is heard or kept, from the first
    // frame to the last: the music only has to keep its time, not be mixed.
    virtual bool Discards() const { return false; }
    // The Pause key (host/pause.h): a device stops playing and goes on from
    // the same sample; an output that keeps pace with real time leaves the
    // paused time out.
    virtual void Pause(bool /*paused*/) {}
};

// Sample frames in the first `ticks` ticks of the 70 Hz clock at `rate`.
constexpr uint64_t FramesAtTick(uint64_t ticks, int rate) {
    return ticks * static_cast<uint64_t>(rate) / 70;
}

// The SDL audio device `name` (empty: the default output). On failure null,
// with the message in `error`.
std::unique_ptr<AudioOutput> MakeSdlAudioDevice(const std::string& name, int rate, std::string& error);
// The names of the SDL audio outputs found (for the set-up screen).
std::vector<std::string> SdlAudioDeviceNames();
// A stream on the PulseAudio server (or PipeWire's), on `sink` (empty: the
// server's default); the frame heard is the server's own latency figure for
// the stream. Null with the message in `error` when no server answers.
std::unique_ptr<AudioOutput> MakePulseAudioDevice(const std::string& sink, int rate, std::string& error);
// A heard device as the show should see it: `delay_ns` later (speakers or a
// receiver after the device, --audio-latency), and `lead()` earlier (may be
// null): how long after a play-status read the monitor shows its frame, so
// that the frame shows the sound heard as it appears.
std::unique_ptr<AudioOutput> MakeDelayedOutput(std::unique_ptr<AudioOutput> device, int64_t delay_ns,
                                               int64_t (*lead)());
// Renders, at each play-status read, the music up to the present moment into
// `sink` (may be null: no sound).
std::unique_ptr<AudioOutput> MakeSilentRenderer(int rate, std::unique_ptr<AudioSink> sink);
// Who else hears a tick renderer: at each read, after the sink, `tick` is
// given that read's sound; `close` runs when the renderer is closed, before
// its sink.
struct TickListener {
    void (*tick)(const int16_t* samples, size_t frames, int rate) = nullptr;
    void (*close)() = nullptr;
};
// Renders 1/70 s at each play-status read into `sink` (may be null), and
// hands each read's sound to `listener`. With `ahead` > 0 the music is
// rendered on a thread of its own, up to that many ticks before the reads:
// the same sound and positions, and the main thread free to compose.
std::unique_ptr<AudioOutput> MakeTickRenderer(int rate, std::unique_ptr<AudioSink> sink, TickListener listener = {},
                                              int ahead = 0);
// A WAV file being written; null when it cannot be created (errno says why).
std::unique_ptr<AudioSink> MakeWavSink(const std::string& path, int rate);
// The web build only: Web Audio through the page's audio context. While the
// browser holds the context suspended the music goes on silently in real
// time, and is heard from the moment it runs. Null, with the message in
// `error`, when there is no Web Audio.
std::unique_ptr<AudioOutput> MakeWebAudioOutput(int rate, std::string& error);
// --start (soundkit/fast_forward.h): silent virtual ticks until the music
// reaches the start order, then `then` from the sample reached.
std::unique_ptr<AudioOutput> MakeFastForwardOutput(std::unique_ptr<AudioOutput> then);

// --- clock --------------------------------------------------------------------------

using TickFunction = void (*)();

class FrameClock {
public:
    virtual ~FrameClock() = default;  // stops the clock
    // Starts from tick 0; `tick` (may be null) runs at every tick, on the
    // clock's own thread in real time. False if already running.
    virtual bool Start(TickFunction tick) = 0;
    // After Stop returns, `tick` is not called again.
    virtual void Stop() = 0;
    // Ticks delivered since Start.
    virtual uint32_t Ticks() const = 0;
    // True when time moves only as the play status is read (virtual time).
    virtual bool MovedByReads() const { return false; }
    // A play-status read is being answered (main thread); returns the tick
    // it sees. Virtual time moves on one tick here; in real time the
    // machine's speed is kept here, by sleeping until the pace moves on.
    virtual uint32_t StatusRead() = 0;
    // The Pause key (host/pause.h): real time stops delivering ticks and
    // goes on as if the paused time had not passed.
    virtual void Pause(bool /*paused*/) {}
};

// `speed`: frames a second the machine finishes at most (0: unpaced).
std::unique_ptr<FrameClock> MakeRealTimeClock(int speed);
std::unique_ptr<FrameClock> MakeVirtualClock();
// The web build only: the 70 Hz clock on the host's time, without a thread:
// the ticks that have fallen due are delivered at every play-status read and
// every pump. `speed`: frames a second the machine finishes at most (0:
// unpaced).
std::unique_ptr<FrameClock> MakeWebClock(int speed);
// --start: virtual ticks until the music reaches the start order, then
// `then`, counted on from the tick reached.
std::unique_ptr<FrameClock> MakeFastForwardClock(std::unique_ptr<FrameClock> then);

}  // namespace platform
