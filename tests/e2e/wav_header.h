// What a finished WAV file from the program must look like: a 44-byte
// header whose sizes agree with the file's length, whole stereo frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

inline uint32_t Le32At(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16) | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Empty when the file is a WAV whose header matches its data; otherwise
// what is wrong.
inline std::string WavHeaderFault(const std::filesystem::path& path) {
    const std::vector<uint8_t> d = ReadFile(path);
    if (d.size() < 44) return "shorter than a header: " + std::to_string(d.size()) + " bytes";
    if (std::string(d.begin(), d.begin() + 4) != "RIFF" || std::string(d.begin() + 8, d.begin() + 16) != "WAVEfmt " ||
        std::string(d.begin() + 36, d.begin() + 40) != "data") {
        return "no RIFF/WAVE/fmt/data header at the start";
    }
    const uint64_t data = d.size() - 44;
    if (Le32At(d, 40) != data) {
        return "the header says " + std::to_string(Le32At(d, 40)) + " data bytes, the file holds " + std::to_string(data);
    }
    if (Le32At(d, 4) != data + 36) return "the RIFF size does not match the file";
    if (data % 4 != 0) return "the data is not whole stereo frames";
    return "";
}

// Bytes of sound data in the file (0 when it has no header).
inline uint64_t WavDataBytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec || size < 44 ? 0 : size - 44;
}

}  // namespace e2e
