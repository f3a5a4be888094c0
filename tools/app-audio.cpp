// Application audio through the capture sink of our audio daemon.
//   app-audio apps [--json]
//       the applications with windows: pid, name, bundleID, childPIDs (one per line)
//   app-audio switch --seconds S
//       the capture sink made the default output for S seconds, then the old default again;
//       prints default_before=, default_during=, default_after= (device UIDs)
//   app-audio capture --pid PID --seconds S --wav FILE [--mic SOURCE --mic-routing on|off --mix N]
//       the sound of PID and its descendants (streams that start later too) moved onto the
//       capture sink and recorded from its monitor for S seconds, then moved back; the
//       sink's sound still reaches their own output. With --mic and --mic-routing on the
//       microphone is mixed into the capture at N percent (--mix). Prints moved=, restored=.
// The daemon is started from its installed place when it does not run; a tool killed
// midway is cleaned up by the daemon. Exit 0; 1 on a runtime failure (with a message);
// 2 on usage errors.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRAudio2/AudioSession/SimpleAudioSession.h"
#include "QTRAudio2/Switching/AppAudioSwitcher.h"
#include "QTRAudio2/Switching/AudioDaemonConnection.h"
#include "QTRAudio2/Switching/RunningApplications.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "platform/audiodaemon/AudioDaemonCore.h"
#include "platform/audiodaemon/PulseControl.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "platform/screencapture/ScreenContent.h"
#include "tools/common/FloatWavFile.h"
#include "tools/common/Numbers.h"

using namespace qtr;

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "app-audio: %s\nusage: app-audio apps [--json]\n"
                 "       app-audio switch --seconds S\n"
                 "       app-audio capture --pid PID --seconds S --wav FILE [--mic SOURCE --mic-routing on|off --mix N]\n",
                 why.c_str());
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "app-audio: %s\n", why.c_str());
    return 1;
}

std::vector<WorkspaceApplication> windowOwners() {
    std::vector<WorkspaceApplication> out;
    try {
        for (const auto& app : platform::currentShareableContent().applications)
            out.push_back({app.processID, app.applicationName, app.applicationID, true});
    } catch (const std::exception&) {
        // No display: no applications with windows.
    }
    return out;
}

std::shared_ptr<TestMainQueue> installMainQueue() {
    auto pump = std::make_shared<TestMainQueue>();
    setMainQueue(pump);
    return pump;
}

bool installDeviceModel(std::string& error) {
    auto hal = platform::PulseAudioHal::create();
    if (!hal->isConnected()) {
        error = "no sound server (" + hal->lastError() + ")";
        return false;
    }
    AudioDevice::installHardware(hal);
    platform::io::installIoBackend(std::make_shared<platform::io::RoutingBackend>(
        platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime),
        std::make_shared<platform::io::PulseBackend>()));
    return true;
}

template <class Pred>
bool pumpUntil(TestMainQueue& pump, std::chrono::milliseconds limit, Pred done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pump.runFor(std::chrono::milliseconds(20));
    }
    return true;
}

std::string uidOf(const AudioDevicePtr& d) { return d ? d->deviceUID() : std::string("none"); }

int runApps(bool json) {
    RunningApplications apps(std::nullopt, &windowOwners);
    apps.updateRunningApplications();
    for (const auto& [pid, app] : apps.runningApplications()) {
        if (json)
            std::printf("%s\n", nlohmann::json{{"pid", app.pid}, {"name", app.name}, {"bundleID", app.bundleID},
                                               {"childPIDs", app.childPIDs}}
                                    .dump()
                                    .c_str());
        else
            std::printf("%s\n", describe(app).c_str());
    }
    return 0;
}

// Registers this process with the daemon, naming the output to put back.
bool registerWith(AudioDaemonWrapper& daemon, const std::string& restoreUID, std::string& error) {
    QTRError e;
    if (!daemon.call({{"op", "register"}, {"pid", daemon.pid()}, {"restore", restoreUID}}, &e)) {
        error = "the audio daemon did not take us: " + e.localizedDescription();
        return false;
    }
    return true;
}

void unregisterFrom(AudioDaemonWrapper& daemon) {
    QTRError e;
    daemon.call({{"op", "unregister"}, {"pid", daemon.pid()}}, &e);
}

