// Uniform fitting and centring of one size inside another, shared by the transform, the
// layout manager and hit testing.
#pragma once

#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr::layout {

// The uniform scale that fits `from` inside `to`: 1.0 when either is exactly (0, 0) or when
// the widths or the heights are equal (kept as presets were laid out with it), otherwise the
// smaller side ratio.
QTR_VIDEO2_EXPORT double linearScaleNeededToFitSource(Size from, Size to);

// The offset that centres `from` in `to` along the axis with spare room; (0, 0) when either
// size is exactly (0, 0).
QTR_VIDEO2_EXPORT Point offsetToCenter(Size from, Size to);

}  // namespace qtr::layout
