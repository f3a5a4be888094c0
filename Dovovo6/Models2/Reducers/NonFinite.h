// A number that is not finite (NaN, infinity) must never reach the state: the JSON writers
// refuse it, so every later undo token and the presets file could no longer be written.
// The reducers refuse such values at the door with one error line and change nothing.
#pragma once

#include <initializer_list>
#include <string_view>

#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"

namespace dovovo {

// True (and an error line naming `what` and what stays unchanged) when a value is not finite.
bool refuseNonFinite(std::string_view what, std::initializer_list<double> values,
                     std::string_view unchanged = "the preset");
// The same for every number of a layer transform.
bool refuseNonFinite(std::string_view what, const qtr::ResponsiveLayerLayout3Transform& transform);

}  // namespace dovovo
