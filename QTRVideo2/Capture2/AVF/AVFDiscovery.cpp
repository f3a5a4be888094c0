#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"

#include <algorithm>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

GeneralAvailabilityMonitor& GeneralAvailabilityMonitor::sharedMonitor() {
    static GeneralAvailabilityMonitor* monitor = new GeneralAvailabilityMonitor();  // lives for the process
    return *monitor;
}

GeneralAvailabilityMonitor::GeneralAvailabilityMonitor() {
    rewatch();
    microphones_ = CaptureDeviceDiscovery::discoverAudioDevices();
    // The list-change notice comes on the main queue: handled where it is posted.
    audioWatch_ = NotificationCenter::defaultCenter().addObserver(
        kAudioDevicesChanged, nullptr, [this](const Notification&) { microphonesChanged(); });
}

void GeneralAvailabilityMonitor::microphonesChanged() {
    auto now = CaptureDeviceDiscovery::discoverAudioDevices();
    std::vector<CaptureDevice> gone, came;
    {
        std::lock_guard lock(microphonesMutex_);
        auto listed = [](const std::vector<CaptureDevice>& list, const CaptureDevice& d) {
            return std::any_of(list.begin(), list.end(), [&](const CaptureDevice& x) { return x.uniqueID == d.uniqueID; });
        };
        for (const auto& d : microphones_)
            if (!listed(now, d)) gone.push_back(d);
        for (const auto& d : now)
            if (!listed(microphones_, d)) came.push_back(d);
        microphones_ = std::move(now);
    }
    for (const auto& d : gone) {
        QTR_LOG_INFO(V2Logging::monitoring(), "Disconnected: {}", d.localizedName);
        eventPublisher.send(AVFDeviceEvent{d, StreamEvent::streamOffline});
    }
    for (const auto& d : came) {
        QTR_LOG_INFO(V2Logging::monitoring(), "Connected: {}", d.localizedName);
        eventPublisher.send(AVFDeviceEvent{d, StreamEvent::streamOnline});
    }
}

void GeneralAvailabilityMonitor::rewatch() {
    watch_.reset();
    watch_ = CaptureDeviceDiscovery::videoSource()->watch(
        [this](bool connected, const std::string& path) { deviceChanged(connected, path); });
}

void GeneralAvailabilityMonitor::deviceChanged(bool connected, const std::string& devicePath) {
    mainQueue().post([this, connected, devicePath] {
        std::optional<CaptureDevice> device;
        for (const auto& d : CaptureDeviceDiscovery::discoverVideoDevices(true, true))
            if (d.devicePath == devicePath) device = d;
        if (!device && !connected) {
            CaptureDevice gone;
            gone.devicePath = devicePath;
            gone.uniqueID = devicePath;
            gone.localizedName = devicePath;
            gone.mediaTypes = {MediaType::video};
            device = gone;
        }
        QTR_LOG_INFO(V2Logging::monitoring(), "{}{}", connected ? "Connected: " : "Disconnected: ",
                     device ? device->localizedName : std::string("<nil>"));
        eventPublisher.send(AVFDeviceEvent{device, connected ? StreamEvent::streamOnline : StreamEvent::streamOffline});
    });
}

std::shared_ptr<AVFDiscovery> AVFDiscovery::shared() {
    static std::shared_ptr<AVFDiscovery> instance = make();
    return instance;
}

std::shared_ptr<AVFDiscovery> AVFDiscovery::make() {
    std::shared_ptr<AVFDiscovery> self(new AVFDiscovery());
    std::weak_ptr<AVFDiscovery> weak = self;
    self->subscription_ = GeneralAvailabilityMonitor::sharedMonitor().eventPublisher.sink([weak](const AVFDeviceEvent& event) {
        if (event.device && isDeviceAudioOnly(*event.device)) return;  // the list change refreshes
        if (auto strong = weak.lock()) strong->refreshAllDevices();
    });
    // Microphones come and go with the sound server's sources (and all come at once when
    // the server answers only after start-up).
    self->audioSubscription_ =
        NotificationCenter::defaultCenter().addObserver(kAudioDevicesChanged, nullptr, [weak](const Notification&) {
            if (auto strong = weak.lock()) strong->refreshAllDevices();
        });
    self->refreshAllDevices();
    return self;
}

std::vector<CaptureDevice> AVFDiscovery::allDevices() {
    auto devices = CaptureDeviceDiscovery::discoverVideoDevices(true, true);
    auto audio = CaptureDeviceDiscovery::discoverAudioDevices();
    devices.insert(devices.end(), audio.begin(), audio.end());
    return devices;
}

std::optional<CaptureDevice> AVFDiscovery::firstPossibleCameraDevice() {
    for (auto& d : allDevices())
        if (isDeviceVideo(d)) return d;
    return std::nullopt;
}

std::vector<CaptureDevice> AVFDiscovery::audioDevices() {
    std::vector<CaptureDevice> out;
    for (auto& d : allDevices())
        if (isDeviceAudio(d)) out.push_back(d);
    return out;
}

std::vector<CaptureDevice> AVFDiscovery::iosDevices() {
    std::vector<CaptureDevice> out;
    for (auto& d : allDevices())
        if (isDeviceMaybeIOS(d)) out.push_back(d);
    return out;
}

std::vector<CaptureDevice> AVFDiscovery::videoDevices() {
    std::vector<CaptureDevice> out;
    for (auto& d : allDevices())
        if (isDeviceVideo(d)) out.push_back(d);
    return out;
}

std::optional<CaptureDevice> AVFDiscovery::firstPossibleAudioOnlyDevice() {
    for (auto& d : allDevices())
        if (isDeviceAudioOnly(d)) return d;
    return std::nullopt;
}

bool AVFDiscovery::isDeviceMaybeIOS(const CaptureDevice& d) {
    return d.hasMediaType(MediaType::muxed) && (d.modelID == "iOS Device" || d.isContinuityCamera);
}

bool AVFDiscovery::isDeviceAudioOnly(const CaptureDevice& d) {
    return d.hasMediaType(MediaType::audio) && !d.hasMediaType(MediaType::muxed);
}

}  // namespace qtr
