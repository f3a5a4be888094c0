// Strict coding of the preset model's persisted forms. Every reader either returns a whole
// value or throws ModelDecodingError naming where the fault is (a path such as
// "presets[1].layers[0].specification.layerType") and what it is; nothing partial is ever
// produced. Writers emit members in a fixed order (ordered JSON objects), so re-encoding
// the same value gives the same bytes, and refuse non-finite numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QUuid>
#include <nlohmann/json.hpp>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

using Json = nlohmann::ordered_json;

// The text of the one-key enumeration error: none or several recognised case names.
inline constexpr const char* kInvalidNumberOfKeys = "Invalid number of keys found, expected one.";

class DOVOVO6_EXPORT ModelDecodingError : public std::runtime_error {
public:
    ModelDecodingError(std::string path, std::string description);
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }
    // The same error one level further out: `segment` goes in front of the path.
    ModelDecodingError prefixed(const std::string& segment) const;

private:
    std::string path_;
    std::string description_;
};

class DOVOVO6_EXPORT ModelEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace coding {

// Runs `read` and turns any failure inside it into a ModelDecodingError whose path starts
// with `segment` ("layers[2]", "specification", ...).
template <class F>
auto at(const std::string& segment, F&& read) -> decltype(read());
template <class F>
auto decodeRequired(const Json& object, const char* key, F&& decode) -> decltype(decode(object));

// Object access.
void requireObject(const Json& value, std::string_view what);
// The member, or nullptr when missing; a JSON null counts as missing when `nullIsMissing`.
const Json* member(const Json& object, const char* key, bool nullIsMissing = true);
const Json& required(const Json& object, const char* key);

std::string readString(const Json& object, const char* key);
bool readBool(const Json& object, const char* key);
std::int64_t readInt64(const Json& object, const char* key);
double readFiniteNumber(const Json& object, const char* key);
QUuid readUUID(const Json& object, const char* key);
std::optional<QUuid> readOptionalUUID(const Json& object, const char* key);
qtr::Size readSizeArray(const Json& object, const char* key);    // [w, h]
qtr::Point readPointArray(const Json& object, const char* key);  // [x, y]
std::vector<std::string> readStringArray(const Json& object, const char* key);

// One-key enumerations: the index into `caseNames` of the one recognised member, whose
// value must be an object. Unrecognised members are ignored.
std::size_t oneKeyCase(const Json& value, const std::vector<std::string_view>& caseNames, std::string_view typeName);
Json oneKeyObject(const std::string& caseName, Json payload = Json::object());

// Writers.
DOVOVO6_EXPORT std::string uuidText(const QUuid& uuid);  // upper case, 8-4-4-4-12
double finite(double value, const char* what);
Json sizeArray(qtr::Size size, const char* what);
Json pointArray(qtr::Point point, const char* what);

// Seconds since 2001-01-01T00:00:00Z, the reference date of persisted time stamps.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Base64 (RFC 4648, padded, no line breaks) of compact JSON, and back. Decoding is strict:
// any character outside the alphabet or bad padding gives nothing.
DOVOVO6_EXPORT std::string base64(std::string_view bytes);
DOVOVO6_EXPORT std::optional<std::string> fromBase64(std::string_view text);
std::string base64OfJSON(const Json& value);
std::optional<Json> jsonFromBase64(std::string_view text);

// The parameter text forms.
DOVOVO6_EXPORT std::string numberText(double value);                    // shortest, always with a fraction: "1.0"
std::optional<double> parseNumberText(std::string_view text);  // whole text, C locale, finite
std::optional<std::int64_t> parseIntegerText(std::string_view text);  // optional sign, digits only
DOVOVO6_EXPORT std::string sizeText(qtr::Size size);    // "{1920, 1080}"
std::string pointText(qtr::Point point); // "{10, 20.5}"
DOVOVO6_EXPORT std::optional<qtr::Size> parseSizeText(std::string_view text);
std::optional<qtr::Point> parsePointText(std::string_view text);
// Split at "," with empty pieces dropped; join with ",".
std::vector<std::string> splitList(std::string_view text);
DOVOVO6_EXPORT std::string joinList(const std::vector<std::string>& items);

}  // namespace coding

// ---- template implementation ----
namespace coding {
[[noreturn]] void rethrowWithSegment(const std::string& segment);

template <class F>
auto at(const std::string& segment, F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (...) {
        rethrowWithSegment(segment);
    }
}

// The required member `key` decoded by `decode(member)`; faults inside it are reported
// under "key.".
template <class F>
auto decodeRequired(const Json& object, const char* key, F&& decode) -> decltype(decode(object)) {
    const Json& value = required(object, key);
    return at(key, [&] { return decode(value); });
}
}  // namespace coding

}  // namespace dovovo
