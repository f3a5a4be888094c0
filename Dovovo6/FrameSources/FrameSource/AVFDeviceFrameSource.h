// The frame source of a device layer (a camera, or a microphone, which sends no pictures):
// started, it finds the device named by the layer's "avDeviceID", captures it through the
// video library's device capturer, sends every frame and names the device's clock (a new
// clock on the host time base per start). Once it has a connection-events handler it
// follows device arrival and departure: its own device leaving stops it, coming back
// restarts it while the layer is enabled, and every arrival and departure is reported.
//
// Threads: the device lookup and the capturer run on the capture actor (qtr::avfActor(actors()));
// the source's fields change on PLSActor (and are guarded by its lock); frames are sent on
// the capturer's queue; device events arrive on the main queue.
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "QTRVideo2/Capture2/AVF/AVFDeviceCapturer.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"

namespace dovovo {

class DOVOVO6_EXPORT DeviceSourceError : public std::runtime_error {
public:
    explicit DeviceSourceError(std::optional<std::string> uniqueID);
    // The id that was looked up; none when the layer names no device.
    const std::optional<std::string>& uniqueID() const { return uniqueID_; }

private:
    std::optional<std::string> uniqueID_;
};

class DOVOVO6_EXPORT AVFDeviceFrameSource : public FrameSource, public FrameSourceConnectionManagement {
    friend class FrameSource;

public:
    // Throws DeviceSourceError (couldNotCreateDevice) and the capturer's errors.
    qtr::Task<void> startFrameSource(bool force) override;
    qtr::Task<void> stopFrameSource() override;
    qtr::Task<void> setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) override;

    std::optional<std::string> deviceUniqueID() const;
    bool isCapturing() const;

protected:
    explicit AVFDeviceFrameSource(PresetLayer layer, std::shared_ptr<qtr::ActorFactory> actors = nullptr)
        : FrameSource(std::move(layer), std::move(actors)) {}

private:
    void startListener();
    void deviceEvent(const qtr::AVFDeviceEvent& event);

    mutable std::mutex mutex_;
    std::shared_ptr<qtr::AVFDeviceCapturer> deviceCapturer_;
    std::optional<std::string> deviceUniqueID_;
    qtr::rx::CancellableSet captureSubscriptions_;
    qtr::rx::CancellableSet listenerSubscriptions_;
};

}  // namespace dovovo
