#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"

#include <cmath>
#include <typeinfo>

#include <cxxabi.h>

#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Models2/Layers/TransientRenderState.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "QTRShared2/Runtime/AsyncStream.h"

namespace dovovo {

namespace {
bool isTrue(const PresetLayer& layer, const char* key) { return layer.state().parameter(key) == "true"; }

std::string className(const FrameSource& source) {
    const char* mangled = typeid(source).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (auto pos = name.rfind("::"); pos != std::string::npos) name = name.substr(pos + 2);
    return name;
}

// The events the pointer path looks at.
constexpr std::uint64_t kPointerEvents =
    qtr::EventTapEvent::mask(qtr::EventTapEvent::leftMouseDown) | qtr::EventTapEvent::mask(qtr::EventTapEvent::rightMouseDown) |
    qtr::EventTapEvent::mask(qtr::EventTapEvent::keyDown) | qtr::EventTapEvent::mask(qtr::EventTapEvent::keyUp) |
    qtr::EventTapEvent::mask(qtr::EventTapEvent::flagsChanged);

}  // namespace

SyncProperties::SyncProperties(QUuid presetID, PresetLayer layer)
    : presetID(presetID), layerCopy(std::move(layer)), layerType(layerCopy.layerType()),
      layerEnabled(isTrue(layerCopy, "enabled")) {}

const SyncProperties& SyncProperties::empty() {
    static const SyncProperties placeholder(QUuid::createUuid(), PresetLayer::emptyLayer());
    return placeholder;
}

SynchronizedLayerInfo::SynchronizedLayerInfo(int instanceNumber, SyncProperties properties,
                                             std::weak_ptr<FrameSubject> notifyOnFrame,
                                             std::shared_ptr<qtr::RenderedStreamLayer> renderLayer)
    : instanceNumber_(instanceNumber),
      properties_(std::move(properties)),
      renderLayer_(std::move(renderLayer)),
      notifyOnFrame_(std::move(notifyOnFrame)) {
    std::lock_guard lock(mutex_);
    rebuildFrameRecord(true);
}

void SynchronizedLayerInfo::rebuildFrameRecord(bool layerChanged) {
    auto record = std::make_shared<FrameRecord>();
    const FrameRecord* previous = frameRecord_.get();
    record->presetID = properties_.presetID;
    record->enabled = properties_.layerEnabled;
    record->presenterMode = presenterModeIsActive_;
    record->renderLayer = renderLayer_;
    if (previous && !layerChanged) {
        record->layer = previous->layer;
        record->inPresenterOverlay = previous->inPresenterOverlay;
        record->decodedCrop = previous->decodedCrop;
        record->crop = previous->crop;
    } else {
        const PresetLayer& layer = properties_.layerCopy;
        record->layer = std::make_shared<const PresetLayer>(layer);  // the one copy per change
        const auto overlay = layer.state().parameter("includedInPresenterOverlay");
        record->inPresenterOverlay = !overlay || *overlay == "true";
        // The crop entry is decoded only when neither cropOf() nor the last record read it.
        const auto text = layer.state().parameter("cropArea");
        const auto* known = lastDecodedCrop_.cropping && lastDecodedCrop_.text == text
                                ? &lastDecodedCrop_
                                : (previous ? &previous->decodedCrop : nullptr);
        record->decodedCrop = appearance::DecodedCropArea::of(layer.state(), known);
        if (record->decodedCrop.area) record->crop = record->decodedCrop.area->cropRect;
    }
    frameRecord_ = std::move(record);
}

std::shared_ptr<SynchronizedLayerInfo> SynchronizedLayerInfo::make(int instanceNumber, SyncProperties properties,
                                                                   std::weak_ptr<FrameSubject> notifyOnFrame,
                                                                   std::shared_ptr<qtr::RenderedStreamLayer> renderLayer,
                                                                   std::function<bool()> accessibilityGranted,
                                                                   std::shared_ptr<qtr::ActorFactory> actors) {
    auto info = std::shared_ptr<SynchronizedLayerInfo>(new SynchronizedLayerInfo(
        instanceNumber, std::move(properties), std::move(notifyOnFrame), std::move(renderLayer)));
    info->accessibilityGranted_ = accessibilityGranted ? std::move(accessibilityGranted)
                                                       : [] { return qtr::AccessibilityPermissions::isGranted(); };
    if (actors) info->actors_ = std::move(actors);
    info->counted_ = true;
    qtr::InstanceCounter::shared().instanceInit(*info);
    return info;
}

std::shared_ptr<SynchronizedLayerInfo> SynchronizedLayerInfo::empty() {
    static auto placeholder =
        std::shared_ptr<SynchronizedLayerInfo>(new SynchronizedLayerInfo(0, SyncProperties::empty(), {}, nullptr));
    return placeholder;
}

SynchronizedLayerInfo::~SynchronizedLayerInfo() {
    if (counted_) qtr::InstanceCounter::shared().safeDeinit(id_);
}

SyncProperties SynchronizedLayerInfo::properties() const {
    std::lock_guard lock(mutex_);
    return properties_;
}

std::shared_ptr<const PresetLayer> SynchronizedLayerInfo::sharedLayer() const {
    std::lock_guard lock(mutex_);
    return frameRecord_->layer;
}

LayerType SynchronizedLayerInfo::layerType() const {
    std::lock_guard lock(mutex_);
    return properties_.layerType;
}

bool SynchronizedLayerInfo::layerEnabled() const {
    std::lock_guard lock(mutex_);
    return properties_.layerEnabled;
}

std::optional<qtr::CropAreaState> SynchronizedLayerInfo::storedCrop() const {
    std::lock_guard lock(mutex_);
    return frameRecord_->decodedCrop.area;
}

std::optional<qtr::CropAreaState> SynchronizedLayerInfo::cropOf(const PresetLayer& layer) {
    std::shared_ptr<const FrameRecord> record;
    {
        std::lock_guard lock(mutex_);
        record = frameRecord_;
    }
    auto decoded = appearance::DecodedCropArea::of(layer.state(), &record->decodedCrop);
    auto area = decoded.area;
    std::lock_guard lock(mutex_);
    lastDecodedCrop_ = std::move(decoded);
    return area;
}

void SynchronizedLayerInfo::setLayerCopy(PresetLayer layer) {
    std::lock_guard lock(mutex_);
    properties_.layerCopy = std::move(layer);
    rebuildFrameRecord(true);
}

void SynchronizedLayerInfo::setLayerEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    properties_.layerEnabled = enabled;
    rebuildFrameRecord(false);
}

