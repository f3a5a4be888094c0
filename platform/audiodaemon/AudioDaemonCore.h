// The audio daemon's bookkeeping: which processes registered, which output each wants
// back, the capture sink (a null sink carrying the UID "QTRAudioCapture:3", looped from
// its monitor to the real output so the user still hears) and the microphone loopbacks.
// Requests are JSON objects {"op": ...}, answered {"ok": true|false, ...}:
//   version                              -> "version": 1.0
//   register   pid, restore (sink UID)   the capture sink exists from now on
//   unregister pid
//   mroa / prmc pid, value "1"|"0"[, source]  a microphone looped into the capture sink /
//                                        to the real output (default source without one)
//   rpmx       pid, value (unsigned)     the capture loopback's volume in percent (>100: 100)
// Every request comes with the sender's credentials: another user is refused, and a pid in
// the request that is not the sender's own is refused.
//
// A registered process that ends without unregistering is cleaned up as if it had: the
// default output comes back (when it was the capture sink), streams on the capture sink go
// back to the output it registered, its loopbacks are unloaded; the capture sink goes with
// the last client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audiodaemon/PlatformAudiodaemonExport.h"
#include "platform/audiodaemon/PulseControl.h"

namespace qtr::platform {

struct QTR_PLATFORM_AUDIODAEMON_EXPORT PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

class QTR_PLATFORM_AUDIODAEMON_EXPORT AudioDaemonCore {
public:
    static constexpr double kVersion = 1.0;
    static constexpr const char* kCaptureUID = "QTRAudioCapture:3";
    static constexpr const char* kCaptureSinkName = "QTRAudioCapture_3";
    // Whether a peer of this user id may talk to the daemon; the default: our own user.
    using UidCheck = std::function<bool(uid_t)>;
    // Opens a watch on a process (a pidfd); -1 when the process is gone.
    using ProcessWatch = std::function<int(pid_t)>;

    explicit AudioDaemonCore(SoundServerControl& server, UidCheck uidCheck = {}, ProcessWatch watch = {});
    ~AudioDaemonCore();

    bool acceptsPeer(const PeerCredentials& peer) const;
    nlohmann::json handle(const nlohmann::json& request, const PeerCredentials& peer);
    // A registered process ended (its watch became readable).
    void clientDied(pid_t pid);
    // pid -> watch descriptor of every registered client.
    std::map<pid_t, int> watches() const;
    bool idle() const { return clients_.empty(); }
    bool hasCaptureSink() const { return captureModule_.has_value(); }

private:
    struct Client {
        pid_t pid = 0;
        int watch = -1;
        std::string restoreSink;  // a sink name
        std::optional<std::uint32_t> routedMic, previewMic;
    };
    nlohmann::json refuse(const std::string& why) const { return {{"ok", false}, {"error", why}}; }
    bool ensureCaptureSink(const std::string& restoreSink, std::string& error);
    void releaseClient(Client& client);
    void releaseCaptureSinkIfUnused();
    std::optional<std::uint32_t> loadMicLoopback(const std::string& source, const std::string& sink);
    std::string realSinkFor(const std::string& wanted);

    SoundServerControl& server_;
    UidCheck uidCheck_;
    ProcessWatch watch_;
    std::map<pid_t, Client> clients_;
    std::optional<std::uint32_t> captureModule_, passThroughModule_;
    std::string passThroughSink_;
};

// Opens a pidfd on the process; -1 when it is gone.
int openProcessWatch(pid_t pid);

}  // namespace qtr::platform
