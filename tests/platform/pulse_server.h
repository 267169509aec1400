// A private PulseAudio server for sound tests and benchmarks: Debian's
// pulseaudio in a folder of its own (its home, runtime and state folders all
// there, nothing of the machine's read or written), with one null sink,
// "afterimage_test", whose monitor records what it plays. Clients reach it
// through server() (set PULSE_SERVER to it). Stopped with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace pulse_test {

inline bool Installed() { return access("/usr/bin/pulseaudio", X_OK) == 0 && access("/usr/bin/pactl", X_OK) == 0; }

// The output of `command` run with PULSE_SERVER=`server`.
inline std::string Run(const std::string& server, const std::string& command) {
    const std::string line = "PULSE_SERVER='" + server + "' " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class Server {
public:
    Server() {
        // A unix socket's path has room for about 100 characters; TMPDIR
        // may be longer.
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && std::strlen(tmp) < 60 ? tmp : "/tmp";
        std::string pattern = base + "/ai-pulse-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        dir_ = pattern;
        std::ofstream(dir_ / "server.pa") << "load-module module-null-sink sink_name=afterimage_test rate=44100\n"
                                          << "load-module module-native-protocol-unix socket=" << (dir_ / "native").string()
                                          << "\nset-default-sink afterimage_test\n";
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            const int log = open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(log >= 0 ? log : null, 1);
            dup2(log >= 0 ? log : null, 2);
            setenv("HOME", dir_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", (dir_ / "runtime").c_str(), 1);
            setenv("PULSE_STATE_PATH", (dir_ / "state").c_str(), 1);
            unsetenv("PULSE_SERVER");
            execl("/usr/bin/pulseaudio", "pulseaudio", "-n", "-F", (dir_ / "server.pa").c_str(), "--daemonize=no",
                  "--exit-idle-time=-1", "--use-pid-file=no", "--system=false", "--log-target=stderr",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string server = "unix:" + (dir_ / "native").string();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::filesystem::exists(dir_ / "native") && Run(server, "pactl info").find("afterimage_test") != std::string::npos) {
                server_ = server;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "unix:PATH", or empty when the server did not start.
    const std::string& server() const { return server_; }
    std::string Log() const {
        std::ifstream in(dir_ / "log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string server_;
};

}  // namespace pulse_test