std::shared_ptr<FrameSource> SynchronizedLayerInfo::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

void SynchronizedLayerInfo::setSource(std::shared_ptr<FrameSource> source) {
    std::lock_guard lock(mutex_);
    subscriptions_.cancelAll();
    source_ = std::move(source);
}

std::shared_ptr<qtr::RenderedStreamLayer> SynchronizedLayerInfo::renderLayer() const {
    std::lock_guard lock(mutex_);
    return renderLayer_;
}

bool SynchronizedLayerInfo::presenterModeIsActive() const {
    std::lock_guard lock(mutex_);
    return presenterModeIsActive_;
}

void SynchronizedLayerInfo::setPresenterModeIsActive(bool active) {
    std::lock_guard lock(mutex_);
    presenterModeIsActive_ = active;
    rebuildFrameRecord(false);
}

std::optional<qtr::RectWithBacking> SynchronizedLayerInfo::lastOnScreenRect() const {
    std::lock_guard lock(mutex_);
    return lastOnScreenRect_;
}

std::size_t SynchronizedLayerInfo::subscriptionCount() const {
    std::lock_guard lock(mutex_);
    return subscriptions_.size();
}

std::string SynchronizedLayerInfo::description() const {
    auto s = source();
    return "SynchronizedLayerInfo(source: " + (s ? className(*s) : std::string("No Source")) +
           ", layerType: " + properties().layerType.descriptionByIdentifier();
}

std::string SynchronizedLayerInfo::sourceDescription() const {
    auto s = source();
    return "Source: " + (s ? className(*s) : std::string("No Source")) +
           ", layerType: " + properties().layerType.descriptionByIdentifier();
}

