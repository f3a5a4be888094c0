// Strict reading and writing of the persisted settings objects, on the same rules as the
// layout values of a preset (every key required with its JSON type, non-finite numbers
// refused both ways): those helpers plus the two value kinds only the settings have.
#pragma once

#include <cstdint>
#include <string>

#include "QTRVideo2/Layout3/LayoutJson.h"

namespace qtr {

using OrderedJSON = layout::Json;
// A persisted value could not be read: the message names the key and what was wrong.
using SettingsDecodingError = layout::JsonReadError;
// A value could not be written (a non-finite number); nothing is produced.
using SettingsEncodingError = layout::JsonWriteError;

namespace settings_json {

using layout::readBool;
using layout::readNumber;
using layout::readSize;
using layout::requireKey;
std::string readString(const OrderedJSON& object, const char* key);
std::uint32_t readUInt32(const OrderedJSON& object, const char* key);

}  // namespace settings_json
}  // namespace qtr
