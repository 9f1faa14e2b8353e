#pragma once
// A virtual X server of the test's own (Debian's Xvfb) on the display number
// the server chose itself (-displayfd): servers of tests running side by side
// never look for the same number.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test {

class Display {
public:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    /// Whether this machine can make one.
    static bool available() { return std::filesystem::exists(kXvfb); }

    /// Starts a server with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and
    /// waits until it takes clients; ok() is false when it could not start.
    explicit Display(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (!available() || pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server writes its display number on this descriptor once it listens.
            const int out = dup(fds[1]);  // without close-on-exec
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(out);
            execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        // A loaded machine starts a server in well under a minute.
        while (pid_ > 0 && poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty() && c == '\n') name_ = ":" + number;
    }
    ~Display() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return !name_.empty(); }
    /// ":N"
    const std::string& name() const { return name_; }
    /// `argv` run on this display.
    std::vector<std::string> wrap(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"/usr/bin/env", "DISPLAY=" + name_});
        return argv;
    }
    /// A shell command's prefix that runs it on this display.
    std::string shell() const { return "DISPLAY=" + name_ + " "; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace test
