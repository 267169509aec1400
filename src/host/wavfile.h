// A WAV file being written: 16-bit stereo PCM. The header's sizes are
// filled in on Close, and also at once when a write fails, so that whatever
// way the program ends the header agrees with the samples in the file.
//
// Writes go straight to the file descriptor through a buffer of our own
// (no stdio), so the writer always knows how many bytes have reached the
// file. Append may run on a renderer thread while the main thread asks for
// Error(). One WAV file is written at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A file being written, as the immediate way out sees it.
struct WavFileState {
    std::atomic<bool> taken{false};
    std::atomic<int> fd{-1};
    std::atomic<int> rate{0};
    std::atomic<uint64_t> data_bytes{0};  // bytes after the header that reached the file
};

class WavFile {
public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    ~WavFile() { Close(); }

    // Creates the file (as an output: see output_file.h; with `fresh` made
    // anew) and writes its header; false with errno set when it cannot be
    // created or the header cannot be written.
    bool Open(const std::string& path, int rate, bool fresh = false);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends `frames` interleaved stereo frames. When a write fails the
    // file is finished where it stands (its header made to match the whole
    // frames in it, anything after them cut off), Error() gives the
    // system's error number, and further samples are dropped.
    void Append(const int16_t* samples, size_t frames);
    // Writes what is buffered and brings the header up to date; the file
    // stays open for more.
    void Sync();
    // Writes what is buffered and the final sizes, and closes the file.
    void Close();

    // 0 while every write has succeeded; else the errno of the first failure.
    int Error() const { return error_.load(std::memory_order_acquire); }
    const std::string& Path() const { return path_; }
    // Sample frames that have reached the file.
    uint64_t FramesWritten() const;

private:
    bool Flush();
    void Fail(int error);

    int fd_ = -1;
    std::string path_;
    int rate_ = 44100;
    std::vector<uint8_t> buffer_;
    uint64_t buffered_frames_ = 0;  // frames appended, in the file or in the buffer
    std::atomic<int> error_{0};
    WavFileState own_;                // when every shared slot is taken
    WavFileState* slot_ = &own_;
};

// For the immediate exit on a second signal, from a signal handler: makes
// the header of the WAV file being written match the whole frames that have
// reached it, and cuts off any part of a frame. Async-signal-safe; a write
// in progress on another thread is waited for (briefly).
void FinishWavAtOnce();

}  // namespace platform
