#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"

#include <algorithm>
#include <cstring>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRShared2/LoggingBridge/Logger.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace dovovo {

namespace {

using qtr::platform::PixelBuffer;
using qtr::platform::PixelBufferRef;
namespace vision = qtr::platform::vision;

qtr::LoggerPtr masking() { return qtr::Logging::loggerWithID("masking"); }

std::string rectText(const std::optional<vision::UnitRect>& r) {
    if (!r) return "none";
    return fmt::format("({}, {}, {}, {})", r->x, r->y, r->width, r->height);
}

// Each loop holds the factory whose queue it runs on.
qtr::Task<void> liftFrames(qtr::AsyncStream<qtr::CapturedFrame> frames, std::weak_ptr<PersonMask> weak,
                           std::shared_ptr<qtr::ActorFactory> actors) {
    co_await qtr::on(v6RenderActor(*actors));
    while (auto frame = co_await frames.next()) {
        auto self = weak.lock();
        if (!self) break;
        self->performSubjectLifting(std::move(*frame));
        frame.reset();
    }
    QTR_LOG_INFO(masking(), "SubjectLifting 'perform' task loop is finished");
}

qtr::Task<void> applyMasks(qtr::AsyncStream<MaskBuffers> masks, std::weak_ptr<PersonMask> weak,
                           std::shared_ptr<qtr::ActorFactory> actors) {
    co_await qtr::on(v6RenderActor(*actors));
    while (auto next = co_await masks.next()) {
        auto self = weak.lock();
        if (!self) break;
        self->setPersonMask(*next);
    }
    QTR_LOG_DEBUG(qtr::V2Logging::layerSync(), "PersonMask stream finished");
}

qtr::Task<void> placeHumans(qtr::AsyncStream<std::vector<HumanObservation>> humans, std::weak_ptr<PersonMask> weak,
                            std::shared_ptr<qtr::ActorFactory> actors) {
    co_await qtr::on(v6RenderActor(*actors));
    while (auto next = co_await humans.next()) {
        auto self = weak.lock();
        if (!self) break;
        self->setHumans(*next);
    }
    QTR_LOG_DEBUG(qtr::V2Logging::layerSync(), "Humans stream finished");
}

// Follows one of the lifter's publishers into a stream that keeps the newest value; the
// stream finishes when the subscription is cancelled or the publisher completes.
template <class T>
qtr::AsyncStream<T> follow(qtr::rx::Publisher<T> publisher, qtr::rx::CancellableSet& subscriptions, const char* cancelled,
                           const char* completed) {
    auto [stream, feed] = qtr::AsyncStream<T>::make(qtr::Buffering::newest(1));
    subscriptions.insert(publisher.sink([feed](const T& value) { feed.yield(value); },
                                        [feed, completed](qtr::rx::Completion) {
                                            QTR_LOG_DEBUG(qtr::V2Logging::layerSync(), "{}", completed);
                                            feed.finish();
                                        }));
    subscriptions.insert(qtr::rx::Cancellable([feed, cancelled] {
        QTR_LOG_DEBUG(qtr::V2Logging::layerSync(), "{}", cancelled);
        feed.finish();
    }));
    return std::move(stream);
}

}  // namespace

qtr::SerialQueue& v6RenderActor(qtr::ActorFactory& actors) {
    return actors.actor("com.qtr.V6RenderActor");
}

std::shared_ptr<PersonMask> PersonMask::make(std::weak_ptr<qtr::RenderedStreamLayer> layer,
                                             std::shared_ptr<qtr::ActorFactory> actors) {
    actors = qtr::ActorFactory::keptOrDefault(std::move(actors));
    auto [stream, feed] = qtr::AsyncStream<qtr::CapturedFrame>::make(qtr::Buffering::newest(1));
    std::shared_ptr<PersonMask> mask(new PersonMask(std::move(layer), std::move(feed), actors));
    qtr::spawn(v6RenderActor(*actors), liftFrames(std::move(stream), mask, actors));
    return mask;
}

