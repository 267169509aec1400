// Output files: opening them, and the check that none is another's file.
#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// What a name leads to: its folder's real path with its own name, and the
// file it stands for when there is one.
struct Identity {
    std::string name;      // empty when the folder cannot be resolved
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool shareable = false;  // a FIFO, device or socket: no contents to lose
};

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string text = real;
    std::free(real);
    return text;
}

// `follow`: the file the name leads to counts (an output written through
// its name); without it only the name (a fresh file: whatever is under the
// name is removed, which harms no file a link there leads to).
Identity IdentityOf(const std::string& path, bool follow) {
    Identity id;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        id.name = RealPath(path);
    } else if (const std::string real = RealPath(folder); !real.empty()) {
        id.name = real + (real == "/" ? "" : "/") + base;
    }
    struct stat st;
    if (follow && stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.shareable = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
        // A link followed leads to a name of its own too.
        if (S_ISREG(st.st_mode)) {
            if (const std::string real = RealPath(path); !real.empty() && id.name.empty()) id.name = real;
        }
    }
    return id;
}

bool Same(const Identity& a, const Identity& b) {
    if (a.shareable || b.shareable) return false;
    if (!a.name.empty() && a.name == b.name) return true;
    return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

struct RunFiles {
    std::vector<OutputFile> outputs;
    std::vector<std::string> inputs;
};
RunFiles run_files;

}  // namespace

void KeepRunFiles(std::vector<OutputFile> outputs, std::vector<std::string> inputs) {
    run_files.outputs = std::move(outputs);
    run_files.inputs = std::move(inputs);
}

void ResetRunFiles() { run_files = RunFiles{}; }

std::string LateOutputClash(const OutputFile& output) {
    std::vector<OutputFile> outputs = run_files.outputs;
    outputs.push_back(output);
    const std::string clash = OutputClash(outputs, run_files.inputs);
    // Only the late one's clash: the others were checked at start.
    return clash.rfind(output.what + " " + output.path + " ", 0) == 0 ? clash : "";
}

std::string OutputClash(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs) {
    std::vector<Identity> input_ids;
    for (const std::string& input : inputs) input_ids.push_back(IdentityOf(input, true));
    std::vector<Identity> output_ids;
    for (const OutputFile& output : outputs) {
        Identity id = IdentityOf(output.path, !output.fresh);
        for (const Identity& input : input_ids) {
            if (Same(id, input)) return output.what + " " + output.path + " is one of the show's data files";
        }
        for (size_t i = 0; i < output_ids.size(); ++i) {
            if (Same(id, output_ids[i])) {
                return output.what + " " + output.path + " is the same file as " + outputs[i].what + " " +
                       outputs[i].path;
            }
        }
        output_ids.push_back(id);
    }
    return "";
}

int OpenOutput(const std::string& path, bool fresh, std::string& reason) {
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    const bool fifo = exists && S_ISFIFO(st.st_mode);
    // Only a file, or a link to one or to nothing, is replaced: a FIFO or a
    // device (/dev/null), or a link to one, is written as it stands.
    if (exists && !S_ISREG(st.st_mode)) fresh = false;
    int flags = O_WRONLY | O_CLOEXEC;
    if (fifo && !fresh) {
        flags |= O_NONBLOCK;
    } else if (fresh) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            reason = std::strerror(errno);
            return -1;
        }
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    } else {
        flags |= O_CREAT | O_TRUNC;
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        reason = fifo && errno == ENXIO ? "nothing is reading from the FIFO" : std::strerror(errno);
        return -1;
    }
    if (flags & O_NONBLOCK) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenOutputStream(const std::string& path, bool fresh, std::string& reason) {
    const int fd = OpenOutput(path, fresh, reason);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        reason = std::strerror(errno);
        close(fd);
    }
    return file;
}

}  // namespace platform
