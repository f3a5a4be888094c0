// The alignment of a resize handle (horizontal and vertical parts) and what the editing
// canvas derives from it: the signs and factors of a resize, and the growth of a rectangle
// with the named edges held fixed.
#pragma once

#include <string>

#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };

struct QTR_VIDEO2_EXPORT Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    friend bool operator==(const Alignment&, const Alignment&) = default;

    // Signs for ResponsiveLayerLayout3Transform::setRealtimeResizeScale in view space
    // (downward vertical axis).
    layout::Size viewSignsForResizeOffset() const;
    // The same with the vertical sign inverted, for an upward vertical axis.
    layout::Size signsForResizeOffset() const;
    layout::Size translationModifier() const;
    // Grows `rect` (upward vertical axis) by `delta`, keeping the edges the alignment names
    // fixed. Writes one diagnostic line to standard output.
    layout::Rect resize(const layout::Rect& rect, layout::Size delta) const;
    std::string explain() const;
};

}  // namespace qtr
