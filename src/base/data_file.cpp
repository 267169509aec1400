#include "base/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

DataFile Failed(DataFileError error, int sys_errno, std::string reason, bool opened = true) {
    DataFile result;
    result.opened = opened;
    result.error = error;
    result.sys_errno = sys_errno;
    result.reason = std::move(reason);
    return result;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    return "is not a regular file";
}

int data_folder = -1;
// Set by whichever thread reads a file (the backgrounds are decoded on one
// of their own while the main thread loads the music).
std::atomic<bool> data_file_missed{false};

}  // namespace

void SetDataFolder(int dir_fd) { data_folder = dir_fd; }
int DataFolder() { return data_folder; }
bool DataFileMissed() { return data_file_missed.load(); }

DataFile ReadDataFile(const char* path, std::size_t max_bytes, int dir_fd) {
    const bool from_data_folder = dir_fd == -1;
    if (from_data_folder) dir_fd = data_folder;
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
    const int fd = ::openat(dir_fd == -1 ? AT_FDCWD : dir_fd, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (from_data_folder && (err == ENOENT || err == ENOTDIR)) data_file_missed.store(true);
        return Failed(err == ENOENT || err == ENOTDIR ? DataFileError::NotFound : DataFileError::Unreadable, err,
                      std::strerror(err), false);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return Failed(DataFileError::Unreadable, err, std::strerror(err));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failed(DataFileError::NotRegular, 0, KindOf(info.st_mode));
    }
    const std::string too_large = "is larger than " + std::to_string(max_bytes) + " bytes";
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return Failed(DataFileError::TooLarge, 0, too_large);
    }
    DataFile result;
    result.opened = true;
    result.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // Read until the end: a file that grows while it is read is taken up to
    // one byte past the limit, then refused. Once the size the file had is
    // read, the end is looked for with a read into a small buffer of its
    // own, so that the usual file is not copied into a buffer twice its size.
    for (;;) {
        if (got == result.bytes.size()) {
            if (got > max_bytes) break;
            char probe[512];
            ssize_t n = ::read(fd, probe, sizeof probe);
            while (n < 0 && errno == EINTR) n = ::read(fd, probe, sizeof probe);
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                return Failed(DataFileError::Unreadable, err, std::strerror(err));
            }
            if (n == 0) break;
            const std::size_t grown = got + (got < 65536 ? 65536 : got);
            result.bytes.resize(grown < max_bytes + 1 ? grown : max_bytes + 1);
            const std::size_t kept = std::min(static_cast<std::size_t>(n), result.bytes.size() - got);
            std::memcpy(result.bytes.data() + got, probe, kept);
            got += kept;
            continue;
        }
        const ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Failed(DataFileError::Unreadable, err, std::strerror(err));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > max_bytes) return Failed(DataFileError::TooLarge, 0, too_large);
    result.bytes.resize(got);
    return result;
}

}  // namespace platform
