// The one safe whole-file read: what it reads, and what it turns away
// without blocking or taking the machine's memory.
#include "base/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::DataFileError;
using platform::ReadDataFile;

// Each test works in a folder named after the process id, so test processes running at once do not
// share files. Tests within one process reuse the same name in turn, which works because TearDown
// removes the folder with all it holds.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("datafile." + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before its path is returned.
    std::string Put(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    fs::path dir_;
};

TEST_F(DataFileTest, ReadsARegularFileWhole) {
    // The explicit length 6 keeps the zero byte, where a plain C string would end after one byte.
    // The limit equals the file's size, so it is inclusive.
    const auto file = ReadDataFile(Put("a.bin", std::string("\x01\x00\xFFxyz", 6)).c_str(), 6);
    ASSERT_TRUE(file.ok()) << file.reason;
    EXPECT_EQ(file.bytes, (std::vector<uint8_t>{1, 0, 0xFF, 'x', 'y', 'z'}));
    // An empty file is a success with no bytes; only ok() tells it from a failure.
    const auto empty = ReadDataFile(Put("empty.bin", "").c_str(), 6);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.bytes.empty());
}

TEST_F(DataFileTest, ReadsRelativeToAFolder) {
    Put("b.bin", "abc");
    const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir_fd, 0);
    // The bare name is found through dir_fd, as the file was put in dir_ and not in the current
    // directory.
    const auto file = ReadDataFile("b.bin", 100, dir_fd);
    ::close(dir_fd);
    ASSERT_TRUE(file.ok()) << file.reason;
    EXPECT_EQ(file.bytes.size(), 3u);
}

TEST_F(DataFileTest, TurnsAwayWhatIsNotARealFileOfItsKind) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte over the limit of 100 passed below.
    const std::string big = Put("big.bin", std::string(101, 'x'));
    struct Case {
        std::string path;
        DataFileError error;
        std::string reason;
    };
    const Case cases[] = {
        {(dir_ / "missing").string(), DataFileError::NotFound, "No such file or directory"},
        {(dir_ / "missing" / "x").string(), DataFileError::NotFound, "No such file or directory"},
        {dir_.string(), DataFileError::NotRegular, "is a directory"},
        {fifo, DataFileError::NotRegular, "is a FIFO"},      // and does not wait for a writer
        {"/dev/zero", DataFileError::NotRegular, "is a device"},  // endless
        {big, DataFileError::TooLarge, "is larger than 100 bytes"},
    };
    for (const Case& c : cases) {
        const auto file = ReadDataFile(c.path.c_str(), 100);
        EXPECT_EQ(file.error, c.error) << c.path;
        EXPECT_EQ(file.reason, c.reason) << c.path;
        EXPECT_TRUE(file.bytes.empty()) << c.path;
    }
}

TEST_F(DataFileTest, GivesTheSystemsReasonForAnUnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string path = Put("locked.bin", "abc");
    ::chmod(path.c_str(), 0);
    // Mode 0 stops the read but not the clean-up, since removing a file needs write permission on
    // its folder, not on the file.
    const auto file = ReadDataFile(path.c_str(), 100);
    EXPECT_EQ(file.error, DataFileError::Unreadable);
    EXPECT_EQ(file.reason, "Permission denied");
}

}  // namespace
