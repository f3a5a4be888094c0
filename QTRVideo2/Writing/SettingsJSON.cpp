#include "QTRVideo2/Writing/SettingsJSON.h"

#include <cmath>
#include <limits>

namespace qtr::settings_json {
namespace {

[[noreturn]] void fail(const char* key, const std::string& what) {
    throw SettingsDecodingError(std::string("key \"") + key + "\": " + what);
}

double finiteNumber(const OrderedJSON& value, const char* key) {
    if (!value.is_number()) fail(key, std::string("expected a number, found ") + value.type_name());
    const double number = value.get<double>();
    if (!std::isfinite(number)) fail(key, "the number is not finite");
    return number;
}

}  // namespace

const OrderedJSON& requireKey(const OrderedJSON& object, const char* key) {
    if (!object.is_object()) throw SettingsDecodingError(std::string("expected an object, found ") + object.type_name());
    const auto it = object.find(key);
    if (it == object.end()) fail(key, "missing");
    return *it;
}

bool readBool(const OrderedJSON& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_boolean()) fail(key, std::string("expected a Boolean, found ") + value.type_name());
    return value.get<bool>();
}

double readFiniteNumber(const OrderedJSON& object, const char* key) {
    return finiteNumber(requireKey(object, key), key);
}

std::string readString(const OrderedJSON& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_string()) fail(key, std::string("expected a string, found ") + value.type_name());
    return value.get<std::string>();
}

std::uint32_t readUInt32(const OrderedJSON& object, const char* key) {
    const double number = readFiniteNumber(object, key);
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max() || std::trunc(number) != number)
        fail(key, "expected an unsigned 32-bit integer");
    return static_cast<std::uint32_t>(number);
}

std::pair<double, double> readNumberPair(const OrderedJSON& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_array() || value.size() != 2) fail(key, "expected an array of two numbers");
    return {finiteNumber(value[0], key), finiteNumber(value[1], key)};
}

double finiteForWriting(double value, const char* key) {
    if (!std::isfinite(value))
        throw SettingsEncodingError(std::string("key \"") + key + "\": a non-finite number cannot be written");
    return value;
}

}  // namespace qtr::settings_json
