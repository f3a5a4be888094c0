// The audio daemon: keeps the application-audio capture sink while clients are registered
// and puts the user's output back for a client that dies without unregistering.
//   qtr-audio-daemon [--socket PATH] [--idle-exit-seconds N]
// Listens on PATH (default $XDG_RUNTIME_DIR/qtr-audio/daemon.sock, in a folder only the
// user can enter); talks only to peers of its own user; leaves after N seconds (default 10)
// without clients or connections. A second daemon on the same socket leaves at once.
// Exit 0; 1 when it cannot listen or reach the sound server; 2 on usage errors.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QTRAudio2/Switching/AudioDaemonConnection.h"
#include "platform/audiodaemon/AudioDaemonCore.h"
#include "tools/common/Numbers.h"

using namespace qtr;

namespace {

volatile std::sig_atomic_t quitRequested = 0;

int usage(const std::string& why) {
    std::fprintf(stderr, "qtr-audio-daemon: %s\nusage: qtr-audio-daemon [--socket PATH] [--idle-exit-seconds N]\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath = daemonsocket::defaultSocketPath();
    double idleExit = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + arg);
        const std::string value = argv[++i];
        if (arg == "--socket") socketPath = value;
        else if (arg == "--idle-exit-seconds") {
            auto n = tools::number(value);
            if (!n || *n < 0) return usage("bad idle time " + value);
            idleExit = *n;
        } else return usage("unknown option " + arg);
    }
    if (socketPath.empty()) return usage("no socket path (XDG_RUNTIME_DIR is not set)");
    std::string error;
    const auto folder = std::filesystem::path(socketPath).parent_path().string();
    if (!daemonsocket::ensurePrivateFolder(folder, &error)) {
        std::fprintf(stderr, "qtr-audio-daemon: %s\n", error.c_str());
        return 1;
    }
    if (int other = daemonsocket::connectTo(socketPath, nullptr); other >= 0) {
        ::close(other);  // one daemon is enough
        return 0;
    }
    platform::PulseControl pulse("Dovovo6 audio daemon");
    if (!pulse.connected()) {
        std::fprintf(stderr, "qtr-audio-daemon: no sound server (%s)\n", pulse.lastError().c_str());
        return 1;
    }
    const int listener = daemonsocket::listenOn(socketPath, &error);
    if (listener < 0) {
        std::fprintf(stderr, "qtr-audio-daemon: cannot listen on %s: %s\n", socketPath.c_str(), error.c_str());
        return 1;
    }
    std::signal(SIGTERM, [](int) { quitRequested = 1; });
    std::signal(SIGINT, [](int) { quitRequested = 1; });
    std::signal(SIGPIPE, SIG_IGN);

    platform::AudioDaemonCore core(pulse);
    std::map<int, platform::PeerCredentials> connections;
    auto lastBusy = std::chrono::steady_clock::now();
    while (!quitRequested) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        std::vector<int> polled;  // the connections in `fds`, in order
        for (auto& [fd, peer] : connections) {
            fds.push_back({fd, POLLIN, 0});
            polled.push_back(fd);
        }
        const auto watches = core.watches();
        std::vector<pid_t> watchedPids;
        for (auto& [pid, fd] : watches) {
            if (fd < 0) continue;
            fds.push_back({fd, POLLIN, 0});
            watchedPids.push_back(pid);
        }
        const int ready = ::poll(fds.data(), fds.size(), 200);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                platform::PeerCredentials peer;
                if (fd >= 0 && daemonsocket::peerCredentials(fd, peer.pid, peer.uid) && core.acceptsPeer(peer))
                    connections[fd] = peer;
                else if (fd >= 0)
                    ::close(fd);  // another user: not a word
            }
            const std::size_t firstWatch = 1 + polled.size();
            std::vector<int> closed;
            for (std::size_t c = 0; c < polled.size(); ++c) {
                const int fd = polled[c];
                const auto& peer = connections[fd];
                const auto revents = fds[1 + c].revents;
                if (!(revents & (POLLIN | POLLHUP | POLLERR))) continue;
                std::string why;
                auto request = daemonsocket::receiveJson(fd, 0, &why);
                if (!request) {
                    if (why != "bad reply") closed.push_back(fd);
                    else daemonsocket::sendJson(fd, {{"ok", false}, {"error", "not JSON"}});
                    continue;
                }
                if (!daemonsocket::sendJson(fd, core.handle(*request, peer))) closed.push_back(fd);
            }
            for (int fd : closed) {
                ::close(fd);
                connections.erase(fd);
            }
            for (std::size_t w = 0; w < watchedPids.size(); ++w)
                if (firstWatch + w < fds.size() && (fds[firstWatch + w].revents & POLLIN)) core.clientDied(watchedPids[w]);
        }
        if (!core.idle() || !connections.empty()) lastBusy = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - lastBusy > std::chrono::duration<double>(idleExit)) break;
    }
    for (auto& [fd, peer] : connections) ::close(fd);
    ::close(listener);
    ::unlink(socketPath.c_str());
    return 0;
}
