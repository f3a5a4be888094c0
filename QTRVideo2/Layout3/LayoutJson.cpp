#include "QTRVideo2/Layout3/LayoutJson.h"

#include <cmath>

namespace qtr::layout {

namespace json_detail {
void failRead(const std::string& key, const std::string& what) {
    throw JsonReadError("cannot read \"" + key + "\": " + what);
}

void requireFinite(double value, const char* key) {
    if (!std::isfinite(value)) {
        throw JsonWriteError(std::string("cannot write \"") + key + "\": the number " + defaultText(value) +
                             " is not finite");
    }
}
}  // namespace json_detail

Json numberJson(double value, const char* key) {
    json_detail::requireFinite(value, key);
    return Json(value);
}

Json pointJson(Point p, const char* key) {
    json_detail::requireFinite(p.x, key);
    json_detail::requireFinite(p.y, key);
    return Json::array({p.x, p.y});
}

Json sizeJson(Size s, const char* key) { return pointJson({s.width, s.height}, key); }

Json rectJson(const Rect& r, const char* key) {
    return Json::array({pointJson(r.origin, key), sizeJson(r.size, key)});
}

}  // namespace qtr::layout