PersonMask::PersonMask(std::weak_ptr<qtr::RenderedStreamLayer> layer, qtr::AsyncStream<qtr::CapturedFrame>::Continuation feed,
                       std::shared_ptr<qtr::ActorFactory> actors)
    : layer_(std::move(layer)), actors_(std::move(actors)), frameFeed_(std::move(feed)) {}

PersonMask::~PersonMask() {
    frameFeed_.finish();
    subscriptions_.cancelAll();
}

bool PersonMask::isOn() const {
    std::lock_guard lock(mutex_);
    return lifter_ != nullptr;
}

std::shared_ptr<SubjectLifter> PersonMask::subjectLifter() const {
    std::lock_guard lock(mutex_);
    return lifter_;
}

std::optional<PersonMask::UnitRect> PersonMask::humansRectangleFrameUniform() const {
    std::lock_guard lock(mutex_);
    return humansUniform_;
}

std::optional<qtr::Point> PersonMask::humanRectOffsetFromCenterOfLayer() const {
    std::lock_guard lock(mutex_);
    return humansOffset_;
}

std::optional<qtr::Size> PersonMask::lastSeenFrameSize() const {
    std::lock_guard lock(mutex_);
    return lastSeenFrameSize_;
}

void PersonMask::setPlacementHandler(PlacementHandler handler) {
    std::lock_guard lock(mutex_);
    placement_ = std::move(handler);
}

void PersonMask::setMaskAppliedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    maskApplied_ = std::move(handler);
}

void PersonMask::setupPersonMask(std::optional<qtr::Size> sizeHint) {
    {
        std::lock_guard lock(mutex_);
        lastSeenFrameSize_ = sizeHint;
        if (lifter_) return;
    }
    auto layer = layer_.lock();
    if (!layer) return;
    QTR_LOG_INFO(masking(), "Setting up new subject lifter");
    std::lock_guard safety(layer->renderSafety());
    auto lifter = std::make_shared<SubjectLifter>();
    {
        std::lock_guard lock(mutex_);
        if (lifter_) return;
        // Until the first mask the filter has no inputs: the content shows unmasked.
        layer->contentLayer()->setFilters({qtr::platform::BlendWithMaskFilter{}});
        lifter_ = lifter;
    }
    std::weak_ptr<PersonMask> weak = weak_from_this();
    auto masks = follow(lifter->masks(), subscriptions_, "Masks stream cancelled (via receiveCancel:)",
                        "Masks stream cancelled (via receiveCompletion:)");
    auto humans = follow(lifter->humans(), subscriptions_, "Humans stream cancelled (via receiveCancel:)",
                         "Humans stream cancelled (via receiveCompletion:)");
    qtr::spawn(v6RenderActor(*actors_), applyMasks(std::move(masks), weak, actors_));
    qtr::spawn(v6RenderActor(*actors_), placeHumans(std::move(humans), weak, actors_));
    // A still source (an image, a screen that does not change) may not show another frame:
    // the picture on show now is the first one lifted.
    const auto contents = layer->contentLayer()->contents();
    if (auto shown = std::get_if<PixelBufferRef>(&contents); shown && *shown) {
        auto still = std::make_shared<qtr::platform::CaptureSample>();
        still->pixels = *shown;
        still->presentationTime = qtr::platform::MediaTime::hostNow();
        if (auto f = qtr::CapturedFrame::fromAVFSampleBuffer(still)) frameFeed_.yield(std::move(*f));
    }
    QTR_LOG_INFO(masking(), "Setting up new masker. Done. Waiting on masks...");
}

void PersonMask::removePersonMask() {
    subscriptions_.cancelAll();
    auto layer = layer_.lock();
    std::unique_lock<std::recursive_mutex> safety;
    if (layer) safety = std::unique_lock(layer->renderSafety());
    QTR_LOG_INFO(masking(), "Removing masker");
    std::lock_guard lock(mutex_);
    lifter_.reset();
    if (layer) layer->contentLayer()->setFilters({});
    humansUniform_.reset();
    humansOffset_.reset();
    lastLifted_.reset();
}

void PersonMask::frameShown(const qtr::CapturedFrame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (!lifter_) return;
    }
    frameFeed_.yield(frame);
}

