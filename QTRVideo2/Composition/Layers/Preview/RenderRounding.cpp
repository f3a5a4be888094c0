#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"

#include <cmath>

namespace qtr {

double RenderRounding::floorToMultiple(double value) {
    const double m = static_cast<double>(roundingMultiple());
    return std::floor(value / m) * m;
}

double RenderRounding::floorWidthToMultiple(double width, std::int64_t multiple) {
    if (multiple < 2) return width;
    const double m = static_cast<double>(multiple);
    const double floored = std::floor(width / m) * m;
    return floored >= m ? floored : width;
}

}  // namespace qtr
