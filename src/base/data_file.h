// Reading one data file whole, the one safe way: only a regular file is read
// (a directory, FIFO, socket or device is turned away without blocking: the
// file is opened non-blocking and checked with fstat before any read), and
// never more than a limit that fits any real file of its kind, so an endless
// or huge file cannot take the machine's memory. The bytes are read in one
// go; readers then parse memory, not the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class DataFileError {
    None,
    NotFound,     // ENOENT (or ENOTDIR on the way)
    Unreadable,   // any other failure to open or read: errno says which
    NotRegular,   // a directory, FIFO, socket or device
    TooLarge,     // more bytes than the limit
};

struct DataFile {
    std::vector<uint8_t> bytes;
    DataFileError error = DataFileError::None;
    int sys_errno = 0;   // for NotFound and Unreadable
    std::string reason;  // plain words: "No such file or directory", "is a directory",
                         // "is larger than 16777216 bytes", ...
    bool opened = false; // the file was opened: an Unreadable error came from reading it
    bool ok() const { return error == DataFileError::None; }
};

// Reads path (relative to dir_fd when that is not -1, else to the data
// folder), at most max_bytes.
DataFile ReadDataFile(const char* path, std::size_t max_bytes, int dir_fd = -1);

// The folder the show's files are read from when a read names none: an open
// directory, or -1 for the current directory (the default). Set once at
// start-up (data_folder.h); the descriptor stays open for the whole run.
void SetDataFolder(int dir_fd);
int DataFolder();

// True once a read from the data folder found no file there.
bool DataFileMissed();

// Size limits that fit every real file of each kind with room to spare.
constexpr std::size_t MAX_MODULE_BYTES = 64u << 20;
constexpr std::size_t MAX_JPEG_BYTES = 16u << 20;
constexpr std::size_t MAX_PCX_BYTES = 64u << 20;
constexpr std::size_t MAX_ASC_BYTES = 64u << 20;

}  // namespace platform
