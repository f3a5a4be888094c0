#include "Dovovo6/Models2/Reducers/NonFinite.h"

#include <cmath>

#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo {

namespace {

void logRefusal(std::string_view what, std::string_view unchanged) {
    QTR_LOG_ERROR(storelog::state(), "{}: refusing a value that is not a finite number; {} is unchanged", what,
                  unchanged);
}

}  // namespace

bool refuseNonFinite(std::string_view what, std::initializer_list<double> values, std::string_view unchanged) {
    for (double v : values) {
        if (std::isfinite(v)) continue;
        logRefusal(what, unchanged);
        return true;
    }
    return false;
}

bool refuseNonFinite(std::string_view what, const qtr::ResponsiveLayerLayout3Transform& transform) {
    if (transform.hasOnlyFiniteValues()) return false;
    logRefusal(what, "the layer's transform");
    return true;
}

}  // namespace dovovo
