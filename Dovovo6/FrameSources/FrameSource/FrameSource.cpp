#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"

#include "QTRShared2/Runtime/ActorFactory.h"

namespace dovovo {

FrameSourceError::FrameSourceError(Code code) : std::runtime_error("noNativeFrameSizeInSpec"), code_(code) {}

FrameSourceLayer::FrameSourceLayer(PresetLayer layer, const FrameSourceLayer* previous)
    : layer(std::move(layer)),
      decodedCrop(appearance::DecodedCropArea::of(this->layer.state(), previous ? &previous->decodedCrop : nullptr)) {}

FrameSource::FrameSource(PresetLayer layer, std::shared_ptr<qtr::ActorFactory> actors)
    : qtr::NamedClockOwner(QUuid::createUuid(), std::move(actors)),
      id_(namedClockOwnerID()),
      fps_(qtr::FPSCounter::make(1.0, std::nullopt, false)),
      layer_(std::make_shared<const FrameSourceLayer>(std::move(layer))) {}

FrameSource::~FrameSource() { qtr::InstanceCounter::shared().safeDeinit(id_); }

qtr::rx::Publisher<OptionalFrame> FrameSource::framePublisher() const {
    std::weak_ptr<const FrameSource> weak = weak_from_this();
    return frameSubject_.publisher().map([weak](const OptionalFrame& frame) {
        if (auto self = weak.lock()) self->fps_->anotherFrame();
        return frame;
    });
}

PresetLayer FrameSource::layerCopy() const { return sharedLayer()->layer; }

std::shared_ptr<const FrameSourceLayer> FrameSource::sharedLayer() const {
    std::lock_guard lock(mutex_);
    return layer_;
}

void FrameSource::setLayerCopy(PresetLayer layer) {
    // Made outside the lock; only the layer's own changes call this, one at a time.
    const auto previous = sharedLayer();
    auto made = std::make_shared<const FrameSourceLayer>(std::move(layer), previous.get());
    std::lock_guard lock(mutex_);
    layer_ = std::move(made);
}

std::shared_ptr<FrameProblemEvents> FrameSource::frameProblemHandler() const {
    std::lock_guard lock(mutex_);
    return frameProblemHandler_.lock();
}

void FrameSource::setFrameProblemHandler(std::weak_ptr<FrameProblemEvents> handler) {
    std::lock_guard lock(mutex_);
    frameProblemHandler_ = std::move(handler);
}

std::shared_ptr<FrameSourceConnectionEvents> FrameSource::eventsHandler() const {
    std::lock_guard lock(mutex_);
    return eventsHandler_.lock();
}

void FrameSource::setEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) {
    std::lock_guard lock(mutex_);
    eventsHandler_ = std::move(handler);
}

qtr::Task<void> FrameSource::prepare(qtr::VideoRenderSettings) { co_return; }

qtr::Task<void> FrameSource::updateUsing(PresetLayer layer, SCKitAudioSyncInfo, qtr::VideoRenderSettings) {
    co_await qtr::on(PLSActor::of(actors()));
    setLayerCopy(std::move(layer));
}

qtr::Task<void> FrameSource::cleanupForDestruction() {
    co_await setNamedClock(std::nullopt);
    sendFrame(std::nullopt);
    dropSubscriptions();
}

qtr::Task<void> FrameSource::startFrameSource(bool) { co_return; }

qtr::Task<void> FrameSource::setCaptureResting(bool) { co_return; }

qtr::Task<void> FrameSource::stopFrameSource() {
    co_await setNamedClock(std::nullopt);
    co_await qtr::on(PLSActor::of(actors()));
    dropSubscriptions();
}

std::string errorText(const std::exception_ptr& error) { return qtr::describeException(error); }

}  // namespace dovovo
