#pragma once
// A child process with pipes to its standard input and output (the real
// game driven line by line).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace test {

class Child {
public:
    explicit Child(const std::vector<std::string>& argv, bool quiet_stderr = true) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            if (quiet_stderr) {
                int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, 2);
            }
            close(in[1]);
            close(out[0]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Child() {
        close_input();
        if (from_) fclose(from_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    /// Sends one line and reads one line back ("" at end of output).
    std::string ask(const std::string& line) {
        without_sigpipe([&] {
            std::fputs((line + "\n").c_str(), to_);
            std::fflush(to_);
        });
        return read_line();
    }
    std::string read_line() {
        std::string s;
        int c;
        while ((c = std::fgetc(from_)) != EOF && c != '\n') s += static_cast<char>(c);
        return s;
    }
    /// Everything left on its standard output.
    std::string read_all() {
        std::string s;
        int c;
        while ((c = std::fgetc(from_)) != EOF) s += static_cast<char>(c);
        return s;
    }
    void close_input() {
        if (to_) without_sigpipe([&] { fclose(to_); });
        to_ = nullptr;
    }
    /// Waits for the exit; returns the exit code (or 128 + signal).
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // A write to a child that died fails (and ask() answers ""), failing the
    // test; it must not end the test program, and every test after it, with SIGPIPE.
    template <class F> static void without_sigpipe(F&& write) {
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        write();
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    bool reaped_ = false;
};

}  // namespace test
