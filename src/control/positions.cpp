// The positions record: a CSV line per presented frame.
#include "control/positions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/output_file.h"
#include "base/quit.h"

namespace control {
namespace {

// Turns each frame's choice into a CSV line and appends it to one shared stream. A null stream
// means no record is open, and recording or closing then does nothing. A failed write stays in the
// stream's error flag until ClosePositions reports it.
FILE* record = nullptr;
std::string record_path;

// The comma goes in even for a negative value, so later columns keep their place.
void AppendNumber(std::string& line, int64_t value) {
    line += ',';
    if (value >= 0) line += std::to_string(value);
}

}  // namespace

std::string PositionsLine(const FrameChoice& c) {
    std::string line = std::to_string(c.tick) + ',' + std::to_string(c.position) + ',' + std::to_string(c.pattern) +
                       ',' + std::to_string(c.row) + ',' + std::to_string(c.sync);
    // Index 0 is written as 1; -1 is passed on unchanged, since adding 1 would record a 0 instead
    // of an empty field.
    AppendNumber(line, c.background >= 0 ? c.background + 1 : -1);
    AppendNumber(line, c.overlay >= 0 ? c.overlay + 1 : -1);
    AppendNumber(line, c.object);
    line += '\n';
    return line;
}

bool OpenPositions(const std::string& path, std::string& reason) {
    ClosePositions();
    record = platform::OpenOutputStream(path, false, reason);
    if (!record) return false;
    if (std::fputs(POSITIONS_HEADER, record) < 0) {
        reason = std::strerror(errno);
        std::fclose(record);
        record = nullptr;
        return false;
    }
    record_path = path;
    platform::AtQuit(ClosePositions);
    return true;
}

void RecordFrame(const FrameChoice& choice) {
    if (!record) return;
    const std::string line = PositionsLine(choice);
    std::fwrite(line.data(), 1, line.size(), record);
}

void ClosePositions() {
    if (!record) return;
    const bool failed = std::ferror(record) != 0 || std::fflush(record) != 0;
    // Saved before fclose, which may overwrite errno.
    const int err = errno;
    const bool closed = std::fclose(record) == 0;
    record = nullptr;
    if (failed || !closed) {
        std::fprintf(stderr, "afterimage: cannot write %s: %s\n", record_path.c_str(), std::strerror(failed ? err : errno));
    }
}

}  // namespace control
