#include "platform/audiodaemon/AudioDaemonCore.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace qtr::platform {

int openProcessWatch(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

AudioDaemonCore::AudioDaemonCore(SoundServerControl& server, UidCheck uidCheck, ProcessWatch watch)
    : server_(server),
      uidCheck_(uidCheck ? std::move(uidCheck) : UidCheck([](uid_t uid) { return uid == geteuid(); })),
      watch_(watch ? std::move(watch) : ProcessWatch(&openProcessWatch)) {}

AudioDaemonCore::~AudioDaemonCore() {
    for (auto& [pid, client] : clients_) {
        releaseClient(client);
        if (client.watch >= 0) ::close(client.watch);
    }
    clients_.clear();
    releaseCaptureSinkIfUnused();
}

bool AudioDaemonCore::acceptsPeer(const PeerCredentials& peer) const { return uidCheck_(peer.uid); }

std::map<pid_t, int> AudioDaemonCore::watches() const {
    std::map<pid_t, int> out;
    for (auto& [pid, client] : clients_) out[pid] = client.watch;
    return out;
}

std::string AudioDaemonCore::realSinkFor(const std::string& wanted) {
    // The wanted sink when it exists and is not the capture sink, else any other real sink.
    const auto all = server_.sinks();
    for (auto& s : all)
        if ((s.name == wanted || s.uidProperty == wanted) && s.name != kCaptureSinkName) return s.name;
    for (auto& s : all)
        if (s.name != kCaptureSinkName && s.uidProperty.empty()) return s.name;
    return {};
}

bool AudioDaemonCore::ensureCaptureSink(const std::string& restoreSink, std::string& error) {
    if (!captureModule_ && !findSinkByUID(server_, kCaptureUID)) {
        captureModule_ = server_.loadModule(
            "module-null-sink", std::string("sink_name=") + kCaptureSinkName +
                                    " rate=48000 channels=2 sink_properties='device.description=\"Dovovo6 Application Audio\" "
                                    "qtr.uid=\"" + kCaptureUID + "\"'");
        if (!captureModule_) {
            error = "cannot make the capture sink";
            return false;
        }
    }
    // The capture sink's sound goes on to the real output, so the user still hears it.
    if (!passThroughModule_ || passThroughSink_ != restoreSink) {
        if (passThroughModule_) server_.unloadModule(*passThroughModule_);
        passThroughModule_ = server_.loadModule(
            "module-loopback", std::string("source=") + kCaptureSinkName + ".monitor sink=" + restoreSink +
                                   " latency_msec=30 source_dont_move=true sink_dont_move=true");
        passThroughSink_ = passThroughModule_ ? restoreSink : std::string();
    }
    return true;
}

std::optional<std::uint32_t> AudioDaemonCore::loadMicLoopback(const std::string& source, const std::string& sink) {
    std::string args = "sink=" + sink + " latency_msec=30 source_dont_move=true sink_dont_move=true";
    if (!source.empty()) args = "source=" + source + " " + args;
    return server_.loadModule("module-loopback", args);
}

void AudioDaemonCore::releaseClient(Client& client) {
    for (auto* module : {&client.routedMic, &client.previewMic}) {
        if (*module) server_.unloadModule(**module);
        module->reset();
    }
    const std::string back = realSinkFor(client.restoreSink);
    if (back.empty()) return;
    // Nothing stays on the capture sink for a client that is gone.
    if (auto current = server_.defaultSink(); current && *current == kCaptureSinkName) server_.setDefaultSink(back);
    for (auto& input : server_.sinkInputs()) {
        if (input.sinkName != kCaptureSinkName) continue;
        const bool ours = (passThroughModule_ && input.ownerModule == *passThroughModule_);
        bool otherClientsLoopback = false;
        for (auto& [pid, other] : clients_)
            if (pid != client.pid && ((other.routedMic && *other.routedMic == input.ownerModule))) otherClientsLoopback = true;
        if (!ours && !otherClientsLoopback) server_.moveSinkInput(input.index, back);
    }
}

void AudioDaemonCore::releaseCaptureSinkIfUnused() {
    if (!clients_.empty()) return;
    if (passThroughModule_) server_.unloadModule(*passThroughModule_);
    passThroughModule_.reset();
    passThroughSink_.clear();
    if (captureModule_) server_.unloadModule(*captureModule_);
    captureModule_.reset();
}

void AudioDaemonCore::clientDied(pid_t pid) {
    auto it = clients_.find(pid);
    if (it == clients_.end()) return;
    Client client = it->second;
    releaseClient(client);
    if (client.watch >= 0) ::close(client.watch);
    clients_.erase(pid);
    releaseCaptureSinkIfUnused();
}

nlohmann::json AudioDaemonCore::handle(const nlohmann::json& request, const PeerCredentials& peer) {
    if (!acceptsPeer(peer)) return refuse("peer belongs to another user");
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string()) return refuse("no op");
    const std::string op = request["op"];
    if (op == "version") return {{"ok", true}, {"version", kVersion}};

    // Everything else acts for the sending process, which must be the one named.
    if (!request.contains("pid") || !request["pid"].is_number_integer()) return refuse("no pid");
    const auto pid = request["pid"].get<std::int64_t>();
    if (pid != peer.pid) return refuse("pid is not the peer's");

    if (op == "register") {
        if (!request.contains("restore") || !request["restore"].is_string()) return refuse("no restore device");
        const std::string restore = realSinkFor(request["restore"].get<std::string>());
        if (restore.empty()) return refuse("no real output to restore");
        auto existing = clients_.find(peer.pid);
        if (existing == clients_.end()) {
            Client client;
            client.pid = peer.pid;
            client.watch = watch_(peer.pid);
            client.restoreSink = restore;
            clients_[peer.pid] = client;
        } else {
            existing->second.restoreSink = restore;
        }
        std::string error;
        if (!ensureCaptureSink(restore, error)) {
            clientDied(peer.pid);
            return refuse(error);
        }
        return {{"ok", true}};
    }
    auto it = clients_.find(peer.pid);
    if (op == "unregister") {
        if (it != clients_.end()) clientDied(peer.pid);
        return {{"ok", true}};
    }
    if (it == clients_.end()) return refuse("not registered");
    Client& client = it->second;
    if (op == "mroa" || op == "prmc") {
        if (!request.contains("value") || !request["value"].is_string()) return refuse("no value");
        const std::string value = request["value"];
        if (value != "1" && value != "0") return refuse("value must be \"1\" or \"0\"");
        const std::string source = request.contains("source") && request["source"].is_string() ? request["source"].get<std::string>() : "";
        auto& slot = op == "mroa" ? client.routedMic : client.previewMic;
        if (slot) server_.unloadModule(*slot);
        slot.reset();
        if (value == "1") {
            slot = loadMicLoopback(source, op == "mroa" ? std::string(kCaptureSinkName) : client.restoreSink);
            if (!slot) return refuse("cannot loop the microphone");
        }
        return {{"ok", true}};
    }
    if (op == "rpmx") {
        if (!request.contains("value") || !request["value"].is_number_unsigned()) return refuse("no value");
        const auto value = request["value"].get<std::uint64_t>();
        if (value > 0xFFFFFFFFull) return refuse("value out of range");
        const auto percent = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 100));
        if (!client.routedMic) return refuse("no microphone routed");
        for (auto& input : server_.sinkInputs())
            if (input.ownerModule == *client.routedMic)
                return server_.setSinkInputVolumePercent(input.index, percent) ? nlohmann::json{{"ok", true}, {"percent", percent}}
                                                                                : refuse("volume refused");
        return refuse("microphone loopback not found");
    }
    return refuse("unknown op");
}

}  // namespace qtr::platform
