// An X server of a test's own (Xvfb), for tests that change the screen layout or must not
// reach the shared test display. -noreset keeps what was set (monitors among it) when a
// short-lived client such as xrandr is the last to leave.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtr::testing {

class PrivateXServer {
public:
    // `screen` as Xvfb's -screen takes it ("640x240x24"); display() is empty when it did not start.
    // Servers started at once can pick the same free display number, and the one that then
    // cannot listen there exits instead of trying the next: a server that names no display
    // is started again (a few times).
    explicit PrivateXServer(const char* screen) {
        for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) start(screen);
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    // Runs xrandr on this server; true when it succeeded.
    bool xrandr(const std::string& arguments) const {
        return std::system(("xrandr -display " + display_ + " " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

private:
    void start(const char* screen) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], 9);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "9", "-noreset", "-screen", "0", screen, "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n;
        do n = read(fds[0], buf, sizeof buf - 1);
        while (n < 0 && errno == EINTR);
        close(fds[0]);
        if (n > 1) {
            display_ = ":" + std::string(buf, static_cast<std::size_t>(n - 1));
            pid_ = pid;
            return;
        }
        // It ended (or never named a display): leave no process behind.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace qtr::testing
