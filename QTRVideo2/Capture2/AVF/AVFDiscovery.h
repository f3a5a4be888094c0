// Which capture devices exist, and when one comes or goes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

enum class StreamEvent { streamOffline, streamOnline };

struct QTR_VIDEO2_EXPORT AVFDeviceEvent {
    std::optional<CaptureDevice> device;
    StreamEvent event = StreamEvent::streamOnline;
};

// Device connect and disconnect events, delivered on the main queue: cameras as their
// nodes come and go, microphones as the sound server's sources do (each change of its
// device list is compared with the microphones seen before it).
class QTR_VIDEO2_EXPORT GeneralAvailabilityMonitor {
public:
    static GeneralAvailabilityMonitor& sharedMonitor();
    rx::PassthroughSubject<AVFDeviceEvent> eventPublisher;
    // Reports an event as the system would (device sources call this; tests too).
    void deviceChanged(bool connected, const std::string& devicePath);
    // Compares the microphones listed now with those seen before and reports each one that
    // went (first) or came. The sound server's device-list change calls it on the main
    // queue.
    void microphonesChanged();
    // Watches the current video source again (after a source change in tests).
    void rewatch();

private:
    GeneralAvailabilityMonitor();
    std::shared_ptr<void> watch_;
    std::mutex microphonesMutex_;
    std::vector<CaptureDevice> microphones_;
    rx::Cancellable audioWatch_;
};

class QTR_VIDEO2_EXPORT AVFDiscovery : public std::enable_shared_from_this<AVFDiscovery> {
public:
    static std::shared_ptr<AVFDiscovery> shared();
    // Subscribes to the monitor (cameras) and to the sound server's device-list changes
    // (microphones, kAudioDevicesChanged) and publishes the first list at once. A
    // microphone's own event adds no refresh: the list change that brought it refreshes.
    static std::shared_ptr<AVFDiscovery> make();

    // A new subscriber gets the current list at once, then every new list.
    rx::Publisher<std::vector<CaptureDevice>> activeDevices() const { return allFactoriesPublisher_.publisher(); }
    std::vector<CaptureDevice> currentActiveDevices() const { return allFactoriesPublisher_.value(); }
    void refreshAllDevices() { allFactoriesPublisher_.send(allDevices()); }

    // Each query builds a fresh list: cameras first, then microphones.
    static std::vector<CaptureDevice> allDevices();
    static std::optional<CaptureDevice> firstPossibleCameraDevice();
    static std::vector<CaptureDevice> audioDevices();
    static std::vector<CaptureDevice> iosDevices();
    static std::vector<CaptureDevice> videoDevices();
    static std::optional<CaptureDevice> firstPossibleAudioOnlyDevice();

    static bool isDeviceMaybeIOS(const CaptureDevice& d);
    static bool isDeviceVideo(const CaptureDevice& d) { return d.hasMediaType(MediaType::video); }
    static bool isDeviceAudio(const CaptureDevice& d) { return d.hasMediaType(MediaType::audio); }
    static bool isDeviceAudioOnly(const CaptureDevice& d);

private:
    AVFDiscovery() = default;
    rx::CurrentValueSubject<std::vector<CaptureDevice>> allFactoriesPublisher_{{}};
    rx::Cancellable subscription_;
    rx::Cancellable audioSubscription_;
};

}  // namespace qtr
