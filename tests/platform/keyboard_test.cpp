// The key buffer and standard input as a key source; the exit path's hooks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/quit.h"
#include "pc/keyboard.h"

namespace {

using namespace platform;

// Puts `bytes` on standard input (then its end) for the life of the object.
class StdinFrom {
public:
    explicit StdinFrom(const std::string& bytes) {
        saved_ = dup(STDIN_FILENO);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        ResetKeyboard();
    }
    ~StdinFrom() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        ResetKeyboard();
    }

private:
    int saved_ = -1;
};

TEST(Keyboard, AWaitingKeyIsNotConsumedByTheTest) {
    StdinFrom input("");
    EXPECT_FALSE(KeyWaiting());
    PushKey('x');
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_FALSE(KeyWaiting());
}

TEST(Keyboard, StandardInputGivesOneKeyPerByteAndItsEndIsNoKey) {
    StdinFrom input("5a\n\x1b");
    EXPECT_TRUE(KeyWaiting()) << "a byte waiting on standard input is a key press";
    EXPECT_EQ(ReadKey(), '5');
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), KEY_ENTER);
    EXPECT_EQ(ReadKey(), KEY_ESCAPE);
    EXPECT_FALSE(KeyWaiting()) << "the end of standard input is not a key";
    EXPECT_EQ(ReadKey(), KEY_NONE);
    EXPECT_EQ(ReadKeyTimeout(10), KEY_NONE);
}

TEST(Keyboard, TheBufferHolds32KeysAndDropsTheRest) {
    StdinFrom input("");
    for (int i = 0; i < 40; ++i) PushKey('a' + i % 26);
    std::vector<int> keys;
    while (KeyWaiting()) keys.push_back(ReadKey());
    ASSERT_EQ(keys.size(), 32u);
    EXPECT_EQ(keys.front(), 'a');
    EXPECT_EQ(keys.back(), 'a' + 31 % 26);
}

TEST(Keyboard, AClosedStandardInputIsItsEnd) {
    // poll says POLLNVAL for a closed descriptor: that is the end of input,
    // not a key, and not something to poll again for ever. In a child, so
    // that a wait that never ends is cut short.
    const pid_t pid = fork();
    if (pid == 0) {
        close(STDIN_FILENO);
        ResetKeyboard();
        alarm(5);
        const bool waiting = KeyWaiting();
        _exit(!waiting && ReadKey() == KEY_NONE && ReadKeyTimeout(-1) == KEY_NONE ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

std::vector<int> hook_calls;

TEST(Quit, HooksRunOnceNewestFirstAndThrowingModeReportsTheCode) {
    SetQuitThrows(true);
    hook_calls.clear();
    AtQuit([] { hook_calls.push_back(1); });
    AtQuit([] { hook_calls.push_back(2); });
    try {
        Quit(7);
        FAIL() << "Quit returned";
    } catch (const QuitRequest& request) {
        EXPECT_EQ(request.code, 7);
    }
    EXPECT_EQ(hook_calls, (std::vector<int>{2, 1}));
    EXPECT_THROW(Quit(1), QuitRequest);
    EXPECT_EQ(hook_calls.size(), 2u) << "a hook runs once";
}

}  // namespace
