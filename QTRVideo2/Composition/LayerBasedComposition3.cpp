#include "QTRVideo2/Composition/LayerBasedComposition3.h"

#include <stdexcept>

#include "QTRVideo2/Layout3/Layout3Logging.h"
#include "QTRVideo2/Layout3/MainExecutorHops.h"

namespace qtr {

namespace {
void collectLayersContaining(const platform::Layer& layer, layout::Point point, std::vector<std::string>& names) {
    for (const auto& sublayer : layer.sublayers()) {
        if (!sublayer->frame().contains(point)) continue;
        names.push_back(sublayer->name().value_or(""));
        // Sublayers place their own sublayers in their bounds space.
        const layout::Point inner = [&] {
            const auto toParent = sublayer->transformToSuperlayer();
            return toParent.isInvertible() ? toParent.inverted().apply(point) : point;
        }();
        collectLayersContaining(*sublayer, inner, names);
    }
}
}  // namespace

std::shared_ptr<LayerBasedComposition3> LayerBasedComposition3::make(
    const std::string& id, std::shared_ptr<LayoutTransformsStore> transformStore) {
    auto composition = std::make_shared<LayerBasedComposition3>(id, std::move(transformStore));
    composition->layoutManager_->setDelegate(composition);
    InstanceCounter::shared().instanceInit(*composition);
    return composition;
}

LayerBasedComposition3::LayerBasedComposition3(const std::string& id,
                                               std::shared_ptr<LayoutTransformsStore> transformStore)
    : name_(id), transformStore_(std::move(transformStore)) {
    layoutManager_->setTransformStore(transformStore_);
    rootLayer_->setContentsGravity(platform::ContentsGravity::resizeAspect);
    rootLayer_->setName(std::string(ResponsiveLayerLayout3::rootLayerName));
    rootLayer_->setBackgroundColor(platform::Color::black());
    rootLayer_->setLayoutManager(layoutManager_);
    rootLayer_->setCornerRadius(15.0);
    rootLayer_->setMasksToBounds(false);
    // Layout passes of marked layers run on the main executor.
    platform::Layer::setLayoutScheduler([](std::function<void()> pass) { mainQueue().post(std::move(pass)); });
}

LayerBasedComposition3::~LayerBasedComposition3() { InstanceCounter::shared().safeDeinit(id_); }

void LayerBasedComposition3::setDelegate(const std::shared_ptr<LayerBasedComposition3Delegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

void LayerBasedComposition3::cleanUp(const std::shared_ptr<LayerBasedComposition3Delegate>&) {
    setDelegate(nullptr);
    for (const auto& sublayer : rootLayer_->sublayers()) sublayer->removeFromSuperlayer();
    rootLayer_->setLayoutManager(nullptr);
}

Task<void> LayerBasedComposition3::layoutPerformed(ResponsiveLayerLayout3&, std::string layerName,
                                                   layout::Rect frame) {
    std::shared_ptr<LayerBasedComposition3Delegate> delegate;
    {
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_.lock();
    }
    if (delegate) co_await delegate->layoutPerformed(*this, layerName, frame);
}

Task<void> LayerBasedComposition3::resizeTo(layout::Size size, bool adjustTransforms, bool doLayoutAsyncOnMain) {
    const auto self = shared_from_this();
    if (canvasSize() == size && !adjustTransforms) co_return;
    if (size == layout::Size{0, 0}) throw LayoutError(LayoutError::Code::sizeCantBeEmpty);
    co_await layoutManager_->setCanvasSize(size, adjustTransforms);
    if (!layout::onMainExecutor()) co_await on(mainQueue());
    if (doLayoutAsyncOnMain) rootLayer_->setNeedsLayout();
}

void LayerBasedComposition3::doLayoutSublayersOfRootLayer() {
    immediateLayouts_.fetch_add(1);
    layoutManager_->layoutSublayers(*rootLayer_);
}

ResponsiveLayerLayout3Transform LayerBasedComposition3::addLayer(const platform::LayerRef& layer) {
    const auto name = layer ? layer->name() : std::nullopt;
    if (!name || name->empty()) throw TransformError(TransformError::Code::layerHasNoName);
    auto store = layoutManager_->transformStore();
    if (!store) throw TransformError(TransformError::Code::noTransformFound);
    auto transform = store->findTransformsForLayer(*layer);
    if (!transform) throw TransformError(TransformError::Code::noTransformFound);
    QTR_LOG_INFO(layout::logs::layers(), "Adding layer: {} to the composition: qtr::LayerBasedComposition3 ({})",
                 *name, name_);
    rootLayer_->addSublayer(layer);
    rootLayer_->setNeedsLayout();
    return *transform;
}

Task<void> LayerBasedComposition3::addTransformFor(platform::LayerRef layer, ResponsiveLayerLayout3Transform transform) {
    const auto name = layer ? layer->name() : std::nullopt;
    if (!name || name->empty()) throw TransformError(TransformError::Code::layerHasNoName);
    co_await addTransform(*name, transform);
}

Task<void> LayerBasedComposition3::addTransform(std::string named, ResponsiveLayerLayout3Transform transform) {
    if (auto mutableStore = std::dynamic_pointer_cast<MutableLayoutTransformsStore>(transformStore_)) {
        co_await mutableStore->add(named, transform);
        co_return;
    }
    const std::string typeName = transformStore_ ? transformStore_->typeName() : std::string("<none>");
    if (TransformStoreUtils::isThisNonMutableStoreOK(typeName)) co_return;
    QTR_LOG_ERROR(layout::logs::layers(), "Cannot add transform to non-mutable transform store of type: {}", typeName);
    // A programming error of the creator: refused loudly, without taking the process down.
    throw std::logic_error("Cannot add transform to non-mutable transform store");
}

void LayerBasedComposition3::removeLayer(const platform::LayerRef& layer, bool removeTransform) {
    if (!layer) return;
    if (removeTransform) {
        // The task keeps the manager alive; the composition may be gone by the time it runs.
        spawn(mainQueue(), [](std::shared_ptr<ResponsiveLayerLayout3> manager, platform::LayerRef removed) -> Task<void> {
            co_await manager->removing(std::move(removed));
        }(layoutManager_, layer));
    }
    layer->removeFromSuperlayer();
}

void LayerBasedComposition3::layoutImmediatelyThen(const std::function<void()>& then) {
    immediateLayouts_.fetch_add(1);
    layoutManager_->layoutSublayers(*rootLayer_);
    if (then) then();
}

std::vector<std::string> LayerBasedComposition3::findNamesOfLayersUnderMouse(layout::Point viewPoint,
                                                                             layout::Size viewSize) const {
    const layout::Size canvas = canvasSize();
    const double s = ResponsiveLayerLayout3::linearScaleNeededToFitSource(canvas, viewSize);
    const double k = s == 0 ? 1.0 : 1.0 / s;
    // The view centres the scaled canvas; points in the bars map outside the canvas.
    const layout::Point bars = ResponsiveLayerLayout3::offsetToCenter(canvas.multiply(s), viewSize);
    const layout::Point point{(viewPoint.x - bars.x) * k, canvas.height - k * (viewPoint.y - bars.y)};
    std::vector<std::string> names;
    collectLayersContaining(*rootLayer_, point, names);
    return names;
}

}  // namespace qtr