PixelBufferRef PersonMask::copyPicture(const PixelBuffer& picture) {
    QTR_DCHECK_ON(v6RenderActor(*actors_));
    if (!copies_ || copies_->width() != picture.width() || copies_->height() != picture.height() ||
        copies_->format() != picture.format())
        copies_ = qtr::platform::PixelBufferPool::create(picture.width(), picture.height(), picture.format(), 3);
    // The renderer may still draw the last two copies; a fourth is made outside the pool.
    PixelBufferRef copy = copies_ ? copies_->acquire() : nullptr;
    if (!copy) copy = PixelBuffer::create(picture.width(), picture.height(), picture.format());
    if (!copy) return nullptr;
    for (int plane = 0; plane < picture.planeCount(); ++plane) {
        const std::size_t row = std::min(picture.bytesPerRow(plane), copy->bytesPerRow(plane));
        for (int y = 0; y < picture.planeHeight(plane); ++y)
            std::memcpy(copy->planeData(plane) + y * copy->bytesPerRow(plane), picture.planeData(plane) + y * picture.bytesPerRow(plane),
                        row);
    }
    copy->setColorSpace(picture.colorSpace());
    copy->markModified();
    return copy;
}

void PersonMask::performSubjectLifting(qtr::CapturedFrame frame) {
    auto lifter = subjectLifter();
    if (!lifter) {
        QTR_LOG_WARNING(masking(), "No subject lifter");
        return;
    }
    if (!frame.originalSampleBuffer) {
        QTR_LOG_WARNING(masking(), "No original sample buffer");
        return;
    }
    // The lifter works on a copy, so the capture's own buffer goes back to its pool now and
    // not after the segmentation and the display of the masked picture.
    auto sample = std::make_shared<qtr::platform::CaptureSample>(*frame.originalSampleBuffer);
    if (sample->pixels) sample->pixels = copyPicture(*sample->pixels);
    frame = qtr::CapturedFrame();
    try {
        lifter->process(sample);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(masking(), "Error lifting subject: {}", e.what());
    }
    std::lock_guard lock(mutex_);
    lastLifted_ = sample->pixels;
}

void PersonMask::setPersonMask(const std::optional<MaskBuffers>& masks) {
    auto lifter = subjectLifter();
    if (!masks || !lifter) {
        QTR_LOG_WARNING(masking(), "No masks");
        return;
    }
    PixelBufferRef mask = masks->empty() ? nullptr : masks->front();
    PixelBufferRef picture;
    {
        std::lock_guard lock(mutex_);
        picture = lastLifted_;
    }
    if (!mask || !picture) {
        QTR_LOG_WARNING(masking(), "No mask or lastImageBuffer");
        return;
    }
    auto layer = layer_.lock();
    if (!layer) return;
    const double smoothing = lifter->smoothingAmount();
    if (lifter->segmentationLevel() == static_cast<int>(vision::SegmentationLevel::fast) && smoothing > 0) {
        // The smoothing is in the layer's points; the mask is stretched over the layer.
        const double layerWidth = layer->bounds().width();
        const double sigma = layerWidth > 0 ? smoothing * mask->width() / layerWidth : smoothing;
        if (auto soft = vision::maskPixelBuffer(vision::blurredMask(vision::maskFromPixelBuffer(*mask), sigma))) mask = soft;
    }
    std::function<void()> applied;
    {
        std::lock_guard lock(mutex_);
        if (lifter_ != lifter) return;  // removed (or set up anew) meanwhile
        layer->contentLayer()->setFilters({qtr::platform::BlendWithMaskFilter{picture, mask, {}}});
        applied = maskApplied_;
    }
    if (applied) applied();
}

