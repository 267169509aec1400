// A signal while the backgrounds load: start-up looks for it while it waits
// for the decoder, so even a file whose scan runs on to the size limit ends
// at once, through the usual way out (exit code 1), not after its last MCU.
// The program runs on a pseudo-terminal, so its lines arrive as printed.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/data_file.h"
#include "harness.h"
#include "lib/jpeg_writer.h"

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
    scratch::WriteBytes(dir / "1.jpg", bytes);

    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl(AFTERIMAGE_EXE, AFTERIMAGE_EXE, "--sound=none", "--video=none", "--clock=virtual",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The images are loading: the long file is being decoded.
        std::string out;
        bool signalled = false;
        char buffer[4096];
        for (;;) {
            struct pollfd pfd = {master, POLLIN, 0};
            if (poll(&pfd, 1, 30000) <= 0) break;
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) break;  // EIO once the program has ended
            out.append(buffer, static_cast<size_t>(got));
            if (!signalled && out.find("Loading images") != std::string::npos) {
                kill(pid, sig);
                signalled = true;
            }
        }
        close(master);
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
