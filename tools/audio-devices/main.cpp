// Lists the audio devices of the PulseAudio server, or watches them.
//
//   audio-devices [--json]                      the current devices, then exits
//   audio-devices --watch [--json] [--seconds N] one line per device-model event
//
// Each device: its UID (the PulseAudio name), our numeric ID, input and output channel
// counts, nominal sample rate and whether it is the default input or output. Events:
// ready, devicesChanged, goneDead, aliveAgain, defaultOutputChanged, serverRestarted,
// propertyChanged. With --json every line is one JSON object. Exits 1 when the server
// cannot be reached.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "platform/pulse/PulseAudioHal.h"

// Qt last: its `emit` keyword macro would clash with the reactive kit's identifiers.
#include <QCoreApplication>
#include <QTimer>

namespace {

struct Options {
    bool watch = false;
    bool json = false;
    double seconds = 0;  // 0: until killed
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--watch") options.watch = true;
        else if (a == "--json") options.json = true;
        else if (a == "--seconds" && i + 1 < argc) {
            try {
                options.seconds = std::stod(argv[++i]);
            } catch (const std::exception&) {
                return false;
            }
        } else return false;
    }
    return true;
}

std::string objectOf(const void* p) { return fmt::format("{}", p); }

nlohmann::ordered_json describe(const qtr::AudioDevicePtr& d, const qtr::AudioDevicePtr& defaultOut,
                                const qtr::AudioDevicePtr& defaultIn) {
    nlohmann::ordered_json j;
    j["uid"] = d->deviceUID();
    j["id"] = d->deviceID();
    j["name"] = d->deviceName();
    j["inputChannels"] = d->numberOfChannels(true);
    j["outputChannels"] = d->numberOfChannels(false);
    j["sampleRate"] = d->nominalSampleRate();
    j["isDefaultOutput"] = defaultOut && defaultOut.get() == d.get();
    j["isDefaultInput"] = defaultIn && defaultIn.get() == d.get();
    return j;
}

std::vector<qtr::AudioDevicePtr> allDevices() {
    auto list = qtr::AudioDevice::outputDevices();
    for (auto& d : qtr::AudioDevice::inputDevices()) {
        if (std::find(list.begin(), list.end(), d) == list.end()) list.push_back(d);
    }
    return list;
}

void printLine(const Options& options, const nlohmann::ordered_json& line) {
    if (options.json) {
        std::cout << line.dump() << std::endl;
    } else {
        std::string text = line.value("event", std::string("device"));
        for (auto& [k, v] : line.items()) {
            if (k != "event") text += " " + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
        }
        std::cout << text << std::endl;
    }
}

void printDevices(const Options& options, const char* event) {
    auto out = qtr::AudioDevice::defaultOutputDevice(), in = qtr::AudioDevice::defaultInputDevice();
    for (auto& d : allDevices()) {
        auto j = describe(d, out, in);
        if (event) {
            nlohmann::ordered_json line;
            line["event"] = event;
            line.update(j);
            printLine(options, line);
        } else {
            printLine(options, j);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << "usage: audio-devices [--watch] [--json] [--seconds N]\n";
        return 2;
    }
    QCoreApplication app(argc, argv);

    auto hal = qtr::platform::PulseAudioHal::create();
    if (!hal->isConnected()) {
        std::cerr << "audio-devices: cannot reach the PulseAudio server: " << hal->lastError() << "\n";
        return 1;
    }
    qtr::AudioDevice::installHardware(hal);

    if (!options.watch) {
        printDevices(options, nullptr);
        return 0;
    }

    auto& center = qtr::NotificationCenter::defaultCenter();
    auto* main = &qtr::mainQueue();
    auto deviceLine = [&](const char* event, const qtr::Notification& n) {
        nlohmann::ordered_json line{{"event", event}};
        if (auto* d = std::any_cast<qtr::AudioDevicePtr>(&n.object); d && *d) {
            line["uid"] = (*d)->deviceUID();
            line["id"] = (*d)->deviceID();
            line["object"] = objectOf(d->get());
        }
        printLine(options, line);
    };
    std::vector<qtr::rx::Cancellable> observers;
    observers.push_back(center.addObserver(qtr::kAudioDevicesChanged, main, [&](const qtr::Notification&) {
        // Registers devices that appeared, so that their death and return are followed;
        // the line comes after, so a reader who saw it knows the new devices are followed.
        allDevices();
        printLine(options, {{"event", "devicesChanged"}});
    }));
    observers.push_back(center.addObserver(qtr::kAudioDriverDeviceGoneDead, main,
                                           [&](const qtr::Notification& n) { deviceLine("goneDead", n); }));
    observers.push_back(center.addObserver(qtr::kAudioDriverDeviceAliveAgain, main,
                                           [&](const qtr::Notification& n) { deviceLine("aliveAgain", n); }));
    observers.push_back(center.addObserver(qtr::kCoreAudioDRestarted, main, [&](const qtr::Notification&) {
        printLine(options, {{"event", "serverRestarted"}});
    }));
    observers.push_back(center.addObserver(qtr::kAudioDevicesDefaultOutputChanged, main, [&](const qtr::Notification&) {
        auto proxy = qtr::AudioDevice::proxiedDefaultSystemOutput();
        // What the proxy stands for now: the device of the ID it forwards.
        auto resolved = qtr::AudioDevice::deviceForCoreAudioID(proxy->deviceID());
        nlohmann::ordered_json line{{"event", "defaultOutputChanged"},
                                    {"proxyUID", proxy->deviceUID()},
                                    {"proxyDeviceID", proxy->deviceID()},
                                    {"resolvesTo", resolved ? resolved->deviceUID() : ""}};
        printLine(options, line);
    }));
    auto token = qtr::AudioDevice::addGlobalListenerForProperties(
        {qtr::AudioPropertyListenerToken::kWildcard}, [&](const qtr::AudioDevicePtr& d, uint32_t property) {
            auto uid = d->deviceUID();
            auto id = d->deviceID();
            qtr::mainQueue().post([&options, uid, id, property] {
                printLine(options, {{"event", "propertyChanged"},
                               {"uid", uid},
                               {"id", id},
                               {"property", qtr::fourCCString(property)},
                               {"name", qtr::AudioDevice::nameForPropertyID(property)}});
            });
        });

    qtr::mainQueue().post([&] {
        printDevices(options, "device");
        printLine(options, {{"event", "ready"}});
    });
    if (options.seconds > 0) QTimer::singleShot(int(options.seconds * 1000), &app, &QCoreApplication::quit);
    int rc = app.exec();
    qtr::AudioDevice::removeGlobalListenerForToken(token);
    return rc;
}
