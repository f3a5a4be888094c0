// Strict JSON coding of the layout values persisted inside presets. Points and sizes are
// [x, y] and [width, height], rectangles [[x, y], [width, height]]. Every key is required;
// a missing key, a wrong shape or a non-finite number is a read error and no value is made.
// Non-finite numbers are never written: writing them is an error, so a preset never holds
// a value that cannot be read back.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRVideo2/Layout3/LayoutGeometry.h"

namespace qtr::layout {

using Json = nlohmann::ordered_json;

class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_detail {
[[noreturn]] void failRead(const std::string& key, const std::string& what);
void requireFinite(double value, const char* key);
}  // namespace json_detail

// Readers accept any nlohmann basic_json specialisation.
template <class J>
const J& requireKey(const J& object, const char* key) {
    if (!object.is_object()) json_detail::failRead(key, "the value is not an object");
    auto it = object.find(key);
    if (it == object.end()) json_detail::failRead(key, "the key is missing");
    return *it;
}

template <class J>
double numberValue(const J& value, const char* key) {
    if (!value.is_number()) json_detail::failRead(key, "expected a number");
    const double v = value.template get<double>();
    if (!std::isfinite(v)) json_detail::failRead(key, "the number is not finite");
    return v;
}

template <class J>
double readNumber(const J& object, const char* key) {
    return numberValue(requireKey(object, key), key);
}

template <class J>
bool readBool(const J& object, const char* key) {
    const J& v = requireKey(object, key);
    if (!v.is_boolean()) json_detail::failRead(key, "expected true or false");
    return v.template get<bool>();
}

template <class J>
Point pairValue(const J& value, const char* key) {
    if (!value.is_array() || value.size() != 2) json_detail::failRead(key, "expected an array of two numbers");
    return {numberValue(value[0], key), numberValue(value[1], key)};
}

template <class J>
Point readPoint(const J& object, const char* key) {
    return pairValue(requireKey(object, key), key);
}

template <class J>
Size readSize(const J& object, const char* key) {
    const Point p = pairValue(requireKey(object, key), key);
    return {p.x, p.y};
}

template <class J>
Rect readRect(const J& object, const char* key) {
    const J& v = requireKey(object, key);
    if (!v.is_array() || v.size() != 2) json_detail::failRead(key, "expected [[x, y], [width, height]]");
    const Point origin = pairValue(v[0], key);
    const Point size = pairValue(v[1], key);
    return makeRect(origin.x, origin.y, size.x, size.y);
}

Json numberJson(double value, const char* key);
Json pointJson(Point p, const char* key);
Json sizeJson(Size s, const char* key);
Json rectJson(const Rect& r, const char* key);

}  // namespace qtr::layout
