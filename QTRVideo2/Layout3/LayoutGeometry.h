// The layout works on the shared points, sizes and rectangles (QTRShared2/Geometry, the
// same types the layer tree uses) and adds the few operations the shared ones lack.
#pragma once

#include <string>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr::layout {

using Point = qtr::Point;
using Size = qtr::Size;
using Rect = qtr::Rect;
using EdgeInsets = qtr::EdgeInsets;

// Component-wise a / b; a zero side of b gives 0 on that side instead of an infinity, so the
// result can always be stored.
Size divideGuarded(Size a, Size b);

// The default text of a value in log lines: "(x, y)", "(w, h)", "((x, y), (w, h))", each
// number in its shortest round-trip form with a fraction ("1920.0").
QTR_VIDEO2_EXPORT std::string defaultText(double value);
QTR_VIDEO2_EXPORT std::string defaultText(Point p);
QTR_VIDEO2_EXPORT std::string defaultText(Size s);
QTR_VIDEO2_EXPORT std::string defaultText(const Rect& r);

}  // namespace qtr::layout
