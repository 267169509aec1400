// The WAV writer: its header always agrees with the samples in the file --
// after Close, after a failed write, and after the immediate exit of a
// second signal -- and a failed write is reported with the system's reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/wav_header.h"
#include "host/wavfile.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::WavFile;

fs::path TempWav(const std::string& name) {
    return scratch::ProcessDir() / (name + ".wav");
}

std::vector<int16_t> Frames(size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7);
    return samples;
}

// Runs `body` in a child process (it may set limits or freeze the writer for
// good) and returns its exit code.
template <typename Body>
int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WavFile, TheHeaderGivesTheSamplesWritten) {
    const auto path = TempWav("plain");
    const auto samples = Frames(50000);
    WavFile wav;
    ASSERT_TRUE(wav.Open(path, 44100));
    wav.Append(samples.data(), 30000);
    wav.Append(samples.data() + 60000, 20000);
    wav.Close();
    EXPECT_EQ(e2e::WavHeaderFault(path), "");
    const auto bytes = e2e::ReadFile(path);
    ASSERT_EQ(bytes.size(), 44u + 50000u * 4u);
    EXPECT_EQ(e2e::Le32At(bytes, 24), 44100u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), 50000 * 4), 0);
    fs::remove(path);
}

TEST(WavFile, AFileThatCannotTakeItsHeaderIsNotOpened) {
    WavFile wav;
    errno = 0;
    EXPECT_FALSE(wav.Open("/dev/full", 44100));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(wav.IsOpen());
}

TEST(WavFile, AFailedWriteFinishesTheFileAndGivesTheReason) {
    // A file size limit stands in for a full disk: writes stop 2 bytes into
    // a frame.
    const auto path = TempWav("full");
    constexpr rlim_t LIMIT = 44 + 100002;
    const int code = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {LIMIT, LIMIT};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        WavFile wav;
        if (!wav.Open(path, 22050)) return 11;
        const auto samples = Frames(100000);
        wav.Append(samples.data(), 100000);
        if (wav.Error() != EFBIG) return 12;
        if (wav.FramesWritten() != 25000) return 13;
        wav.Append(samples.data(), 10);  // dropped
        wav.Close();
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(e2e::WavHeaderFault(path), "");
    EXPECT_EQ(e2e::WavDataBytes(path), 100000u);
    fs::remove(path);
}

TEST(WavFile, FinishingAtOnceLeavesAHeaderForWhatReachedTheFile) {
    const auto path = TempWav("at-once");
    const int code = InChild([&] {
        WavFile wav;
        if (!wav.Open(path, 44100)) return 11;
        const auto samples = Frames(40000);
        wav.Append(samples.data(), 40000);  // more than the buffer: some of it is in the file
        if (wav.FramesWritten() == 0 || wav.FramesWritten() == 40000) return 12;
        platform::FinishWavAtOnce();
        wav.Append(samples.data(), 40000);  // too late: nothing more reaches the file
        _exit(0);                           // as the signal handler leaves
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(e2e::WavHeaderFault(path), "");
    EXPECT_GT(e2e::WavDataBytes(path), 0u);
    EXPECT_LT(e2e::WavDataBytes(path), 40000u * 4u);
    fs::remove(path);
}

}  // namespace
