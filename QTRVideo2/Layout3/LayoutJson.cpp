#include "QTRVideo2/Layout3/LayoutJson.h"

namespace qtr::layout {

using namespace settings_json;

Point readPoint(const Json& object, const char* key) {
    const auto [x, y] = readNumberPair(object, key);
    return {x, y};
}

Size readSize(const Json& object, const char* key) {
    const auto [w, h] = readNumberPair(object, key);
    return {w, h};
}

Rect readRect(const Json& object, const char* key) {
    const Json& value = requireKey(object, key);
    if (!value.is_array() || value.size() != 2)
        throw JsonReadError(std::string("key \"") + key + "\": expected [[x, y], [width, height]]");
    const std::string originKey = std::string(key) + ".origin";
    const std::string sizeKey = std::string(key) + ".size";
    const Json parts = {{originKey, value[0]}, {sizeKey, value[1]}};
    return Rect{readPoint(parts, originKey.c_str()), readSize(parts, sizeKey.c_str())};
}

Json pointJson(Point p, const char* key) {
    return Json::array({finiteForWriting(p.x, key), finiteForWriting(p.y, key)});
}

Json sizeJson(Size s, const char* key) { return pointJson({s.width, s.height}, key); }

Json rectJson(const Rect& r, const char* key) { return Json::array({pointJson(r.origin, key), sizeJson(r.size, key)}); }

}  // namespace qtr::layout
