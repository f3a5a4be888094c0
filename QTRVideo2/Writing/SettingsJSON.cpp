#include "QTRVideo2/Writing/SettingsJSON.h"

#include <cmath>
#include <limits>

namespace qtr::settings_json {

std::string readString(const OrderedJSON& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_string()) layout::json_detail::failRead(key, "expected a string");
    return value.get<std::string>();
}

std::uint32_t readUInt32(const OrderedJSON& object, const char* key) {
    const double number = readNumber(object, key);
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max() || std::trunc(number) != number)
        layout::json_detail::failRead(key, "expected an unsigned 32-bit integer");
    return static_cast<std::uint32_t>(number);
}

}  // namespace qtr::settings_json
