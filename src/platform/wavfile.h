// A WAV file being written: 16-bit stereo PCM, sizes filled in on Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

class WavFile {
public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile() { Close(); }

    bool Open(const std::string& path, int rate);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends `frames` interleaved stereo frames.
    void Append(const int16_t* samples, size_t frames);
    // Writes the final sizes and closes the file.
    void Close();

private:
    FILE* file_ = nullptr;
    uint64_t frames_ = 0;
    int rate_ = 44100;
};

}  // namespace platform
