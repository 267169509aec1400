// Files for tests, one copy for every folder of tests: a fresh folder under
// the temporary directory (TMPDIR, or /tmp), removed at scope end, the test
// process's own folder, removed at its end, and whole-file reads and writes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "lib/files.h"

namespace scratch {

class Dir {
public:
    Dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "afterimage-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Dir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    const std::filesystem::path& path() const { return path_; }  // empty when none could be made

private:
    std::filesystem::path path_;
};

// This test process's own folder under the temporary directory, made on first
// use and removed with everything in it when the process ends, so that runs
// of the tests leave nothing behind. Empty when none could be made.
inline const std::filesystem::path& ProcessDir() {
    struct Owned {
        std::filesystem::path path;
        pid_t owner = getpid();  // a forked child that exits leaves it alone
        Owned() {
            std::string pattern = (std::filesystem::temp_directory_path() / "afterimage-test-XXXXXX").string();
            if (mkdtemp(pattern.data()) != nullptr) path = pattern;
        }
        ~Owned() {
            std::error_code ignored;
            if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ignored);
        }
    };
    static Owned owned;
    return owned.path;
}

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using tools::WriteBytes;  // tools/lib/files.h

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace scratch
