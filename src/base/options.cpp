// The emulated PC's settings, as the command line gave them.
#include "base/options.h"

#include <cstring>

namespace platform {

Options options;

CaptureFormat CaptureFormatOf(const std::string& path) {
    // Only the path's letters are lowered, so suffix must be given in lower case.
    auto ends = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        // A name that is nothing but the ending, such as ".mkv", does not match. For "A.MKV", 5 -
        // 4 starts the comparison at index 1, the dot.
        if (path.size() <= n) return false;
        for (size_t i = 0; i < n; ++i) {
            const char c = path[path.size() - n + i];
            if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
        }
        return true;
    };
    if (ends(".mkv")) return CaptureFormat::Mkv;
    if (ends(".mp4")) return CaptureFormat::Mp4;
    if (ends(".y4m")) return CaptureFormat::Y4m;
    return CaptureFormat::None;
}

void ResetOptions() { options = Options{}; }

}  // namespace platform