void PersonMask::setHumans(const std::vector<HumanObservation>& humans) {
    std::optional<UnitRect> all;
    for (const auto& h : humans) all = all ? vision::unitRectUnion(*all, h.boundingBox) : h.boundingBox;
    QTR_LOG_VERBOSE(qtr::V2Logging::rendering(), "Humans: {}, BB: {}", humans.size(), rectText(all));
    auto layer = layer_.lock();
    const qtr::Rect bounds = layer ? layer->bounds() : qtr::Rect();
    PlacementHandler placement;
    qtr::Rect inLayer;
    qtr::Point centre;
    {
        std::lock_guard lock(mutex_);
        humansUniform_ = all;
        if (!all || !lastSeenFrameSize_ || lastSeenFrameSize_->width <= 0 || lastSeenFrameSize_->height <= 0) return;
        const double w = lastSeenFrameSize_->width, h = lastSeenFrameSize_->height;
        const qtr::Rect inFrame(all->x * w, all->y * h, all->width * w, all->height * h);
        const double sx = bounds.width() / w, sy = bounds.height() / h;
        inLayer = qtr::Rect(inFrame.x() * sx, inFrame.y() * sy, inFrame.width() * sx, inFrame.height() * sy);
        centre = qtr::Point(inLayer.x() + inLayer.width() / 2, inLayer.y() + inLayer.height() / 2);
        humansOffset_ = qtr::Point(centre.x - (bounds.x() + bounds.width() / 2), centre.y - (bounds.y() + bounds.height() / 2));
        placement = placement_;
        QTR_LOG_VERBOSE(qtr::V2Logging::rendering(), "Track the: {}, humans @ at ({}, {}, {}, {}). Uniform: {}", humans.size(),
                        inFrame.x(), inFrame.y(), inFrame.width(), inFrame.height(), rectText(humansUniform_));
    }
    if (placement) placement(inLayer, centre);
}

// ---------------------------------------------------------------- settings and hooks

void applyPersonMaskSettings(PersonMask& mask, const InputSpecificationState& state) {
    if (appearance::doSubjectLifting(state)) {
        mask.setupPersonMask(discovery::nativeFrameSize(state));
        if (auto lifter = mask.subjectLifter()) {
            lifter->setQuality(appearance::subjectLiftQuality(state));
            lifter->setSmoothingAmount(appearance::subjectLiftSmoothing(state));
        }
    } else if (mask.isOn()) {
        mask.removePersonMask();
    }
}

namespace {

struct Attached {
    const qtr::RenderedStreamLayer* key;
    std::weak_ptr<qtr::RenderedStreamLayer> layer;
    std::shared_ptr<PersonMask> mask;
    bool handsFramesItself = false;  // the application's layer: frames come through its hook
};

// The application's rendered layer hands its shown frames to the mask and tells it first
// when it is cleaned up.
class MaskFrameHook final : public v6RenderedStreamLayer::FrameHook {
public:
    MaskFrameHook(std::weak_ptr<PersonMask> mask, const qtr::RenderedStreamLayer* layer) : mask_(std::move(mask)), layer_(layer) {}
    void frameShown(const qtr::CapturedFrame& frame) override {
        if (auto mask = mask_.lock()) mask->frameShown(frame);
    }
    void layerCleanup() override { removePersonMaskOf(*layer_); }
    const std::weak_ptr<PersonMask>& mask() const { return mask_; }

private:
    const std::weak_ptr<PersonMask> mask_;
    const qtr::RenderedStreamLayer* const layer_;  // the layer that owns this hook
};

// Frames through the layer's hook, and the people marked by its diagnostic shape: the
// shape takes the people's rectangle as its bounds (so its own centre is the people's) and
// sits on their centre, and the locator sits on that centre inside it.
void attachToApplicationLayer(const std::shared_ptr<v6RenderedStreamLayer>& layer, const std::shared_ptr<PersonMask>& mask) {
    layer->setFrameHook(std::make_shared<MaskFrameHook>(mask, layer.get()));
    std::weak_ptr<v6RenderedStreamLayer> weak = layer;
    mask->setPlacementHandler([weak](const qtr::Rect& people, const qtr::Point& centre) {
        auto l = weak.lock();
        if (!l) return;
        l->backgroundShapeRect()->setBounds(people);
        l->backgroundShapeRect()->setPosition(centre);
        l->backgroundShapePosition()->setPosition(centre);
    });
}

void detachFromApplicationLayer(const std::shared_ptr<qtr::RenderedStreamLayer>& layer, const PersonMask* mask) {
    auto v6 = std::dynamic_pointer_cast<v6RenderedStreamLayer>(layer);
    if (!v6) return;
    auto hook = std::dynamic_pointer_cast<MaskFrameHook>(v6->frameHook());
    if (hook && hook->mask().lock().get() == mask) v6->setFrameHook(nullptr);
}

struct Attachments {
    std::mutex mutex;  // guards list; masks are called outside it
    std::vector<Attached> list;
    std::atomic<std::size_t> count{0};

