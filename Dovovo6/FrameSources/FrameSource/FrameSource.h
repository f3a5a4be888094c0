// A frame source: the per-layer producer of pictures (a screen capture, a device, an image,
// the text of typed keys, or nothing). The layer synchroniser makes one per layer through
// FrameSourceFactory, owns it through a shared_ptr, subscribes to framePublisher() and
// drives it through the lifecycle below, always in this order:
//
//   auto source = co_await FrameSourceFactory::make(preset, layer, highlights, actors);
//   auto sub = source->framePublisher().sink([](const std::optional<qtr::CapturedFrame>& f) { ... });
//   co_await source->prepare(settings);
//   if (enabled) co_await source->startFrameSource(false);
//   if (auto* m = dynamic_cast<FrameSourceConnectionManagement*>(source.get()))
//       co_await m->setConnectionEventsHandler(handler);
//   source->setFrameProblemHandler(problems);
//   ... co_await source->updateUsing(layer, syncInfo, settings); stop/start ...
//   source->setFrameProblemHandler({});
//   co_await source->stopFrameSource();
//   co_await source->cleanupForDestruction();
//
// Threads: frames are sent on the source's capture threads and delivered to subscribers on
// the sending thread (a nil frame means "the layer has no picture"). The layer copy, the
// events handler and (on stop) the subscriptions change on PLSActor; all of them are also
// guarded by the source's own lock, so any thread may read them. Clock changes run on
// qtr::NamedClockActor and are announced on the main queue. Every actor a source uses is the
// one of the factory it was made with (actors()). Errors meant for the user go on
// errorPublisher(); errors of the lifecycle operations are thrown to the synchroniser.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "QTRShared2/Utils/InstanceCounter.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitAudioSyncInfo.h"

namespace dovovo {

using OptionalFrame = std::optional<qtr::CapturedFrame>;

// Connection news from capture sources to the synchroniser. Calls come from the sources'
// own threads; the receiver hops to where it records them.
class DOVOVO6_EXPORT FrameSourceConnectionEvents {
public:
    virtual ~FrameSourceConnectionEvents() = default;
    virtual void deviceConnected(const std::string& uniqueID) = 0;
    virtual void deviceDisconnected(const std::string& uniqueID) = 0;
    // The layer's stream stopped by itself.
    virtual void screenDisconnected(const QUuid& layerID) = 0;
    // Frames arrive while the layer is not recorded as connected.
    virtual void screenConnectionChanged(const QUuid& layerID) = 0;
    // A window capture's stream shows its window again (first frames after a start or an
    // update), at this size in pixels.
    virtual void windowFound(const QUuid& /*layerID*/, qtr::Size /*sizeInPixels*/) {}
    // The layer's capture could not start (or stopped before its first frame) for a reason
    // the person must act on: the desktop refused or cancelled the request, nothing on the
    // session can capture, or the pictures come in a form that cannot be read. Once per
    // failed start, with an alert's title and text.
    virtual void captureRefused(const QUuid& /*layerID*/, const std::string& /*title*/, const std::string& /*text*/) {}
};

// Sources that report connection news (screen-capture and device sources).
class DOVOVO6_EXPORT FrameSourceConnectionManagement {
public:
    virtual ~FrameSourceConnectionManagement() = default;
    // On PLSActor: keeps the receiver weakly; a device source then starts following device
    // arrival and departure.
    virtual qtr::Task<void> setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) = 0;
};

// Where the content of a screen-capture source lies under the mouse: `mouseTransform` takes a
// global point (origin at the bottom left of the main display, y up) to content pixels
// (origin at the bottom left of the content, y up); `contentRect` is the captured content
// (points and backing scale).
struct DOVOVO6_EXPORT MouseLocationAndSizeOfContent {
    qtr::AffineTransform mouseTransform;
    qtr::RectWithBacking contentRect;
};

// Sources whose pictures come from the screen, so a mouse position maps into them.
// A source with application sound of its own: how often the mixer has pulled it so far.
class DOVOVO6_EXPORT FrameSourceAudioStats {
public:
    virtual ~FrameSourceAudioStats() = default;
    virtual std::int64_t audioRenderCallCount() const = 0;
};

class DOVOVO6_EXPORT FrameSourceMouseLocationProvider {
public:
    virtual ~FrameSourceMouseLocationProvider() = default;
    // For the layer's last on-screen rectangle; nothing when it or the screens cannot be
    // resolved.
    virtual std::optional<MouseLocationAndSizeOfContent> globalToContentTransform(
        const std::optional<qtr::RectWithBacking>& crop) const = 0;
};

// Held by every source for the synchroniser; the sources never call it.
class DOVOVO6_EXPORT FrameProblemEvents {
public:
    virtual ~FrameProblemEvents() = default;
    virtual qtr::Task<void> frameProblem(QUuid sourceID) = 0;
};

