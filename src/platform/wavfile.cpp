// WAV writer for the sound kit's file output.
#include "platform/wavfile.h"

#include <array>
#include <bit>

#include "platform/little_endian.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;  // a RIFF size is 32 bits

std::array<uint8_t, 44> Header(int rate, uint32_t data_bytes) {
    std::array<uint8_t, 44> h{};
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    const size_t at[] = {0, 8, 12, 36};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) h[at[i] + j] = static_cast<uint8_t>(tags[i][j]);
    }
    PutLe32(h.data() + 4, 36 + data_bytes);
    PutLe32(h.data() + 16, 16);                               // fmt chunk size
    PutLe16(h.data() + 20, 1);                                // PCM
    PutLe16(h.data() + 22, 2);                                // stereo
    PutLe32(h.data() + 24, static_cast<uint32_t>(rate));
    PutLe32(h.data() + 28, static_cast<uint32_t>(rate) * 4);  // bytes per second
    PutLe16(h.data() + 32, 4);                                // bytes per frame
    PutLe16(h.data() + 34, 16);                               // bits per sample
    PutLe32(h.data() + 40, data_bytes);
    return h;
}

}  // namespace

bool WavFile::Open(const std::string& path, int rate) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    frames_ = 0;
    rate_ = rate;
    auto h = Header(rate, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

void WavFile::Append(const int16_t* samples, size_t frames) {
    if (!file_) return;
    if ((frames_ + frames) * 4 > MAX_DATA_BYTES) return;  // the file is full
    // Samples are little-endian in the file, as on the machines we build for.
    frames_ += std::fwrite(samples, 4, frames, file_);
}

void WavFile::Close() {
    if (!file_) return;
    auto h = Header(rate_, static_cast<uint32_t>(frames_ * 4));
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace platform
