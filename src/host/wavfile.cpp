// WAV writer for the sound kit's file output.
#include "host/wavfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "base/little_endian.h"
#include "base/output_file.h"
#include "base/quit.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");
constexpr size_t HEADER_BYTES = 44;
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;  // a RIFF size is 32 bits
constexpr size_t BUFFER_BYTES = 64 * 1024;

using Header = std::array<uint8_t, HEADER_BYTES>;

// Plain arithmetic only: also built inside a signal handler.
Header MakeHeader(int rate, uint32_t data_bytes) {
    Header h{};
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

// The files being written, as FinishWavAtOnce sees them: each open file
// takes a slot of its own (a capture's sound and a --sound=wav: file are
// written side by side, each with its own count).
constexpr int MAX_OPEN_FILES = 4;
WavFileState open_files[MAX_OPEN_FILES];
// The writer sets `busy` around every write and the close; FinishWavAtOnce
// sets `frozen` and waits for `busy` to clear. Each sets its own flag before
// looking at the other's, so at least one of them sees the other.
std::atomic<bool> busy{false};
std::atomic<bool> frozen{false};

bool Enter() {
    busy.store(true);
    if (frozen.load()) {
        busy.store(false);
        return false;
    }
    return true;
}
void Leave() { busy.store(false); }

// Makes the header say `data_bytes` rounded down to whole frames, and cuts a
// regular file to match. Async-signal-safe.
void FinishHeader(int fd, int rate, uint64_t data_bytes) {
    const uint64_t whole = std::min(data_bytes / 4 * 4, MAX_DATA_BYTES / 4 * 4);
    const Header h = MakeHeader(rate, static_cast<uint32_t>(whole));
    ssize_t ignored = pwrite(fd, h.data(), h.size(), 0);
    (void)ignored;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) != HEADER_BYTES + whole) {
        int cut = ftruncate(fd, static_cast<off_t>(HEADER_BYTES + whole));
        (void)cut;
    }
}

// Writes all of `bytes` at the file's end; false on failure (errno set) or
// when FinishWavAtOnce has taken over (errno 0).
bool WriteAll(WavFileState& current, int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        if (!Enter()) {
            errno = 0;
            return false;
        }
        const ssize_t wrote = write(fd, bytes, size);
        const int error = errno;
        if (wrote > 0) current.data_bytes.fetch_add(static_cast<uint64_t>(wrote));
        Leave();
        if (wrote < 0 && error == EINTR) continue;
        if (wrote <= 0) {
            errno = wrote == 0 ? ENOSPC : error;
            return false;
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

bool WavFile::Open(const std::string& path, int rate, bool fresh) {
    Close();
    std::string reason;
    const int fd = OpenOutput(path, fresh, reason);
    if (fd < 0) return false;
    const Header h = MakeHeader(rate, 0);
    size_t done = 0;
    while (done < h.size()) {
        const ssize_t wrote = write(fd, h.data() + done, h.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote == 0 ? ENOSPC : errno;
            close(fd);
            errno = error;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    fd_ = fd;
    path_ = path;
    rate_ = rate;
    buffer_.clear();
    buffer_.reserve(BUFFER_BYTES);
    buffered_frames_ = 0;
    error_.store(0);
    slot_ = &own_;
    for (WavFileState& slot : open_files) {
        if (!slot.taken.exchange(true)) {
            slot_ = &slot;
            break;
        }
    }
    slot_->rate.store(rate);
    slot_->data_bytes.store(0);
    slot_->fd.store(fd);
    AtQuitAtOnce(FinishWavAtOnce);
    return true;
}

uint64_t WavFile::FramesWritten() const { return fd_ >= 0 ? slot_->data_bytes.load() / 4 : 0; }

void WavFile::Fail(int error) {
    if (error == 0) return;  // FinishWavAtOnce has the file now
    int expected = 0;
    error_.compare_exchange_strong(expected, error);
    buffer_.clear();
    if (Enter()) {
        FinishHeader(fd_, rate_, slot_->data_bytes.load());
        Leave();
    }
}

bool WavFile::Flush() {
    if (buffer_.empty()) return true;
    const bool ok = WriteAll(*slot_, fd_, buffer_.data(), buffer_.size());
    if (!ok) {
        Fail(errno);
        return false;
    }
    buffer_.clear();
    return true;
}

void WavFile::Append(const int16_t* samples, size_t frames) {
    if (fd_ < 0 || Error() != 0) return;
    if ((buffered_frames_ + frames) * 4 > MAX_DATA_BYTES) return;  // the file is full
    buffered_frames_ += frames;
    // Samples are little-endian in the file, as on the machines we build for.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
    size_t size = frames * 4;
    while (size > 0) {
        const size_t room = BUFFER_BYTES - buffer_.size();
        const size_t take = std::min(room, size);
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (buffer_.size() == BUFFER_BYTES && !Flush()) return;
    }
}

void WavFile::Sync() {
    if (fd_ < 0 || Error() != 0 || !Flush()) return;
    if (Enter()) {
        FinishHeader(fd_, rate_, slot_->data_bytes.load());
        Leave();
    }
}

void WavFile::Close() {
    if (fd_ < 0) return;
    if (Error() == 0) Flush();
    if (Enter()) {
        if (Error() == 0) FinishHeader(fd_, rate_, slot_->data_bytes.load());
        slot_->fd.store(-1);
        slot_->taken.store(false);
        close(fd_);
        Leave();
    }
    fd_ = -1;
    buffer_.clear();
}

void FinishWavAtOnce() {
    frozen.store(true);
    // A write on another thread finishes first; on this thread (the handler
    // interrupted it) there is nothing to wait for, so the wait is short.
    for (int i = 0; i < 50 && busy.load(); ++i) {
        struct timespec pause = {0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    for (WavFileState& file : open_files) {
        const int fd = file.fd.load();
        if (fd >= 0) FinishHeader(fd, file.rate.load(), file.data_bytes.load());
    }
}

}  // namespace platform
