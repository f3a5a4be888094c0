// Fitting and scaling formulas shared by capture, composition and the canvas.
#pragma once

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT GeometryUtils {
public:
    // (size.height·(−0.5)) / tan(fov·0.5·π/180): the distance, negative along the view axis,
    // at which a camera with that vertical field of view (degrees) sees exactly the height.
    static double distanceFromZeroToFitSize(const Size& size, double fov);
    // The size times the factor that fits the canvas into the view (1 for a (0, 0) canvas).
    static Size scale(const Size& thisSize, const Size& canvasRect, const Size& toViewSize);
    // The rectangle scaled to fit inside the destination and centred; the origin is relative to
    // the destination. With both inputs unusable: a warning and (0, 0, 0, 0).
    static Rect fit(const Rect& thisRect, const Rect& destRect);
    // min(dest.height / source.height, dest.width / source.width); 1 for a (0, 0) source.
    static double scaleNeededToFitSource(const Size& sourceSize, const Size& intoDestSize);
    // The origin that centres an already fitted source along the axis with room to spare.
    static Point offsetToCenter(const Size& sourceSize, const Size& intoDestSize);
};

}  // namespace qtr
