// Helpers for the tool tests: temporary folders, file copies, running a
// command and collecting its output and exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at scope end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "afterimage-tools-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct RunResult {
    int code = -1;
    std::string output;  // standard output and error together
};

// Runs a shell command line; stdin is empty, so nothing can wait for a key.
inline RunResult RunCommand(const std::string& command) {
    RunResult r;
    std::string line = command;
    line.append(" </dev/null 2>&1");
    std::FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string Quote(const fs::path& p) {
    std::string q(1, '\'');
    q.append(p.string());
    q.push_back('\'');
    return q;
}

// Words joined by blanks into one command line.
inline std::string Words(std::initializer_list<std::string> words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line.push_back(' ');
        line.append(w);
    }
    return line;
}

}  // namespace tooltest
