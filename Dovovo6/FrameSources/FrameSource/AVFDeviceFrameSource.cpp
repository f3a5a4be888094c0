#include "Dovovo6/FrameSources/FrameSource/AVFDeviceFrameSource.h"

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Timing/HostTime.h"
#include "QTRShared2/Utils/Statistics.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"

namespace dovovo {

namespace {
// A device's clock: stamps on the host time base; a new object per start, so each start
// announces a clock of its own.
class DeviceClock final : public qtr::MediaClock {
public:
    qtr::ClockTime currentTime() const override { return qtr::MediaClock::hostTimeClock()->currentTime(); }
};
}  // namespace

DeviceSourceError::DeviceSourceError(std::optional<std::string> uniqueID)
    : std::runtime_error("couldNotCreateDevice(uniqueID: " + (uniqueID ? "\"" + *uniqueID + "\"" : std::string("nil")) +
                         ")"),
      uniqueID_(std::move(uniqueID)) {}

qtr::Task<void> AVFDeviceFrameSource::startFrameSource(bool) {
    auto self = std::static_pointer_cast<AVFDeviceFrameSource>(shared_from_this());
    const auto layer = layerCopy();
    const auto wanted = layer.state().parameter("avDeviceID");
    co_await qtr::on(qtr::avfActor(actors()));
    auto device = qtr::CaptureDeviceDiscovery::deviceFor(wanted);
    if (!device) throw DeviceSourceError(wanted);
    {
        std::lock_guard lock(mutex_);
        deviceUniqueID_ = device->uniqueID;
    }
    auto capturer = qtr::AVFDeviceCapturer::make("AVFDeviceFrameSource", *device);
    co_await qtr::on(PLSActor::of(actors()));
    std::shared_ptr<qtr::AVFDeviceCapturer> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(deviceCapturer_, capturer);
    }
    if (previous) previous->stop();
    if (!capturer) co_return;
    if (auto audioID = capturer->audioDeviceID())
        QTR_LOG_INFO(loggers::layers(), "Audio device ID: {}, creating clock", *audioID);
    co_await setNamedClock(qtr::NamedClock(device->localizedName, std::make_shared<DeviceClock>()));
    std::weak_ptr<FrameSource> weak = self;
    captureSubscriptions_.insert(capturer->framePublisher().sink([weak](const qtr::CapturedFrame& frame) {
        auto source = weak.lock();
        if (!source) return;
        auto& device = static_cast<AVFDeviceFrameSource&>(*source);
        auto& statistics = qtr::Statistics::shared();
        if (!statistics.enabled.load(std::memory_order_relaxed)) {
            device.sendFrame(frame);
            return;
        }
        statistics.timeCallInNanoseconds("L: " + device.sharedLayer()->layer.name + "-AVF Device",
                                         [&] { device.sendFrame(frame); });
    }));
}

qtr::Task<void> AVFDeviceFrameSource::stopFrameSource() {
    auto self = shared_from_this();
    co_await setNamedClock(std::nullopt);
    co_await qtr::on(PLSActor::of(actors()));
    std::shared_ptr<qtr::AVFDeviceCapturer> capturer;
    {
        std::lock_guard lock(mutex_);
        capturer = deviceCapturer_;
    }
    if (capturer) {
        co_await qtr::on(qtr::avfActor(actors()));
        capturer->stop();
        co_await qtr::on(PLSActor::of(actors()));
        captureSubscriptions_.cancelAll();
    }
    co_await FrameSource::stopFrameSource();
}

qtr::Task<void> AVFDeviceFrameSource::setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) {
    auto self = shared_from_this();
    co_await qtr::on(PLSActor::of(actors()));
    setEventsHandler(std::move(handler));
    startListener();
}

void AVFDeviceFrameSource::startListener() {
    listenerSubscriptions_.cancelAll();
    std::weak_ptr<FrameSource> weak = weak_from_this();
    listenerSubscriptions_.insert(qtr::GeneralAvailabilityMonitor::sharedMonitor().eventPublisher.publisher().sink(
        [weak](const qtr::AVFDeviceEvent& event) {
            if (auto source = weak.lock()) static_cast<AVFDeviceFrameSource&>(*source).deviceEvent(event);
        }));
}

void AVFDeviceFrameSource::deviceEvent(const qtr::AVFDeviceEvent& event) {
    if (!event.device) return;
    const auto id = event.device->uniqueID;
    const bool connected = event.event == qtr::StreamEvent::streamOnline;
    QTR_LOG_INFO(loggers::layers(), "Device with UID: {} {}", id, connected ? "connected" : "disconnected");
    const bool ours = deviceUniqueID() == id;
    auto self = std::static_pointer_cast<AVFDeviceFrameSource>(shared_from_this());
    if (!connected) {
        if (ours) qtr::spawn(qtr::globalQueue(), stopFrameSource());
        if (auto handler = eventsHandler()) handler->deviceDisconnected(id);
        return;
    }
    if (ours && layerCopy().state().parameter("enabled") == std::optional<std::string>("true")) {
        qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<AVFDeviceFrameSource> source) -> qtr::Task<void> {
            try {
                co_await source->startFrameSource(false);
            } catch (const std::exception& e) {
                QTR_LOG_ERROR(loggers::layers(), "Could not start frame source after device reconnected: {}", e.what());
            }
        }(self));
    }
    if (auto handler = eventsHandler()) handler->deviceConnected(id);
}

std::optional<std::string> AVFDeviceFrameSource::deviceUniqueID() const {
    std::lock_guard lock(mutex_);
    return deviceUniqueID_;
}

bool AVFDeviceFrameSource::isCapturing() const {
    std::lock_guard lock(mutex_);
    return deviceCapturer_ && deviceCapturer_->isRunning();
}

}  // namespace dovovo
