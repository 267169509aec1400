// A signal while the backgrounds load: the decoder looks for it between two
// MCUs, so even a file whose scan runs on to the size limit ends at once,
// through the usual way out (exit code 1), not after its last MCU.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "lib/jpeg_writer.h"
#include "platform/data_file.h"

namespace {

// Counts the progress marks ("■") in text.
size_t Marks(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("\u25A0"); at != std::string::npos; at = text.find("\u25A0", at + 1)) ++count;
    return count;
}

TEST(Loading, SignalDuringALongScanEndsTheProgram) {
    const auto dir = e2e::FreshDir("long_scan");
    e2e::CopyShow(dir, {"1.jpg"});
    // A picture, then zero bytes (short codes, over and over) up to the
    // size limit, then the end marker: thousands of MCUs past the frame.
    std::vector<uint8_t> bytes = tools::JpegEncode(320, 200, std::vector<uint32_t>(320 * 200, 0x406080), 75);
    bytes.resize(bytes.size() - 2);
    bytes.resize(platform::MAX_JPEG_BYTES - 2, 0x00);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    e2e::WriteFile(dir / "1.jpg", bytes);

    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        int out_pipe[2];
        ASSERT_EQ(pipe(out_pipe), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out_pipe[1], 1);
            close(out_pipe[0]);
            close(out_pipe[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl(AFTERIMAGE_EXE, AFTERIMAGE_EXE, "--sound=none", "--video=none", "--clock=virtual",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out_pipe[1]);
        // The first progress mark: the long file is being decoded.
        std::string out;
        bool signalled = false;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
            if (got <= 0) break;
            out.append(buffer, static_cast<size_t>(got));
            if (!signalled && Marks(out) > 0) {
                kill(pid, sig);
                signalled = true;
            }
        }
        close(out_pipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(signalled) << out;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The whole scan would print one mark per 64 of its 170,000-odd MCUs.
        EXPECT_LT(Marks(out), 1000u);
        EXPECT_EQ(out.find("0) Exit"), std::string::npos);  // never reached the mode menu
    }
}

}  // namespace
