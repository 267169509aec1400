// The capture's progress bar: one line on standard error, rewritten in place,
// and only when standard error is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct CaptureProgress {
    uint32_t order = 0;         // music position
    uint32_t row = 0;
    uint64_t ticks = 0;         // frames captured so far (70 a second of show)
    uint64_t total_ticks = 0;   // the show's length in frames; 0 when not known
    double seconds = 0.0;       // wall-clock time since the capture began
};

// The line without its leading carriage return, e.g.
// "[#####...............] order 7 row 12  0:58.3 / 3:42.7  812 fps  0:14 left".
std::string ProgressLine(const CaptureProgress& progress);

class ProgressBar {
public:
    // on_terminal: whether anything is drawn at all.
    explicit ProgressBar(bool on_terminal) : on_terminal_(on_terminal) {}

    // Redraws the line, at most every tenth of a second of `seconds`.
    void Update(const CaptureProgress& progress);

    // Draws the line a last time and ends it.
    void End(const CaptureProgress& progress);

private:
    void Draw(const CaptureProgress& progress);

    bool on_terminal_;
    bool drawn_ = false;
    double last_draw_ = -1.0;
    size_t last_length_ = 0;
};

}  // namespace platform
