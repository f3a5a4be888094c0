#include "QTRVideo2/Layout3/LayoutFitting.h"

#include <algorithm>
#include <cmath>

#include "QTRVideo2/Layout3/Layout3Logging.h"

namespace qtr::layout {

double linearScaleNeededToFitSource(Size from, Size to) {
    const Size zero{0, 0};
    if (from == zero || to == zero) return 1.0;
    if (from.height == to.height || from.width == to.width) return 1.0;
    const double scaleX = to.width / from.width;
    const double scaleY = to.height / from.height;
    const double result = std::min(scaleX, scaleY);
    QTR_LOG_DEBUG(logs::layers(), "Determine scaling from: {}, to: {}. Expand to fit: {}, scaleX: {}, scaleY: {}. Result: {}",
                  defaultText(from), defaultText(to), (scaleX > 1 && scaleY > 1) ? "true" : "false",
                  defaultText(scaleX), defaultText(scaleY), defaultText(result));
    return result;
}

Point offsetToCenter(Size from, Size to) {
    const Size zero{0, 0};
    if (from == zero || to == zero) return {0, 0};
    const double toAspect = to.width / to.height;
    const double fromAspect = from.width / from.height;
    if (toAspect > fromAspect) return {std::fabs(from.width - to.width) * 0.5, 0};
    return {0, std::fabs(from.height - to.height) * 0.5};
}

}  // namespace qtr::layout
