// The client of our audio daemon: one JSON request per packet on a sequenced-packet Unix
// socket in a folder only the user can enter ($XDG_RUNTIME_DIR/qtr-audio/daemon.sock),
// answered with one JSON packet. The connection is opened on demand (starting the daemon
// from its installed place, next to our own executable, when nobody listens), kept for
// later calls, checked (the daemon must run as our user), and dropped when it breaks.
// A call succeeds only when the daemon answers {"ok": true} within the timeout; a broken
// or silent attempt is tried again after a pause, three attempts in all.
//
//   AudioDaemonWrapper::shared().registerWithAudioDaemon(realSink, [](bool ok, auto error) {...});
//
// Calls run on the wrapper's own queue ("com.qtr.audio-daemon"), never on the caller's
// (GUI) thread; handlers run there too. The synchronous `call` is for tools and tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/Runtime/SerialQueue.h"

namespace qtr {

namespace daemonsocket {
// $XDG_RUNTIME_DIR/qtr-audio/daemon.sock; empty without XDG_RUNTIME_DIR.
QTR_AUDIO2_EXPORT std::string defaultSocketPath();
// Makes the folder (0700) or checks an existing one: ours, a folder, not a link, no access
// for others (a wider mode of our own folder is narrowed). False with a reason otherwise.
QTR_AUDIO2_EXPORT bool ensurePrivateFolder(const std::string& folder, std::string* error);
QTR_AUDIO2_EXPORT bool peerCredentials(int fd, pid_t& pid, uid_t& uid);
QTR_AUDIO2_EXPORT bool sendJson(int fd, const nlohmann::json& message);
// One packet as JSON; nothing on timeout ("timeout"), a closed or broken peer ("closed")
// or a packet that is not JSON ("bad reply").
QTR_AUDIO2_EXPORT std::optional<nlohmann::json> receiveJson(int fd, int timeoutMs, std::string* error);
int connectTo(const std::string& path, std::string* error);
QTR_AUDIO2_EXPORT int listenOn(const std::string& path, std::string* error);
// The daemon next to the running executable (never looked up in PATH).
QTR_AUDIO2_EXPORT std::string installedDaemonPath();
}  // namespace daemonsocket

class QTR_AUDIO2_EXPORT AudioDaemonWrapper {
public:
    enum class Errors { couldNotMakeMethodCall, callFailedOrConnectionLost, noDaemonConnection, noUIDOnDevice };
    static constexpr const char* kErrorDomain = "QTRAudio2.AudioDaemonWrapper.Errors";
    static QTRError errorFor(Errors e, const std::string& detail = "");
    struct Failure : std::runtime_error {
        Failure(Errors e, const std::string& text) : std::runtime_error(text), error(e) {}
        Errors error;
    };

    struct Config {
        std::string socketPath = daemonsocket::defaultSocketPath();
        // Started when nobody listens; empty: never started.
        std::string daemonPath = daemonsocket::installedDaemonPath();
        std::chrono::milliseconds replyTimeout{1500};
        std::chrono::milliseconds retryPause{250};
        int maxAttempts = 3;
        std::chrono::milliseconds startWait{3000};
        // Whether the daemon's user id is acceptable; the default: our own user.
        std::function<bool(uid_t)> acceptPeerUid;
        // The pid sent in requests; the default: ours.
        pid_t pid = 0;
    };

    static AudioDaemonWrapper& shared();
    explicit AudioDaemonWrapper(Config config);
    ~AudioDaemonWrapper();

    using Handler = std::function<void(bool ok, std::optional<QTRError> error)>;
    // The version reaches the handler, or 0 with the error.
    void versionFromHAL(std::function<void(double, std::optional<QTRError>)> handler);
    // Throws Failure(noUIDOnDevice) when the device has no UID (no connection is made).
    void registerWithAudioDaemon(const AudioDevicePtr& switchBackToIfCrash, Handler handler);
    void unregisterFromAudioDaemon(Handler handler);
    // A capture-driver property request ({"op": "mroa"|"prmc"|"rpmx", "value": ...}); our pid is added.
    void sendDriverProperty(nlohmann::json request, Handler handler);

    // The request on the calling thread with its retries; the reply, or nothing with the error.
    std::optional<nlohmann::json> call(nlohmann::json request, QTRError* error);
    // Waits for every queued call.
    void drain();

    pid_t pid() const { return config_.pid; }
    std::uint64_t connectionsMade() const { return connections_.load(); }
    std::uint64_t attemptsMade() const { return attempts_.load(); }
    bool connected() const;

private:
    bool tryToConnectToDaemon(QTRError* error);
    void dropConnection();
    bool startDaemon(std::string* error);

    Config config_;
    SerialQueue queue_{"com.qtr.audio-daemon"};
    // One exchange (connect, send, receive, drop) at a time on the shared socket: callers of
    // call() on other threads and the queue's calls take their turns.
    std::mutex exchangeMutex_;
    mutable std::mutex mutex_;  // fd_
    int fd_ = -1;
    std::atomic<std::uint64_t> connections_{0}, attempts_{0};
};

}  // namespace qtr