void SynchronizedLayerInfo::listenToFrames(const std::shared_ptr<FrameSource>& source) {
    if (!source) return;
    // Counter updates: announced on the delivery thread, applied on PLSActor; only the
    // newest 3 unread announcements are kept.
    // A count is a video frame, or (for a screen capture) the render calls of its
    // application-audio source sampled at a frame.
    struct Count {
        bool video = false;
        std::int64_t audioRenderCalls = 0;
    };
    auto [stream, feed] = qtr::AsyncStream<Count>::make(qtr::Buffering::newest(3));
    std::weak_ptr<SynchronizedLayerInfo> weak = weak_from_this();
    auto consume = [](qtr::AsyncStream<Count> counts, std::weak_ptr<SynchronizedLayerInfo> weak,
                      std::shared_ptr<qtr::ActorFactory> actors) -> qtr::Task<void> {
        co_await qtr::on(PLSActor::of(*actors));
        while (auto count = co_await counts.next()) {
            auto self = weak.lock();
            if (!self) co_return;
            if (count->video) self->frameCount_.fetch_add(1);
            else self->audioFrameCount_.store(count->audioRenderCalls);
        }
    };
    qtr::spawn(PLSActor::of(*actors_), consume(std::move(stream), weak, actors_));
    const bool fromDevice = source->layerCopy().layerType().isAVFDevice();
    // A screen capture's application sound is counted at each of its frames.
    auto withAudio = std::dynamic_pointer_cast<FrameSourceAudioStats>(source);
    std::weak_ptr<FrameSourceAudioStats> audioStats = withAudio;
    const bool countsAudio = withAudio != nullptr;
    withAudio.reset();
    auto subscription = source->framePublisher().sink([weak, feed, fromDevice, audioStats,
                                                       countsAudio](const OptionalFrame& frame) {
        auto self = weak.lock();
        if (!self) {
            feed.finish();
            return;
        }
        const bool handled = self->onFrame(frame, fromDevice, [&feed](bool video) { feed.yield(Count{video, 0}); });
        if (!handled || !countsAudio) return;
        const auto stats = audioStats.lock();
        feed.yield(Count{false, stats ? stats->audioRenderCallCount() : 0});
    });
    std::lock_guard lock(mutex_);
    subscriptions_.insert(std::move(subscription));
}

bool SynchronizedLayerInfo::onFrame(const std::optional<qtr::CapturedFrame>& frame, bool fromDeviceSource,
                                    const std::function<void(bool)>& counted) {
    if (!frame) return false;
    std::shared_ptr<const FrameRecord> snap;
    {
        std::lock_guard lock(mutex_);
        snap = frameRecord_;
    }
    const bool hidden = fromDeviceSource && snap->presenterMode && snap->inPresenterOverlay;
    if (!snap->enabled) return false;
    if (!hidden) {
        if (snap->renderLayer) {
            snap->renderLayer->setCaptureFrameNoAnimation(*frame, snap->crop);
            personMaskFrameShown(*snap->renderLayer, *frame);
        }
        counted(true);
    }
    {
        std::lock_guard lock(mutex_);
        lastOnScreenRect_ = frame->onScreenRect;
    }
    if (auto notify = notifyOnFrame_.lock()) notify->send(FrameReceived{frame, snap->presetID, snap->layer});
    return true;
}

bool SynchronizedLayerInfo::composeTextOntoCanvas() const {
    auto layer = std::dynamic_pointer_cast<v6RenderedStreamLayer>(renderLayer());
    return layer && layer->isShowingTextLayer();
}

void SynchronizedLayerInfo::setComposeTextOntoCanvas(bool compose) {
    if (auto layer = std::dynamic_pointer_cast<v6RenderedStreamLayer>(renderLayer())) layer->setShowingTextLayer(compose);
}