int runSwitch(double seconds) {
    auto pump = installMainQueue();
    std::string error;
    if (!installDeviceModel(error)) return fail(error);
    platform::PulseControl pulse("Dovovo6 app-audio");
    if (!pulse.connected()) return fail("no sound server (" + pulse.lastError() + ")");
    const auto before = AudioDevice::defaultOutputDevice();
    if (!before) return fail("no default output");
    std::printf("default_before=%s\n", uidOf(before).c_str());
    AudioDaemonWrapper& daemon = AudioDaemonWrapper::shared();
    if (!registerWith(daemon, before->deviceUID(), error)) return fail(error);
    if (!pumpUntil(*pump, std::chrono::seconds(3), [] { return AudioDevice::qtrAudioCaptureHALDevice() != nullptr; })) {
        unregisterFrom(daemon);
        return fail("the capture sink did not appear");
    }
    AppAudioSwitcher switcher;
    switcher.setStreamMover([&pulse](const AudioDevicePtr& from, const AudioDevicePtr& to) {
        auto fromSink = platform::findSinkByUID(pulse, from->deviceUID());
        auto toSink = platform::findSinkByUID(pulse, to->deviceUID());
        if (!fromSink || !toSink) return;
        for (auto& input : pulse.sinkInputs())
            if (input.sinkName == fromSink->name && input.ownerModule == 0xFFFFFFFFu) pulse.moveSinkInput(input.index, toSink->name);
    });
    int code = 0;
    try {
        switcher.switchOutputToCaptureDevice();
        if (!switcher.isSwitched()) throw std::runtime_error("the capture sink could not be made the default");
        std::printf("default_during=%s\n", uidOf(AudioDevice::defaultOutputDevice()).c_str());
        std::fflush(stdout);
        pump->runFor(std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(seconds)));
        switcher.switchBackToPreviousDefaultDevice(false);
    } catch (const std::exception& e) {
        code = fail(e.what());
        try {
            switcher.switchBackToPreviousDefaultDevice(true);
        } catch (...) {
        }
    }
    unregisterFrom(daemon);
    pump->runFor(std::chrono::milliseconds(100));
    std::printf("default_after=%s\n", uidOf(AudioDevice::defaultOutputDevice()).c_str());
    return code;
}

struct CaptureOptions {
    std::int32_t pid = 0;
    double seconds = 0;
    std::string wav, mic;
    std::optional<bool> micRouting;
    std::optional<std::uint32_t> mix;
};

