#include "QTRVideo2/Layout3/ResponsiveLayerLayout3.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "QTRVideo2/Layout3/Layout3Logging.h"
#include "QTRVideo2/Layout3/LayoutFitting.h"
#include "QTRVideo2/Layout3/MainExecutorHops.h"
#include "platform/layertree/Transaction.h"

namespace qtr {

using layout::defaultText;

const char* ResponsiveLayerLayout3::TransformError::describe(Code code) {
    switch (code) {
        case Code::noOutputSize: return "No output size";
        case Code::scaleWasNaN: return "Scale was NaN";
        case Code::noTransformFound: return "No transform found";
        case Code::layerHasNoName: return "Layer has no name";
    }
    return "Unknown transform error";
}

std::shared_ptr<ResponsiveLayerLayout3> ResponsiveLayerLayout3::make() {
    auto manager = std::make_shared<ResponsiveLayerLayout3>();
    InstanceCounter::shared().instanceInit(*manager);
    return manager;
}

ResponsiveLayerLayout3::~ResponsiveLayerLayout3() { InstanceCounter::shared().safeDeinit(id_); }

ResponsiveLayerLayout3::State ResponsiveLayerLayout3::snapshot() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

ResponsiveLayerLayout3::State ResponsiveLayerLayout3::modifyState(const std::function<void(State&)>& change) {
    std::lock_guard lock(stateMutex_);
    change(state_);
    return state_;
}

layout::Size ResponsiveLayerLayout3::canvasSize() const { return snapshot().canvasSize; }

std::optional<ResponsiveLayerLayout3Transform> ResponsiveLayerLayout3::scaleTrackingTransform() const {
    return snapshot().scaleTrackingTransform;
}

std::int64_t ResponsiveLayerLayout3::numTimesLayoutCalled() const { return snapshot().numTimesLayoutCalled; }

void ResponsiveLayerLayout3::updateScaleTrackingTransform(const ResponsiveLayerLayout3Transform& transform) {
    modifyState([&](State& s) { s.scaleTrackingTransform = transform; });
}

void ResponsiveLayerLayout3::setDelegate(const std::shared_ptr<ResponsiveLayerLayout3Delegate>& delegate) {
    std::lock_guard lock(linksMutex_);
    delegate_ = delegate;
}

void ResponsiveLayerLayout3::setTransformStore(const std::shared_ptr<LayoutTransformsStore>& store) {
    std::lock_guard lock(linksMutex_);
    transformStore_ = store;
}

std::shared_ptr<LayoutTransformsStore> ResponsiveLayerLayout3::transformStore() const {
    std::lock_guard lock(linksMutex_);
    return transformStore_.lock();
}

Task<void> ResponsiveLayerLayout3::setCanvasSize(layout::Size size, bool adjustTransforms) {
    if (size == layout::Size{0, 0}) throw LayoutError(LayoutError::Code::sizeCantBeEmpty);
    co_await changeCanvas(size, adjustTransforms);
}

Task<void> ResponsiveLayerLayout3::changeCanvas(layout::Size size, bool adjustTransforms) {
    const auto self = shared_from_this();
    const State s = snapshot();
    auto store = transformStore();
    const bool rescale = adjustTransforms && s.canvasSize != layout::Size{0, 0} && s.canvasSize != size &&
                         s.scaleTrackingTransform.has_value();
    if (rescale) {
        const layout::Size composition = originalCompositionRect().size;
        const double f = linearScaleNeededToFitSource(composition, size);
        QTR_LOG_INFO(layout::logs::transforms(),
                     "Recomputing scale of transforms due to size change from canvas:{}, composition:{} to {}, adjust by: {}",
                     defaultText(s.canvasSize), defaultText(composition), defaultText(size), defaultText(f));
        modifyState([f](State& st) {
            if (st.scaleTrackingTransform) st.scaleTrackingTransform->adjustTransform(f);
        });
        if (store) {
            if (!layout::onMainExecutor()) co_await on(mainQueue());
            store->changeAll([f](ResponsiveLayerLayout3Transform& t) {
                QTR_LOG_DEBUG(layout::logs::transforms(), " - Transform Before: {}", t.description());
                t.adjustTransform(f);
            });
        }
    } else {
        QTR_LOG_DEBUG(layout::logs::transforms(), "Not adjusting transforms for size change from: {} to {}",
                      defaultText(s.canvasSize), defaultText(size));
    }
    if (store) {
        if (!layout::onMainExecutor()) co_await on(mainQueue());
        for (const auto& key : store->copyOfKeys()) {
            if (auto t = store->getTransformBy(key)) {
                QTR_LOG_DEBUG(layout::logs::transforms(), " - Transform After: {}", t->description());
            }
        }
    }
    modifyState([size](State& st) { st.canvasSize = size; });
    QTR_LOG_DEBUG(layout::logs::rendering(), "Canvas size updated to: {}", defaultText(size));
    const State after = snapshot();
    if (after.canvasSize != layout::Size{0, 0} && !after.scaleTrackingTransform) {
        const ResponsiveLayerLayout3Transform tracking(size);
        updateScaleTrackingTransform(tracking);
        QTR_LOG_INFO(layout::logs::transforms(), "Setting initial scaling transform to: {}", tracking.description());
    }
    NotificationCenter::defaultCenter().post(layoutModified, static_cast<const ResponsiveLayerLayout3*>(this));
}

layout::Rect ResponsiveLayerLayout3::originalCompositionRect() const {
    const State s = snapshot();
    if (!s.scaleTrackingTransform) return layout::Rect{{0, 0}, s.canvasSize};
    return s.scaleTrackingTransform->computeLayerRectForTransform(s.canvasSize);
}

double ResponsiveLayerLayout3::linearScaleNeededToFitComposition(layout::Size to) const {
    return linearScaleNeededToFitSource(originalCompositionRect().size, to);
}

layout::Size ResponsiveLayerLayout3::preferredSize(platform::Layer&) { return canvasSize(); }

void ResponsiveLayerLayout3::layoutSublayers(platform::Layer& layer) {
    modifyState([](State& s) { ++s.numTimesLayoutCalled; });
    const State s = snapshot();
    const auto name = layer.name();
    if (!name || *name != rootLayerName) {
        QTR_LOG_ERROR(layout::logs::layers(), "Trying to layout: {} but it isn't the root layer. Not doing it!",
                      name.value_or("<no name>"));
        return;
    }
    layer.setFrame(layout::Rect{{0, 0}, s.canvasSize});
    if (s.canvasSize == layout::Size{0, 0}) {
        QTR_LOG_DEBUG(layout::logs::layers(), "Canvas size is empty, not laying out");
        return;
    }
    const auto sublayers = layer.sublayers();
    auto store = transformStore();
    if (sublayers.empty() || !store) return;
    // Frames are changed only from the main executor, where every store lookup belongs too.
    if (!layout::onMainExecutor()) {
        QTR_LOG_ERROR(layout::logs::layers(),
                      "Refusing to lay out the root layer off the main executor (on {}); nothing placed",
                      currentThreadName());
        return;
    }
    {
        platform::TransactionScope transaction(/*disableActions=*/true);
        place(sublayers, *store);
    }
    for (const auto& sublayer : sublayers) {
        NotificationCenter::defaultCenter().post(layerFrameUpdated, sublayer->name());
    }
    NotificationCenter::defaultCenter().post(layoutPerformed, static_cast<const ResponsiveLayerLayout3*>(this));
}

void ResponsiveLayerLayout3::place(const std::vector<platform::LayerRef>& sublayers, LayoutTransformsStore& store) {
    std::vector<LayoutDoneInfo> placed;
    for (const auto& sublayer : sublayers) {
        const auto name = sublayer->name();
        const auto transform = store.findTransformsForLayer(*sublayer);
        if (!transform) {
            QTR_LOG_DEBUG(layout::logs::layers(), "No transform found for layer: {}, not laying out",
                          name.value_or("<no name>"));
            return;
        }
        const layout::Size size = transform->sizeBasedOnScale();
        if (!(size.width > 0) || !(size.height > 0)) {
            QTR_LOG_DEBUG(layout::logs::layers(), "Layer size is 0 for: {} {}, not laying out",
                          name.value_or("<no name>"), transform->description());
            return;
        }
        const layout::Rect frame = transform->computeLayerRectForTransform(snapshot().canvasSize);
        sublayer->setFrame(frame);
        const layout::Rect actual = sublayer->frame();
        QTR_LOG_DEBUG(layout::logs::layers(), "Layout '{}' to center: {}, size: {}", name.value_or("unknown"),
                      defaultText(sublayer->position()), defaultText(actual.size));
        // A layer whose size changed is marked; it lays out its own sublayers in this same
        // transaction, so the renderer never sees the new frame with the old insides.
        sublayer->layoutIfNeeded();
        if (name) {
            LayoutDoneInfo info{*name, actual};
            if (std::find(placed.begin(), placed.end(), info) == placed.end()) placed.push_back(std::move(info));
        }
    }
    spawn(mainQueue(), tellDelegate(weak_from_this(), std::move(placed)));
}

layout::Rect ResponsiveLayerLayout3::computeLayerRectForTransform(const ResponsiveLayerLayout3Transform& t) const {
    return t.computeLayerRectForTransform(canvasSize());
}

layout::Rect ResponsiveLayerLayout3::computeLayerPositionAndSize(const ResponsiveLayerLayout3Transform& t) const {
    return layout::Rect{t.centerPositionInCanvas(canvasSize()), t.sizeBasedOnScale()};
}

Task<void> ResponsiveLayerLayout3::tellDelegate(std::weak_ptr<ResponsiveLayerLayout3> manager,
                                                std::vector<LayoutDoneInfo> placed) {
    for (const auto& info : placed) {
        auto self = manager.lock();
        if (!self) co_return;
        std::shared_ptr<ResponsiveLayerLayout3Delegate> delegate;
        {
            std::lock_guard lock(self->linksMutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate) co_await delegate->layoutPerformed(*self, info.name, info.frame);
    }
}

Task<void> ResponsiveLayerLayout3::removing(platform::LayerRef layer) {
    const auto name = layer ? layer->name() : std::nullopt;
    auto mutableStore = std::dynamic_pointer_cast<MutableLayoutTransformsStore>(transformStore());
    if (name && mutableStore) co_await mutableStore->remove(*name);
}

double ResponsiveLayerLayout3::linearScaleNeededToFitSource(layout::Size from, layout::Size to) {
    return layout::linearScaleNeededToFitSource(from, to);
}

layout::Point ResponsiveLayerLayout3::offsetToCenter(layout::Size from, layout::Size to) {
    return layout::offsetToCenter(from, to);
}

layout::Point ResponsiveLayerLayout3::centerPositionInCanvasFor(const ResponsiveLayerLayout3Transform& source,
                                                                layout::Size inTargetOfSize) {
    return ResponsiveLayerLayout3Transform::centerPositionInCanvasFor(source, inTargetOfSize);
}

layout::Point ResponsiveLayerLayout3::offsetFromCenterOfCanvasFor(const ResponsiveLayerLayout3Transform& source) {
    return source.offsetFromCenterOfCanvas();
}

}  // namespace qtr
