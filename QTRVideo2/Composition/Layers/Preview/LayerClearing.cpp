#include "QTRVideo2/Composition/Layers/Preview/LayerClearing.h"

#include "QTRVideo2/Layout3/Layout3Logging.h"
#include "QTRVideo2/Layout3/LayoutGeometry.h"

namespace qtr {

void clearEverything(platform::Layer& layer, bool makeTransaction) {
    if (auto* custom = dynamic_cast<ClearableLayer*>(&layer)) {
        custom->clearEverything(makeTransaction);
    } else {
        clearEverythingBase(layer, makeTransaction);
    }
}

void clearEverythingBase(platform::Layer& layer, bool makeTransaction) {
    // The layer may be the last owner's only reference through its superlayer.
    const auto keepAlive = layer.weak_from_this().lock();
    for (const auto& sublayer : layer.sublayers()) clearEverything(*sublayer, makeTransaction);
    layer.clearContents();
    layer.setLayoutManager(nullptr);
    layer.setMask(nullptr);
    layer.removeFromSuperlayer();
}

bool setContentsRectWithTolerance(platform::Layer& layer, platform::Rect newContentsRect, double tolerance, bool,
                                  bool) {
    const platform::Rect current = layer.contentsRect();
    if (current.equalTo(newContentsRect, tolerance)) return false;
    QTR_LOG_INFO(layout::logs::rendering(), "Setting contentsRect to {} from: {})",
                 newContentsRect.descriptionWithAccuracy(2), current.descriptionWithAccuracy(2));
    layer.setContentsRect(newContentsRect);
    return true;
}

}  // namespace qtr