    // Drops the masks of layers that are gone; the caller destroys them outside the lock.
    void prune(std::vector<std::shared_ptr<PersonMask>>& dropped) {
        auto gone = std::remove_if(list.begin(), list.end(), [&](Attached& a) {
            if (!a.layer.expired()) return false;
            dropped.push_back(std::move(a.mask));
            return true;
        });
        list.erase(gone, list.end());
        count.store(list.size());
    }
};

Attachments& attachments() {
    static auto* all = new Attachments();  // never destroyed: frames may arrive during exit
    return *all;
}

}  // namespace

std::shared_ptr<PersonMask> personMaskOf(const qtr::RenderedStreamLayer& layer) {
    auto& a = attachments();
    if (a.count.load() == 0) return nullptr;
    std::lock_guard lock(a.mutex);
    for (const auto& entry : a.list)
        if (entry.key == &layer && !entry.layer.expired()) return entry.mask;
    return nullptr;
}

namespace {
// The mask of a layer that does not hand its frames over itself.
std::shared_ptr<PersonMask> maskFedFromOutside(const qtr::RenderedStreamLayer& layer) {
    auto& a = attachments();
    std::lock_guard lock(a.mutex);
    for (const auto& entry : a.list)
        if (entry.key == &layer && !entry.layer.expired()) return entry.handsFramesItself ? nullptr : entry.mask;
    return nullptr;
}
}  // namespace

void updatePersonMask(const std::shared_ptr<qtr::RenderedStreamLayer>& layer, const InputSpecificationState& state,
                      std::function<void()> maskApplied, std::shared_ptr<qtr::ActorFactory> actors) {
    if (!layer) return;
    auto& a = attachments();
    std::vector<std::shared_ptr<PersonMask>> dropped;
    std::shared_ptr<PersonMask> mask;
    const bool wanted = appearance::doSubjectLifting(state);
    {
        std::lock_guard lock(a.mutex);
        a.prune(dropped);
        auto it = std::find_if(a.list.begin(), a.list.end(), [&](const Attached& e) { return e.key == layer.get(); });
        if (it != a.list.end()) {
            mask = it->mask;
            if (!wanted) {
                a.list.erase(it);
                a.count.store(a.list.size());
            }
        } else if (wanted) {
            mask = PersonMask::make(layer, std::move(actors));
            auto v6 = std::dynamic_pointer_cast<v6RenderedStreamLayer>(layer);
            a.list.push_back({layer.get(), layer, mask, v6 != nullptr});
            a.count.store(a.list.size());
            if (v6) attachToApplicationLayer(v6, mask);
        }
    }
    dropped.clear();
    if (!mask) return;
    if (!wanted) detachFromApplicationLayer(layer, mask.get());
    mask->setMaskAppliedHandler(wanted ? std::move(maskApplied) : std::function<void()>());
    applyPersonMaskSettings(*mask, state);
}

void personMaskFrameShown(const qtr::RenderedStreamLayer& layer, const qtr::CapturedFrame& frame) {
    if (attachments().count.load() == 0) return;
    if (auto mask = maskFedFromOutside(layer)) mask->frameShown(frame);
}

void removePersonMaskOf(const qtr::RenderedStreamLayer& layer) {
    auto& a = attachments();
    if (a.count.load() == 0) return;
    std::shared_ptr<PersonMask> mask;
    std::shared_ptr<qtr::RenderedStreamLayer> owner;
    {
        std::lock_guard lock(a.mutex);
        auto it = std::find_if(a.list.begin(), a.list.end(), [&](const Attached& e) { return e.key == &layer; });
        if (it == a.list.end()) return;
        mask = std::move(it->mask);
        owner = it->layer.lock();
        a.list.erase(it);
        a.count.store(a.list.size());
    }
    if (mask->isOn()) mask->removePersonMask();
    if (owner) detachFromApplicationLayer(owner, mask.get());
}

}  // namespace dovovo