double SynchronizedLayerInfo::handle(const qtr::EventTapEvent& event) {
    const auto s = source();
    const auto* provider = dynamic_cast<const FrameSourceMouseLocationProvider*>(s.get());
    if (!provider || !event.isIn(kPointerEvents)) return 0;
    const PresetLayer layer = s->layerCopy();  // the pointer path reads the source's own copy
    const auto& state = layer.state();
    const AnimationSettings settings = event.isLeftClick() ? sckit::leftClickAnimationSettings(state)
                                                           : sckit::rightClickAnimationSettings(state);
    const auto rendered = std::dynamic_pointer_cast<v6RenderedStreamLayer>(renderLayer());
    if (!rendered) return 0;
    const auto& content = rendered->contentLayer();
    const auto gravity = content->contentsGravity();
    const auto mapping = provider->globalToContentTransform(lastOnScreenRect());
    if (!mapping) return 0;
    const auto& t = layer.transform;
    const qtr::Size layerSize{t.initialSize().width * t.scale().x, t.initialSize().height * t.scale().y};
    const auto& contentRect = mapping->contentRect;
    const qtr::Size contentSize{contentRect.rectInPoints.size.width * contentRect.backingScale,
                                contentRect.rectInPoints.size.height * contentRect.backingScale};
    qtr::AffineTransform toLayer;
    if (gravity == qtr::platform::ContentsGravity::resizeAspect) {
        toLayer = aspectScaleTransform(contentSize, layerSize);
    } else if (gravity == qtr::platform::ContentsGravity::resize && contentSize.width > 0 && contentSize.height > 0) {
        toLayer.m11 = layerSize.width / contentSize.width;
        toLayer.m22 = layerSize.height / contentSize.height;
    }
    const qtr::Point point = toLayer.apply(mapping->mouseTransform.apply(event.location));
    if (!content->bounds().contains(point)) return 0;

    if (event.isFlagsChange()) {
        if (state.parameter("zoomEnabled") != std::optional<std::string>("true")) return 0;
        const bool active = TransientRenderState::shared().value(layer.id).zoomActive;
        const double amount = state.doubleParameter("zoomAmount").value_or(2.0);
        const bool zooms = active != event.isZoomHeldDown();
        if (zooms) {
            auto zoom = [](std::shared_ptr<v6RenderedStreamLayer> rendered, QUuid layerID, qtr::EventTapEvent event,
                           double amount, qtr::Point point, bool wasActive,
                           std::shared_ptr<qtr::ActorFactory> actors) -> qtr::Task<void> {
                co_await qtr::on(PLSActor::of(*actors));
                const bool held = event.isZoomHeldDown();
                co_await rendered->animateContentZoom(held, amount, point);
                TransientRenderState::shared().updateZoomState(layerID, event, wasActive);
            };
            qtr::spawn(PLSActor::of(*actors_), zoom(rendered, layer.id, event, amount, point, active, actors_));
        }
        std::lock_guard safety(rendered->renderSafety());
        rendered->showMouseImmediately(event.isControlKeyHeldDown(), point);
        return zooms ? 0.5 : 0;
    }
    if (event.isClick() && state.parameter("clickAnimations") == std::optional<std::string>("true") &&
        accessibilityGranted_ && accessibilityGranted_()) {
        rendered->addClickAnimation(point, settings);
        return std::isfinite(settings.duration) ? std::max(settings.duration, 0.0) : 0;
    }
    return 0;
}

qtr::Task<void> SynchronizedLayerInfo::stopAndReleaseSource() {
    auto s = source();
    if (!s) {
        std::lock_guard lock(mutex_);
        subscriptions_.cancelAll();
        source_.reset();
        co_return;
    }
    s->setFrameProblemHandler({});
    co_await s->stopFrameSource();
    co_await s->cleanupForDestruction();  // an error leaves the source in place
    co_await qtr::on(PLSActor::of(*actors_));
    std::lock_guard lock(mutex_);
    subscriptions_.cancelAll();
    source_.reset();
}

qtr::Task<void> SynchronizedLayerInfo::releaseRenderLayer() {
    std::shared_ptr<qtr::RenderedStreamLayer> layer;
    {
        std::lock_guard lock(mutex_);
        subscriptions_.cancelAll();
        source_.reset();
        layer = renderLayer_;
    }
    if (layer) {
        removePersonMaskOf(*layer);
        layer->cleanupLayerAndMasking(true);
        layer->removeFromSuperlayer();
        layer->setContents({});
        layer->setSublayers({});
        std::lock_guard lock(mutex_);
        renderLayer_.reset();
    }
    co_return;
}

}  // namespace dovovo
