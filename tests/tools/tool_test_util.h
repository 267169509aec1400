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

#include "scratch.h"

namespace tooltest {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed at scope end, and
// whole-file reads and writes (tests/scratch.h).
using TempDir = scratch::Dir;
using scratch::ReadBytes;
using scratch::WriteBytes;
using scratch::WriteText;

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
