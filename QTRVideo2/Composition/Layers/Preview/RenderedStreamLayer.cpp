#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"

#include <cmath>

#include "QTRShared2/Utils/InstanceCounter.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayerAcceptingText.h"
#include "QTRVideo2/Layout3/Layout3Logging.h"

namespace qtr {

namespace {
constexpr double kContentsRectTolerance = 0.01;

// Empty for the layer: a zero or negative extent or the null rectangle, or not finite.
bool unusableCrop(const layout::Rect& r) {
    return r.isEmpty() || r.isNaNOrInfinite() || !(r.size.width > 0) || !(r.size.height > 0);
}
}  // namespace

std::string layerDescription(const platform::Layer& layer) {
    const auto name = layer.name();
    return "<Layer " + (name ? "\"" + *name + "\"" : std::string("(no name)")) + ">";
}

RenderedStreamLayer::RenderedStreamLayer() = default;

void RenderedStreamLayer::finishInit(const std::string& name) {
    try {
        setupContentLayers(true);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(layout::logs::rendering(), "Failed to setup content layer: {}", e.what());
    }
    setName(name);
    setMasksToBounds(false);
    setAnchorPoint({0.5, 0.5});
    // Registered once fully made, so the record carries the most-derived type's name.
    InstanceCounter::shared().instanceInit(*this);
}

RenderedStreamLayer::~RenderedStreamLayer() {
    const auto name = this->name();
    if (!name || !name->empty()) {
        QTR_LOG_INFO(layout::logs::rendering(), "RenderedStreamLayer {} is going away",
                     name ? "Optional(\"" + *name + "\")" : std::string("nil"));
    }
    InstanceCounter::shared().safeDeinit(id());
}

QUuid RenderedStreamLayer::id() const {
    std::lock_guard lock(idMutex_);
    return id_;
}

void RenderedStreamLayer::setId(QUuid id) {
    std::lock_guard lock(idMutex_);
    id_ = id;
}

platform::LayerRef RenderedStreamLayer::backOfContentLayer() const {
    std::lock_guard lock(backMutex_);
    return backOfContentLayer_;
}

void RenderedStreamLayer::replaceBackLocked(const platform::LayerRef& with) {
    if (!with) return;
    platform::LayerRef old;
    {
        std::lock_guard lock(backMutex_);
        old = std::exchange(backOfContentLayer_, with);
    }
    if (old) old->removeFromSuperlayer();
    with->setAnchorPoint({0.5, 0.5});
    with->setName(std::string("backOfOfContentLayer"));
    with->setMasksToBounds(false);
    with->setContentsGravity(platform::ContentsGravity::resizeAspect);
    addSublayer(with);
    with->setFrame(bounds());
}

void RenderedStreamLayer::replaceBackOfContentLayer(const platform::LayerRef& with, bool) {
    {
        std::lock_guard safety(renderSafety_);
        replaceBackLocked(with);
    }
    QTR_LOG_VERBOSE(layout::logs::rendering(), "Replacing backOfContentLayer with: {}",
                    with ? layerDescription(*with) : std::string("(none)"));
}

void RenderedStreamLayer::setupContentLayers(bool) {
    std::lock_guard safety(renderSafety_);
    const auto back = platform::Layer::make();
    replaceBackLocked(back);
    QTR_LOG_VERBOSE(layout::logs::rendering(), "Replacing backOfContentLayer with: {}", layerDescription(*back));
    contentLayer_->setMasksToBounds(true);
    contentLayer_->setName(std::string("contentLayer"));
    for (const char* key : {"contents", "bounds", "position"}) contentLayer_->setActionEnabled(key, false);
    addSublayer(back);
    addSublayer(contentLayer_);
}

void RenderedStreamLayer::cleanupLayerAndMasking(bool makeTransaction) {
    {
        std::lock_guard safety(renderSafety_);
        if (auto back = backOfContentLayer()) qtr::clearEverything(*back, makeTransaction);
        qtr::clearEverything(*contentLayer_, makeTransaction);
    }
    clearEverything(makeTransaction);
}

void RenderedStreamLayer::clearEverything(bool makeTransaction) {
    std::shared_ptr<const CapturedFrame> released;
    {
        std::lock_guard lock(frameMutex_);
        released = std::move(retainedFrame_);
    }
    released.reset();  // outside the lock: the frame's surface may go back to its pool
    clearEverythingBase(*this, makeTransaction);
}

bool RenderedStreamLayer::hasRetainedFrame() const {
    std::lock_guard lock(frameMutex_);
    return retainedFrame_ != nullptr;
}

void RenderedStreamLayer::setCaptureFrameNoAnimation(const CapturedFrame& frame, const RectWithBacking& cropInfo) {
    setCaptureFrame(frame, cropInfo, false);
}

void RenderedStreamLayer::setCaptureFrame(const CapturedFrame& frame, const RectWithBacking& cropInfo, bool animation) {
    frame.setLayerContents(*this, *contentLayer_, animation);

    layout::Rect crop = cropInfo.rectInPoints;
    if (makeWidthMultipleOf()) crop.size.width = RenderRounding::floorToMultiple(crop.size.width);
    const RectWithBacking clip = unusableCrop(crop)
                                     ? frame.contentInfo.clipRect
                                     : RectWithBacking(crop, cropInfo.backingScale, cropInfo.isInQuadrant4);
    FrameInfo shown = frame.contentInfo;
    shown.clipRect = clip;
    setContentsRectWithTolerance(*contentLayer_, shown.normalizedContentRect(), kContentsRectTolerance);

    auto kept = std::make_shared<const CapturedFrame>(frame);
    {
        std::lock_guard lock(frameMutex_);
        kept.swap(retainedFrame_);
    }
    // `kept` now holds the previous frame, released here outside the lock.
}

void RenderedStreamLayer::removeFromSuperlayer() {
    clearContents();
    contentLayer_->clearContents();
    if (auto back = backOfContentLayer()) back->clearContents();
    platform::Layer::removeFromSuperlayer();
}

void RenderedStreamLayer::setZPosition(double z) {
    platform::Layer::setZPosition(z);
    if (auto back = backOfContentLayer()) back->setZPosition(0);
    contentLayer_->setZPosition(1);
}

void RenderedStreamLayer::layoutSublayers() {
    platform::Layer::layoutSublayers();
    const layout::Rect ours = bounds();
    for (const platform::LayerRef& sublayer : {platform::LayerRef(contentLayer_), backOfContentLayer()}) {
        if (!sublayer) continue;
        layout::Rect b = sublayer->bounds();
        b.size = ours.size;
        sublayer->setBounds(b);
        sublayer->setPosition({ours.size.width * 0.5, ours.size.height * 0.5});
    }
}

}  // namespace qtr
