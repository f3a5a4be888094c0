// JSON + Base64 coding of values with nlohmann-json conversions (to_json/from_json).
//
//   std::string text = qtr::encodeToJSONBase64(info);              // standard Base64, one line
//   std::optional<ScreenInfo> back = qtr::decodeFromJSONBase64<ScreenInfo>(text);
//   auto v = qtr::decodeFromJSONBase64Data<ScreenInfo>(jsonBytes);  // raw JSON, no Base64 step
//
// Malformed input (text outside the Base64 alphabet, line breaks included, or JSON that
// does not decode to the type) gives no value and one error line on Shared2::app().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

QTR_SHARED2_EXPORT std::string base64Encode(std::string_view bytes);
// Strict: nothing when any character is outside the standard alphabet or the padding is
// wrong.
QTR_SHARED2_EXPORT std::optional<std::string> base64Decode(std::string_view text);

namespace detail {
// The unqualified name of a type, without namespaces or template arguments.
QTR_SHARED2_EXPORT std::string unqualifiedTypeName(const std::type_info& type);
QTR_SHARED2_EXPORT void logDecodeFailure(std::string_view typeName, std::string_view from, std::string_view input);
}  // namespace detail

// The empty text when the value cannot be encoded as JSON (for example text that is not
// UTF-8), with one error line.
template <class T>
std::string encodeToJSONBase64(const T& value) {
    try {
        return base64Encode(nlohmann::json(value).dump());
    } catch (const nlohmann::json::exception& e) {
        QTR_LOG_ERROR(Shared2::app(), "Could not encode {} as JSON: {}", detail::unqualifiedTypeName(typeid(T)),
                      e.what());
        return {};
    }
}

template <class T>
std::optional<T> decodeFromJSONBase64Data(std::string_view json) {
    try {
        return nlohmann::json::parse(json).get<T>();
    } catch (const nlohmann::json::exception&) {
        detail::logDecodeFailure(detail::unqualifiedTypeName(typeid(T)), "data",
                                 std::to_string(json.size()) + " bytes");
        return std::nullopt;
    }
}

template <class T>
std::optional<T> decodeFromJSONBase64(std::string_view text) {
    auto bytes = base64Decode(text);
    if (!bytes) {
        detail::logDecodeFailure(detail::unqualifiedTypeName(typeid(T)), "base64 (not Base64 text)", text);
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(*bytes).get<T>();
    } catch (const nlohmann::json::exception&) {
        detail::logDecodeFailure(detail::unqualifiedTypeName(typeid(T)), "base64", text);
        return std::nullopt;
    }
}

// A closed range and clamping into it.
template <class T>
struct ClosedRange {
    T lowerBound;
    T upperBound;
    // The lower bound when it is above the value, else the upper bound when it is below,
    // else the value.
    T clamp(const T& value) const {
        if (lowerBound > value) return lowerBound;
        if (upperBound < value) return upperBound;
        return value;
    }
};

template <class T>
T clamped(const T& value, const ClosedRange<T>& range) {
    return std::max(range.lowerBound, std::min(value, range.upperBound));
}

}  // namespace qtr