int runCapture(const CaptureOptions& o) {
    auto pump = installMainQueue();
    std::string error;
    if (!installDeviceModel(error)) return fail(error);
    platform::PulseControl pulse("Dovovo6 app-audio");
    if (!pulse.connected()) return fail("no sound server (" + pulse.lastError() + ")");
    RunningApplications apps(std::nullopt, {});
    auto processes = [&] {
        apps.updateRunningApplications();
        auto list = apps.processAndDescendants(o.pid);
        return std::set<std::int32_t>(list.begin(), list.end());
    };
    std::string firstSink;
    for (auto& input : pulse.sinkInputs())
        if (processes().count(input.pid) && input.sinkName != platform::AudioDaemonCore::kCaptureSinkName) {
            firstSink = input.sinkName;
            break;
        }
    if (firstSink.empty()) return fail("nothing to capture: process " + std::to_string(o.pid) + " plays no sound");

    AudioDaemonWrapper& daemon = AudioDaemonWrapper::shared();
    if (!registerWith(daemon, firstSink, error)) return fail(error);
    const std::string capture = platform::AudioDaemonCore::kCaptureSinkName;
    if (!pumpUntil(*pump, std::chrono::seconds(3), [&] { return AudioDevice::deviceForCoreAudioUID(capture + ".monitor") != nullptr; })) {
        unregisterFrom(daemon);
        return fail("the capture sink did not appear");
    }
    int code = 0;
    if (!o.mic.empty() && o.micRouting) {
        QTRError e;
        if (!daemon.call({{"op", "mroa"}, {"pid", daemon.pid()}, {"value", *o.micRouting ? "1" : "0"}, {"source", o.mic}}, &e))
            code = fail("the microphone could not be routed: " + e.localizedDescription());
        if (code == 0 && o.mix && *o.micRouting &&
            !daemon.call({{"op", "rpmx"}, {"pid", daemon.pid()}, {"value", *o.mix}}, &e))
            code = fail("the mix could not be set: " + e.localizedDescription());
    }

    tools::FloatWavFile wav;
    std::mutex samplesMutex;
    std::vector<float> pending;
    std::unique_ptr<SimpleAudioSession> session;
    if (code == 0 && !wav.open(o.wav, 48000, 2)) code = fail("cannot write " + o.wav);
    if (code == 0) {
        try {
            CaptureDevice monitor;
            monitor.uniqueID = capture + ".monitor";
            monitor.localizedName = monitor.uniqueID;
            monitor.mediaTypes = {MediaType::audio};
            session = std::make_unique<SimpleAudioSession>(monitor, true, 48000.0);
            session->setSender([&](const platform::AudioSampleBuffer& b) {
                auto frames = b.interleaved();
                std::lock_guard lock(samplesMutex);
                if (b.channels() == 2) pending.insert(pending.end(), frames.begin(), frames.end());
            });
            session->start();
        } catch (const std::exception& e) {
            code = fail(std::string("cannot record the capture sink: ") + e.what());
        }
    }

    std::map<std::uint32_t, std::string> moved;  // sink input -> where it played
    if (code == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
        while (std::chrono::steady_clock::now() < end) {
            // Its streams, new ones too, go through the capture sink.
            const auto pids = processes();
            for (auto& input : pulse.sinkInputs()) {
                if (!pids.count(input.pid) || input.sinkName == capture || moved.count(input.index)) continue;
                if (pulse.moveSinkInput(input.index, capture)) moved[input.index] = input.sinkName;
            }
            pump->runFor(std::chrono::milliseconds(100));
            std::vector<float> take;
            {
                std::lock_guard lock(samplesMutex);
                take.swap(pending);
            }
            wav.append(take.data(), take.size() / 2);
        }
    }
    session.reset();
    {
        std::lock_guard lock(samplesMutex);
        wav.append(pending.data(), pending.size() / 2);
    }
    wav.close();
    int restored = 0;
    for (auto& input : pulse.sinkInputs()) {
        auto it = moved.find(input.index);
        if (it != moved.end() && input.sinkName == capture && pulse.moveSinkInput(input.index, it->second)) ++restored;
    }
    unregisterFrom(daemon);
    std::printf("moved=%zu\nrestored=%d\n", moved.size(), restored);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage("no command");
    const std::string command = argv[1];
    if (command == "apps") {
        bool json = false;
        for (int i = 2; i < argc; ++i) {
            if (std::string(argv[i]) == "--json") json = true;
            else return usage(std::string("unknown option ") + argv[i]);
        }
        return runApps(json);
    }
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0 || i + 1 >= argc) return usage("bad option " + arg);
        options[arg] = argv[++i];
    }
    auto take = [&](const std::string& key) -> std::optional<std::string> {
        auto it = options.find(key);
        if (it == options.end()) return std::nullopt;
        std::string v = it->second;
        options.erase(it);
        return v;
    };
    auto seconds = take("--seconds");
    auto secondsValue = seconds ? tools::number(*seconds) : std::nullopt;
    if (!secondsValue || *secondsValue <= 0 || *secondsValue > 3600) return usage("--seconds must be a number of seconds");
    if (command == "switch") {
        if (!options.empty()) return usage("unknown option " + options.begin()->first);
        return runSwitch(*secondsValue);
    }
    if (command != "capture") return usage("unknown command " + command);
    CaptureOptions o;
    o.seconds = *secondsValue;
    auto pid = take("--pid");
    auto pidValue = pid ? tools::number(*pid) : std::nullopt;
    if (!pidValue || *pidValue < 1 || *pidValue > 4194304 || *pidValue != static_cast<std::int32_t>(*pidValue))
        return usage("--pid must be a process id");
    o.pid = static_cast<std::int32_t>(*pidValue);
    auto wav = take("--wav");
    if (!wav || wav->empty()) return usage("--wav is required");
    o.wav = *wav;
    if (auto mic = take("--mic")) o.mic = *mic;
    if (auto routing = take("--mic-routing")) {
        if (*routing != "on" && *routing != "off") return usage("--mic-routing must be on or off");
        o.micRouting = *routing == "on";
    }
    if (auto mix = take("--mix")) {
        auto n = tools::number(*mix);
        if (!n || *n < 0 || *n > 4294967295.0 || *n != static_cast<double>(static_cast<std::uint64_t>(*n)))
            return usage("--mix must be an unsigned number");
        o.mix = static_cast<std::uint32_t>(*n);
    }
    if (o.micRouting && o.mic.empty()) return usage("--mic-routing needs --mic");
    if (!options.empty()) return usage("unknown option " + options.begin()->first);
    return runCapture(o);
}
