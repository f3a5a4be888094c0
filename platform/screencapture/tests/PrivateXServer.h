// An X server of a test's own (Xvfb), for tests that change the screen layout or must not
// reach the shared test display. -noreset keeps what was set (monitors among it) when a
// short-lived client such as xrandr is the last to leave.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtr::testing {

class PrivateXServer {
public:
    // `screen` as Xvfb's -screen takes it ("640x240x24"); display() is empty when it did not start.
    // The display number is chosen here, not by the server: a server left to pick one takes a
    // number whose lock file is free even when another server (one run without a lock, or
    // whose lock was taken away) listens there, and then clients asking for it reach that
    // other server. A number anyone listens on is passed over, and a server told a number it
    // cannot have whole exits: the next number is tried (servers started at once race too).
    explicit PrivateXServer(const char* screen) {
        int number = 100 + static_cast<int>(getpid() % 800);
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt, ++number) {
            while (inUse(number)) ++number;
            start(screen, number);
        }
    }
    ~PrivateXServer() { terminate(SIGTERM); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    // Ends the server with `signal` and waits for it (a test of a server going away).
    void terminate(int signal) {
        if (pid_ > 0) {
            kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Runs xrandr on this server; true when it succeeded.
    bool xrandr(const std::string& arguments) const {
        return std::system(("xrandr -display " + display_ + " " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

private:
    // A lock file names it, or a socket of its name is listened on (the abstract ones are
    // shared with servers whose /tmp is not this one).
    static bool inUse(int number) {
        const std::string n = std::to_string(number);
        if (access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0) return true;
        std::ifstream sockets("/proc/net/unix");
        const std::string name = "/tmp/.X11-unix/X" + n;
        for (std::string line; std::getline(sockets, line);)
            if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
                (line[line.size() - name.size() - 1] == ' ' || line[line.size() - name.size() - 1] == '@'))
                return true;
        return false;
    }

    void start(const char* screen, int number) {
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
            const std::string display = ":" + std::to_string(number);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "9", "-noreset", "-screen", "0", screen, "-nolisten",
                   "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and its line's end apart: a read may bring the digits
        // alone, or some of them.
        std::string said;
        bool whole = false;
        for (char c = 0; !whole && said.size() < 16;) {
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (c == '\n') whole = true;
            else said += c;
        }
        close(fds[0]);
        if (whole && said == std::to_string(number)) {
            display_ = ":" + said;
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
