#include "QTRShared2/Geometry/GeometryUtils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

double GeometryUtils::distanceFromZeroToFitSize(const Size& size, double fov) {
    return (size.height * -0.5) / std::tan(fov * 0.5 * std::numbers::pi / 180.0);
}

Size GeometryUtils::scale(const Size& thisSize, const Size& canvasRect, const Size& toViewSize) {
    double factor = 1;
    if (!(canvasRect.width == 0 && canvasRect.height == 0))
        factor = std::min(toViewSize.height / canvasRect.height, toViewSize.width / canvasRect.width);
    return thisSize.multiply(factor);
}

double GeometryUtils::scaleNeededToFitSource(const Size& sourceSize, const Size& intoDestSize) {
    if (sourceSize.width == 0 && sourceSize.height == 0) return 1;
    return std::min(intoDestSize.height / sourceSize.height, intoDestSize.width / sourceSize.width);
}

Point GeometryUtils::offsetToCenter(const Size& sourceSize, const Size& intoDestSize) {
    if (intoDestSize.width / sourceSize.width > intoDestSize.height / sourceSize.height)
        return {(intoDestSize.width - sourceSize.width) * 0.5, 0};
    return {0, (intoDestSize.height - sourceSize.height) * 0.5};
}

Rect GeometryUtils::fit(const Rect& thisRect, const Rect& destRect) {
    const bool sourceUnusable = thisRect.isEmpty() || thisRect.hasNaN();
    const bool destUnusable = destRect.hasNaN() || destRect.isEmpty();
    if (sourceUnusable && destUnusable) {
        QTR_LOG_WARNING(Shared2::geometry(),
                        "WARNING: you're getting a rect; but BOTH inputs are non-sensible. RETURNING A ZERO RECT");
        return {0, 0, 0, 0};
    }
    if (sourceUnusable) return destRect;
    if (destRect.isEmpty()) return thisRect;
    const double m = scaleNeededToFitSource(thisRect.size, destRect.size);
    const double w = thisRect.width() * m;
    const double h = thisRect.height() * m;
    if (destRect.size.width / w > destRect.size.height / h) return {(destRect.width() - w) * 0.5, 0, w, h};
    return {0, (destRect.height() - h) * 0.5, w, h};
}

}  // namespace qtr
