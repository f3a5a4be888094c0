#include "QTRVideo2/Layout3/LayoutGeometry.h"

#include "QTRShared2/Geometry/NumberText.h"

namespace qtr::layout {

Size divideGuarded(Size a, Size b) {
    return {b.width == 0 ? 0.0 : a.width / b.width, b.height == 0 ? 0.0 : a.height / b.height};
}

std::string defaultText(double value) { return plainNumberText(value); }
std::string defaultText(Point p) { return "(" + defaultText(p.x) + ", " + defaultText(p.y) + ")"; }
std::string defaultText(Size s) { return "(" + defaultText(s.width) + ", " + defaultText(s.height) + ")"; }
std::string defaultText(const Rect& r) { return "(" + defaultText(r.origin) + ", " + defaultText(r.size) + ")"; }

}  // namespace qtr::layout
