// The capture's progress line.
#include "capture/progress.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// Turns a capture's counters into one line of text and keeps it current on standard error.
// ProgressLine builds the text, with Clock for its times, and Draw prints it over the line before.
// Update calls Draw at a limited rate; End calls it without the limit, then closes the line and
// turns the bar off.
constexpr int BAR_CELLS = 20;
constexpr double REDRAW_SECONDS = 0.1;

std::string Clock(double seconds, bool tenths) {
    // Converting a negative double to uint64_t is undefined, so it counts as 0. The rest is cut to
    // whole tenths: 83.5 s is 835, giving 835 / 600 = 1, 835 / 10 % 60 = 23 and 835 % 10 = 5, so
    // 1:23.5.
    if (seconds < 0) seconds = 0;
    const uint64_t tenth = static_cast<uint64_t>(seconds * 10.0);
    char text[32];
    if (tenths) {
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenth / 600),
                      static_cast<unsigned long long>(tenth / 10 % 60), static_cast<unsigned long long>(tenth % 10));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(tenth / 600),
                      static_cast<unsigned long long>(tenth / 10 % 60));
    }
    return text;
}

}  // namespace

std::string ProgressLine(const CaptureProgress& p) {
    constexpr double FPS = 70.0;
    const double done = p.total_ticks > 0 ? std::min(1.0, static_cast<double>(p.ticks) / p.total_ticks) : 0.0;
    const int cells = static_cast<int>(done * BAR_CELLS);
    char bar[BAR_CELLS + 1];
    for (int i = 0; i < BAR_CELLS; ++i) bar[i] = i < cells ? '#' : '.';
    bar[BAR_CELLS] = '\0';
    const std::string now = Clock(static_cast<double>(p.ticks) / FPS, true);
    const std::string total = p.total_ticks > 0 ? Clock(static_cast<double>(p.total_ticks) / FPS, true) : "?";
    const double rate = p.seconds > 0 ? static_cast<double>(p.ticks) / p.seconds : 0.0;
    std::string left;
    if (p.total_ticks > 0 && rate > 0) {
        // The counts are unsigned: past the total the difference would wrap, so it is held at 0.
        const double seconds = static_cast<double>(p.total_ticks > p.ticks ? p.total_ticks - p.ticks : 0) / rate;
        left = "  " + Clock(seconds, false) + " left";
    }
    char line[160];
    std::snprintf(line, sizeof line, "[%s] order %u row %u  %s / %s  %llu fps%s", bar, p.order, p.row, now.c_str(),
                  total.c_str(), static_cast<unsigned long long>(rate), left.c_str());
    return line;
}

void ProgressBar::Draw(const CaptureProgress& progress) {
    std::string line = ProgressLine(progress);
    const size_t length = line.size();
    // Blank out what a longer previous line left behind.
    if (length < last_length_) line.append(last_length_ - length, ' ');
    // The length without the padding, so that blanks are not carried from line to line.
    last_length_ = length;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Update(const CaptureProgress& progress) {
    if (!on_terminal_) return;
    // The negative start value lets the first update draw at once.
    if (last_draw_ >= 0 && progress.seconds - last_draw_ < REDRAW_SECONDS) return;
    last_draw_ = progress.seconds;
    Draw(progress);
}

void ProgressBar::End(const CaptureProgress& progress) {
    if (!on_terminal_) return;
    Draw(progress);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // Later calls of Update or End now do nothing, so the finished line stays.
    on_terminal_ = false;
}

}  // namespace platform
