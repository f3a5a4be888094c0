#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"

#include <cmath>

namespace qtr {

double RenderRounding::floorToMultiple(double value) {
    const double m = static_cast<double>(roundingMultiple());
    return std::floor(value / m) * m;
}

}  // namespace qtr
