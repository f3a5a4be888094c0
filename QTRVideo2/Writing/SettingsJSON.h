// Strict reading and writing of persisted settings objects: every key is required, every
// value must have the JSON type the field expects, and non-finite numbers are refused in
// both directions (JSON has no spelling for them, and a preset must never hold one).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

using OrderedJSON = nlohmann::ordered_json;

// A persisted value could not be read: the message names the key and what was wrong.
class QTR_VIDEO2_EXPORT SettingsDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value could not be written (a non-finite number); nothing is produced.
class QTR_VIDEO2_EXPORT SettingsEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace settings_json {

const OrderedJSON& requireKey(const OrderedJSON& object, const char* key);
QTR_VIDEO2_EXPORT bool readBool(const OrderedJSON& object, const char* key);
QTR_VIDEO2_EXPORT double readFiniteNumber(const OrderedJSON& object, const char* key);
std::string readString(const OrderedJSON& object, const char* key);
std::uint32_t readUInt32(const OrderedJSON& object, const char* key);
// [width, height]: an array of exactly two finite numbers.
std::pair<double, double> readNumberPair(const OrderedJSON& object, const char* key);

// Refuses NaN and infinities before they reach a persisted object.
double finiteForWriting(double value, const char* key);

}  // namespace settings_json
}  // namespace qtr
