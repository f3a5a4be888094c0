// Layout by constraints: a sublayer's edges, centre or size tied to the same or another
// attribute of a sibling (by name) or of its superlayer (the name "superlayer"), as
// value = source attribute × scale + offset. A `ConstraintLayoutManager` set on the
// superlayer (ConstraintLayout.h) applies its sublayers' constraints on each layout pass,
// in the superlayer's bounds space.
#pragma once

#include <string>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

enum class ConstraintAttribute { minX, midX, maxX, width, minY, midY, maxY, height };

struct QTR_PLATFORM_LAYERTREE_EXPORT LayoutConstraint {
    ConstraintAttribute attribute = ConstraintAttribute::minX;
    std::string sourceName;
    ConstraintAttribute sourceAttribute = ConstraintAttribute::minX;
    double scale = 1;
    double offset = 0;
    friend bool operator==(const LayoutConstraint&, const LayoutConstraint&) = default;
};

// The rectangle's value of one attribute.
QTR_PLATFORM_LAYERTREE_EXPORT double attributeValue(const Rect& rect, ConstraintAttribute attribute);

// `current` changed by the constraints, each given with its source's value already worked
// out. Per axis: a size constraint sets the size, else two edge or centre constraints do;
// then the minimum edge, else the centre, else the maximum edge places the rectangle.
// What no constraint names stays as it was.
QTR_PLATFORM_LAYERTREE_EXPORT Rect applyConstraints(Rect current,
                                                     const std::vector<std::pair<ConstraintAttribute, double>>& values);

}  // namespace qtr::platform
