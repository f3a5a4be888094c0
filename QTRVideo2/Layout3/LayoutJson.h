// Strict JSON coding of the layout values persisted inside presets, on the same rules and
// error types as the other persisted settings (QTRVideo2/Writing/SettingsJSON.h): points and
// sizes are [x, y] and [width, height], rectangles [[x, y], [width, height]]; every key is
// required; a missing key, a wrong shape or a non-finite number is a read error and no value
// is made; non-finite numbers are never written.
#pragma once

#include <string>
#include <type_traits>

#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/SettingsJSON.h"

namespace qtr::layout {

using Json = OrderedJSON;
using JsonReadError = SettingsDecodingError;
using JsonWriteError = SettingsEncodingError;

QTR_VIDEO2_EXPORT Point readPoint(const Json& object, const char* key);
QTR_VIDEO2_EXPORT Size readSize(const Json& object, const char* key);
QTR_VIDEO2_EXPORT Rect readRect(const Json& object, const char* key);

Json pointJson(Point p, const char* key);
Json sizeJson(Size s, const char* key);
Json rectJson(const Rect& r, const char* key);

// Readers take any nlohmann basic_json; other specialisations are converted first.
template <class J>
decltype(auto) asOrdered(const J& value) {
    if constexpr (std::is_same_v<J, Json>) {
        return (value);
    } else {
        return Json(value);
    }
}

}  // namespace qtr::layout
