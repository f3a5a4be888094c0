#include "QTRAudio2/Switching/AudioDaemonConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"

extern char** environ;

namespace qtr {

namespace daemonsocket {

std::string defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    return std::string(runtime) + "/qtr-audio/daemon.sock";
}

bool ensurePrivateFolder(const std::string& folder, std::string* error) {
    auto failWith = [&](const std::string& why) {
        if (error) *error = folder + ": " + why;
        return false;
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failWith(std::strerror(errno));
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return failWith(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return failWith("not a folder");
    if (st.st_uid != ::geteuid()) return failWith("belongs to another user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return failWith("cannot make it private");
    return true;
}

bool peerCredentials(int fd, pid_t& pid, uid_t& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    pid = cred.pid;
    uid = cred.uid;
    return true;
}

bool sendJson(int fd, const nlohmann::json& message) {
    const std::string text = message.dump();
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::optional<nlohmann::json> receiveJson(int fd, int timeoutMs, std::string* error) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0) {
        if (error) *error = "timeout";
        return std::nullopt;
    }
    if (ready < 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<char> buffer(65536);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
        if (error) *error = "closed";
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(buffer.begin(), buffer.begin() + n, nullptr, false);
    if (parsed.is_discarded()) {
        if (error) *error = "bad reply";
        return std::nullopt;
    }
    return parsed;
}

namespace {
// A sequenced-packet socket and the address of `path`; -1 with the reason in `error`.
int socketFor(const std::string& path, sockaddr_un& addr, std::string* error) {
    addr = {};
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        if (error) *error = "no socket path";
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return fd;
}
}  // namespace

int connectTo(const std::string& path, std::string* error) {
    sockaddr_un addr;
    const int fd = socketFor(path, addr, error);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenOn(const std::string& path, std::string* error) {
    sockaddr_un addr;
    const int fd = socketFor(path, addr, error);
    if (fd < 0) return -1;
    ::unlink(path.c_str());  // a socket left by a daemon that died
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string installedDaemonPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / "qtr-audio-daemon").string();
}

}  // namespace daemonsocket

QTRError AudioDaemonWrapper::errorFor(Errors e, const std::string& detail) {
    static const char* names[] = {"couldNotMakeMethodCall", "callFailedOrConnectionLost", "noDaemonConnection",
                                  "noUIDOnDevice"};
    std::string text = names[static_cast<int>(e)];
    if (!detail.empty()) text += ": " + detail;
    return QTRError::make(kErrorDomain, static_cast<long>(e), text);
}

AudioDaemonWrapper& AudioDaemonWrapper::shared() {
    static AudioDaemonWrapper wrapper{Config{}};
    return wrapper;
}

AudioDaemonWrapper::AudioDaemonWrapper(Config config) : config_(std::move(config)) {
    if (!config_.acceptPeerUid) config_.acceptPeerUid = [](uid_t uid) { return uid == ::geteuid(); };
    if (config_.pid == 0) config_.pid = ::getpid();
}

AudioDaemonWrapper::~AudioDaemonWrapper() {
    drain();
    std::lock_guard exchange(exchangeMutex_);
    dropConnection();
}

void AudioDaemonWrapper::drain() {
    queue_.sync([] {});
}

bool AudioDaemonWrapper::connected() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void AudioDaemonWrapper::dropConnection() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool AudioDaemonWrapper::startDaemon(std::string* error) {
    if (config_.daemonPath.empty() || ::access(config_.daemonPath.c_str(), X_OK) != 0) {
        if (error) *error = "no installed daemon at '" + config_.daemonPath + "'";
        return false;
    }
    QTR_LOG_INFO(Shared2::audioDaemon(), "Starting the audio daemon {}", config_.daemonPath);
    std::vector<std::string> args{config_.daemonPath, "--socket", config_.socketPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = posix_spawn(&child, config_.daemonPath.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return false;
    }
    // The daemon stays when we go: it reaps nothing of ours; collect it in the background.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return true;
}

bool AudioDaemonWrapper::tryToConnectToDaemon(QTRError* error) {
    {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) return true;
    }
    QTR_LOG_INFO(Shared2::audioDaemon(), "Making connection to audio daemon...");
    std::string why;
    const auto folder = std::filesystem::path(config_.socketPath).parent_path().string();
    int fd = -1;
    if (!folder.empty() && daemonsocket::ensurePrivateFolder(folder, &why)) {
        fd = daemonsocket::connectTo(config_.socketPath, &why);
        if (fd < 0 && startDaemon(&why)) {
            const auto deadline = std::chrono::steady_clock::now() + config_.startWait;
            while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                fd = daemonsocket::connectTo(config_.socketPath, &why);
            }
        }
    }
    if (fd < 0) {
        if (error) *error = errorFor(Errors::noDaemonConnection, why);
        return false;
    }
    pid_t pid = 0;
    uid_t uid = 0;
    if (!daemonsocket::peerCredentials(fd, pid, uid) || !config_.acceptPeerUid(uid)) {
        ::close(fd);
        if (error) *error = errorFor(Errors::noDaemonConnection, "the daemon runs as another user");
        return false;
    }
    std::lock_guard lock(mutex_);
    fd_ = fd;
    connections_.fetch_add(1);
    return true;
}

std::optional<nlohmann::json> AudioDaemonWrapper::call(nlohmann::json request, QTRError* error) {
    std::string lastFailure = "no attempt";
    for (int attempt = 0; attempt < config_.maxAttempts; ++attempt) {
        attempts_.fetch_add(1);
        QTR_LOG_DEBUG(Shared2::audioDaemon(), "Making call, attempt:{}", attempt);
        std::unique_lock exchange(exchangeMutex_);
        QTRError connectError;
        if (!tryToConnectToDaemon(&connectError)) {
            QTR_LOG_ERROR(Shared2::audioDaemon(), "No connection to daemon: {}", connectError.localizedDescription());
            if (error) *error = connectError;
            return std::nullopt;
        }
        int fd;
        {
            std::lock_guard lock(mutex_);
            fd = fd_;
        }
        std::string why;
        std::optional<nlohmann::json> reply;
        if (daemonsocket::sendJson(fd, request)) reply = daemonsocket::receiveJson(fd, static_cast<int>(config_.replyTimeout.count()), &why);
        else why = "send failed";
        if (reply && reply->is_object() && reply->contains("ok") && (*reply)["ok"].is_boolean()) {
            if ((*reply)["ok"].get<bool>()) return reply;
            // The daemon answered no: a refusal, not a broken line.
            const std::string text = reply->value("error", std::string("refused"));
            if (error) *error = errorFor(Errors::callFailedOrConnectionLost, text);
            return std::nullopt;
        }
        if (reply) why = "reply without \"ok\"";
        lastFailure = why;
        QTR_LOG_ERROR(Shared2::audioDaemon(), "Something went wrong with daemon connection ({}). Clearing it out", why);
        dropConnection();
        exchange.unlock();
        QTR_LOG_INFO(Shared2::audioDaemon(), "Call failed. Trying again...");
        std::this_thread::sleep_for(config_.retryPause);
    }
    if (error) *error = errorFor(Errors::couldNotMakeMethodCall, lastFailure);
    return std::nullopt;
}

void AudioDaemonWrapper::versionFromHAL(std::function<void(double, std::optional<QTRError>)> handler) {
    queue_.async([this, handler = std::move(handler)] {
        QTRError error;
        auto reply = call({{"op", "version"}}, &error);
        if (!handler) return;
        if (reply && (*reply).contains("version") && (*reply)["version"].is_number())
            handler((*reply)["version"].get<double>(), std::nullopt);
        else
            handler(0.0, reply ? errorFor(Errors::callFailedOrConnectionLost, "no version in the reply") : error);
    });
}

void AudioDaemonWrapper::registerWithAudioDaemon(const AudioDevicePtr& switchBackToIfCrash, Handler handler) {
    const std::string uid = switchBackToIfCrash ? switchBackToIfCrash->deviceUID() : std::string();
    if (uid.empty()) throw Failure(Errors::noUIDOnDevice, "noUIDOnDevice");
    queue_.async([this, uid, handler = std::move(handler)] {
        QTRError error;
        auto reply = call({{"op", "register"}, {"pid", config_.pid}, {"restore", uid}}, &error);
        if (handler) handler(reply.has_value(), reply ? std::nullopt : std::optional<QTRError>(error));
    });
}

void AudioDaemonWrapper::unregisterFromAudioDaemon(Handler handler) {
    queue_.async([this, handler = std::move(handler)] {
        QTRError error;
        auto reply = call({{"op", "unregister"}, {"pid", config_.pid}}, &error);
        if (handler) handler(reply.has_value(), reply ? std::nullopt : std::optional<QTRError>(error));
    });
}

void AudioDaemonWrapper::sendDriverProperty(nlohmann::json request, Handler handler) {
    request["pid"] = config_.pid;
    queue_.async([this, request = std::move(request), handler = std::move(handler)] {
        QTRError error;
        auto reply = call(request, &error);
        if (handler) handler(reply.has_value(), reply ? std::nullopt : std::optional<QTRError>(error));
    });
}

}  // namespace qtr