// Thrown by the screen-capture source's filter and configuration set-up.
class DOVOVO6_EXPORT FrameSourceError : public std::runtime_error {
public:
    enum class Code { noNativeFrameSizeInSpec };
    explicit FrameSourceError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// The layer as a source last received it, with what its frames read decoded once: made once
// per change of the layer and never changed, so a frame reads it without copying anything.
struct DOVOVO6_EXPORT FrameSourceLayer {
    // The crop is `previous`'s when the layer's crop entry is the same.
    explicit FrameSourceLayer(PresetLayer layer, const FrameSourceLayer* previous = nullptr);
    PresetLayer layer;
    appearance::DecodedCropArea decodedCrop;
    const std::optional<qtr::CropAreaState>& crop() const { return decodedCrop.area; }
};

class DOVOVO6_EXPORT FrameSource : public qtr::NamedClockOwner,
                    public qtr::CountableInstance,
                    public std::enable_shared_from_this<FrameSource> {
public:
    // Construct through create<T>(...), which also registers the source with the
    // live-instance counter under its dynamic type.
    template <class T, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto source = std::shared_ptr<T>(new T(std::forward<Args>(args)...));
        qtr::InstanceCounter::shared().instanceInit(*source);
        return source;
    }

    ~FrameSource() override;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // New for every construction; also the key of the source's clock.
    QUuid id() const override { return id_; }
    // Where the source's actors come from (PLSActor, the capture actors, the clock's): the
    // factory it was made with, or the process default (the clock owner's actorFactory()).
    qtr::ActorFactory& actors() const { return *actorFactory(); }

    // What consumers subscribe to: every value sent by the source, nil included; each
    // delivered value advances fps() once per subscriber while the source lives.
    qtr::rx::Publisher<OptionalFrame> framePublisher() const;
    // The source's last error; nullptr when none (a later success sends nullptr).
    qtr::rx::Publisher<std::exception_ptr> errorPublisher() const { return errorSubject_.publisher(); }
    std::exception_ptr currentError() const { return errorSubject_.value(); }
    const std::shared_ptr<qtr::FPSCounter>& fps() const { return fps_; }

    PresetLayer layerCopy() const;
    // The same without a copy: what the frame paths read.
    std::shared_ptr<const FrameSourceLayer> sharedLayer() const;
    // PLSActor: the renderer hands every changed layer to the source, whatever changed.
    void setLayerCopy(PresetLayer layer);

    std::shared_ptr<FrameProblemEvents> frameProblemHandler() const;
    void setFrameProblemHandler(std::weak_ptr<FrameProblemEvents> handler);
    std::shared_ptr<FrameSourceConnectionEvents> eventsHandler() const;

    // ---- lifecycle (the synchroniser's order, see the top of this file) ----
    // After creation. Base: nothing.
    virtual qtr::Task<void> prepare(qtr::VideoRenderSettings settings);
    // A change of the layer that concerns the source. Base: on PLSActor, replaces the layer
    // copy. Overrides call the base first.
    virtual qtr::Task<void> updateUsing(PresetLayer layer, SCKitAudioSyncInfo scKitSyncInfo,
                                        qtr::VideoRenderSettings settings);
    // Last call before release. Base: clears the clock, sends one nil frame, drops the
    // subscriptions.
    virtual qtr::Task<void> cleanupForDestruction();
    // Base: nothing. `force` asks a source that believes it runs to start its capture again.
    virtual qtr::Task<void> startFrameSource(bool force);
    // Never throws. Base: clears the clock, then on PLSActor drops the subscriptions.
    virtual qtr::Task<void> stopFrameSource();
    // Whether nobody looks at the source's pictures now (no preview on a screen, nothing
    // recorded): a source whose pictures cost the desktop to make may ask for none meanwhile.
    // Any time in the lifecycle, also before prepare(). Base: nothing.
    virtual qtr::Task<void> setCaptureResting(bool resting);

    std::size_t subscriptionCount() const { return subscriptions_.size(); }

protected:
    // `actors` null: the process default.
    explicit FrameSource(PresetLayer layer, std::shared_ptr<qtr::ActorFactory> actors = nullptr);

    // From any thread.
    void sendFrame(OptionalFrame frame) const { frameSubject_.send(frame); }
    void sendError(std::exception_ptr error) { errorSubject_.send(error); }
    void setEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler);
    // Subscriptions kept for as long as the source runs.
    void keep(qtr::rx::Cancellable subscription) { subscriptions_.insert(std::move(subscription)); }
    void dropSubscriptions() { subscriptions_.cancelAll(); }

private:
    QUuid id_;
    mutable qtr::rx::PassthroughSubject<OptionalFrame> frameSubject_;
    qtr::rx::CurrentValueSubject<std::exception_ptr> errorSubject_{nullptr};
    std::shared_ptr<qtr::FPSCounter> fps_;
    qtr::rx::CancellableSet subscriptions_;
    mutable std::mutex mutex_;
    std::shared_ptr<const FrameSourceLayer> layer_;
    std::weak_ptr<FrameSourceConnectionEvents> eventsHandler_;
    std::weak_ptr<FrameProblemEvents> frameProblemHandler_;
};

// "description" of an error for logs and the layer's error line.
DOVOVO6_EXPORT std::string errorText(const std::exception_ptr& error);

}  // namespace dovovo
