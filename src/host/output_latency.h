// How a device output works out the sample frame being heard now. The audio
// thread, after handing frames over, publishes where the output stands: the
// frames handed over so far, how long until the last of them is heard, and
// when that was true. The main thread reads it without a lock (the audio
// thread never waits for a reader) and moves it on by the time since.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

struct OutputPosition {
    uint64_t written = 0;    // sample frames handed to the output so far
    int64_t latency_ns = 0;  // until the last of them is heard, as of at_ns
    int64_t at_ns = 0;       // steady clock
    bool playing = true;     // false: the output stands still (not started, or run dry)
};

// The sample frame heard at `now_ns`: the last frame written less the
// latency, moved on by the time since `at_ns` while the output plays (never
// past the last frame written: with nothing more handed over the output
// falls silent), less
// `extra_ns` of delay after the output (speakers, a receiver). 0 until the
// first frame is heard.
uint64_t HeardFrame(const OutputPosition& position, int64_t now_ns, int rate, int64_t extra_ns);

// SDL gives no latency figure. After a callback the chunk it filled waits
// behind about one more device buffer (SDL double-buffers the device, and a
// sound server asked for SDL's buffer size keeps about that much), so the
// last frame handed over is heard two buffers later.
OutputPosition SdlPositionAfterCallback(uint64_t written, int buffer_frames, int rate, int64_t now_ns);

// PulseAudio (and PipeWire's server) reports on the stream: at the moment
// `reported_ns` (steady clock) the server had read `read_frames` of it, the
// sink held `sink_us` of sound not yet heard, the report took `transport_us`
// to come, and the stream was `playing` or not (a stream that has not yet
// started, or has run dry, stands still). The frame heard then was the one
// read less the sink's latency (plus the report's transport while playing);
// `written` frames have been handed over since the start.
OutputPosition PulsePosition(uint64_t written, uint64_t read_frames, int64_t sink_us, int64_t transport_us,
                             bool playing, int64_t reported_ns, int rate);

// The steady clock in nanoseconds.
int64_t SteadyNs();

// One writer publishes, any reader copies; the writer never waits.
class PositionBoard {
public:
    void Publish(const OutputPosition& position);
    OutputPosition Read() const;

private:
    std::atomic<uint32_t> sequence_{0};  // odd while a write is under way
    std::atomic<uint64_t> written_{0};
    std::atomic<int64_t> latency_ns_{0};
    std::atomic<int64_t> at_ns_{0};
    std::atomic<bool> playing_{true};
};

}  // namespace platform
