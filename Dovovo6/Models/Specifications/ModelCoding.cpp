#include "Dovovo6/Models/Specifications/ModelCoding.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "QTRShared2/Extensions/JSONBase64.h"
#include "QTRShared2/Geometry/NumberText.h"

namespace dovovo {

namespace {
std::string joinPath(const std::string& outer, const std::string& inner) {
    if (outer.empty()) return inner;
    if (inner.empty()) return outer;
    if (inner.front() == '[') return outer + inner;
    return outer + "." + inner;
}
std::string composeWhat(const std::string& path, const std::string& description) {
    return path.empty() ? description : path + ": " + description;
}
}  // namespace

ModelDecodingError::ModelDecodingError(std::string path, std::string description)
    : std::runtime_error(composeWhat(path, description)), path_(std::move(path)), description_(std::move(description)) {}

ModelDecodingError ModelDecodingError::prefixed(const std::string& segment) const {
    return ModelDecodingError(joinPath(segment, path_), description_);
}

namespace coding {

void rethrowWithSegment(const std::string& segment) {
    try {
        throw;
    } catch (const ModelDecodingError& error) {
        throw error.prefixed(segment);
    } catch (const std::exception& error) {
        throw ModelDecodingError(segment, error.what());
    }
}

namespace {
[[noreturn]] void fail(const char* key, const std::string& description) { throw ModelDecodingError(key, description); }

std::string typeName(const Json& value) { return value.type_name(); }
}  // namespace

void requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw ModelDecodingError("", fmt::format("typeMismatch: {} is an object, found {}", what, typeName(value)));
}

const Json* member(const Json& object, const char* key, bool nullIsMissing) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end()) return nullptr;
    if (nullIsMissing && it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key) {
    if (!object.is_object())
        throw ModelDecodingError("", fmt::format("typeMismatch: expected an object, found {}", typeName(object)));
    const auto it = object.find(key);
    if (it == object.end()) fail(key, "keyNotFound: required member is missing");
    if (it->is_null()) fail(key, "valueNotFound: required member is null");
    return *it;
}

std::string readString(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_string()) fail(key, "typeMismatch: expected a string, found " + typeName(value));
    return value.get<std::string>();
}

bool readBool(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_boolean()) fail(key, "typeMismatch: expected a Boolean, found " + typeName(value));
    return value.get<bool>();
}

std::int64_t readInt64(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail(key, "dataCorrupted: integer does not fit 64 bits");
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A float with an integral value (1.0) is an integer for the platform's coder.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
        fail(key, "dataCorrupted: expected an integer, found a number with a fraction");
    }
    fail(key, "typeMismatch: expected an integer, found " + typeName(value));
}

double readFiniteNumber(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_number()) fail(key, "typeMismatch: expected a number, found " + typeName(value));
    const double d = value.get<double>();
    if (!std::isfinite(d)) fail(key, "dataCorrupted: the number is not finite");
    return d;
}

namespace {
std::optional<QUuid> parseUUID(const std::string& text) {
    // Canonical 36-character form only (either letter case), as the platform's UUID parser.
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = (i == 8 || i == 13 || i == 18 || i == 23);
        if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    QUuid uuid = QUuid::fromString(QString::fromStdString(text));
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    return uuid;
}
}  // namespace

QUuid readUUID(const Json& object, const char* key) {
    const std::string text = readString(object, key);
    auto uuid = parseUUID(text);
    if (!uuid) fail(key, "dataCorrupted: attempted to decode a UUID from invalid text \"" + text + "\"");
    return *uuid;
}

std::optional<QUuid> readOptionalUUID(const Json& object, const char* key) {
    if (!member(object, key)) return std::nullopt;
    return readUUID(object, key);
}

namespace {
std::pair<double, double> numberPair(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        fail(key, "typeMismatch: expected an array of two numbers");
    const double a = value[0].get<double>(), b = value[1].get<double>();
    if (!std::isfinite(a) || !std::isfinite(b)) fail(key, "dataCorrupted: the number is not finite");
    return {a, b};
}
}  // namespace

qtr::Size readSizeArray(const Json& object, const char* key) {
    auto [w, h] = numberPair(object, key);
    return qtr::Size{w, h};
}

qtr::Point readPointArray(const Json& object, const char* key) {
    auto [x, y] = numberPair(object, key);
    return qtr::Point{x, y};
}

std::vector<std::string> readStringArray(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_array()) fail(key, "typeMismatch: expected an array, found " + typeName(value));
    std::vector<std::string> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string())
            throw ModelDecodingError(fmt::format("{}[{}]", key, i), "typeMismatch: expected a string, found " + typeName(value[i]));
        result.push_back(value[i].get<std::string>());
    }
    return result;
}

std::size_t oneKeyCase(const Json& value, const std::vector<std::string_view>& caseNames, std::string_view typeName) {
    if (!value.is_object())
        throw ModelDecodingError("", fmt::format("typeMismatch: {} is an object, found {}", typeName, value.type_name()));
    std::optional<std::size_t> found;
    std::size_t count = 0;
    std::string foundKey;
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (std::size_t i = 0; i < caseNames.size(); ++i) {
            if (it.key() == caseNames[i]) {
                ++count;
                found = i;
                foundKey = it.key();
            }
        }
    }
    if (count != 1) throw ModelDecodingError("", fmt::format("typeMismatch: {}: {}", typeName, kInvalidNumberOfKeys));
    const Json& payload = value.at(foundKey);
    if (!payload.is_object())
        throw ModelDecodingError(foundKey, fmt::format("typeMismatch: expected an object, found {}", payload.type_name()));
    return *found;
}

Json oneKeyObject(const std::string& caseName, Json payload) {
    Json object = Json::object();
    object[caseName] = std::move(payload);
    return object;
}

std::string uuidText(const QUuid& uuid) {
    // The 8-4-4-4-12 form of the sixteen bytes in upper case, written directly: hashing a
    // layer feeds its identifiers' texts, so this runs for every layer of every published state.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(uuid.data1 >> (24 - 8 * i));
    for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<unsigned char>(uuid.data2 >> (8 - 8 * i));
    for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<unsigned char>(uuid.data3 >> (8 - 8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = uuid.data4[i];
    std::string text(36, '-');
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
        const unsigned char byte = bytes[i];
        text[at++] = kDigits[byte >> 4];
        text[at++] = kDigits[byte & 0x0f];
    }
    return text;
}

double finite(double value, const char* what) {
    if (!std::isfinite(value)) throw ModelEncodingError(fmt::format("{}: a non-finite number cannot be written", what));
    return value;
}

Json sizeArray(qtr::Size size, const char* what) {
    return Json::array({finite(size.width, what), finite(size.height, what)});
}

Json pointArray(qtr::Point point, const char* what) { return Json::array({finite(point.x, what), finite(point.y, what)}); }

std::string base64(std::string_view bytes) { return qtr::base64Encode(bytes); }

std::optional<std::string> fromBase64(std::string_view text) { return qtr::base64Decode(text); }

std::string base64OfJSON(const Json& value) { return base64(value.dump()); }

std::optional<Json> jsonFromBase64(std::string_view text) {
    auto bytes = fromBase64(text);
    if (!bytes) return std::nullopt;
    try {
        return Json::parse(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string numberText(double value) { return qtr::plainNumberText(value); }

std::optional<double> parseNumberText(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+') body.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

namespace {
// The size and point text form writes each component in its shortest form without a
// forced fraction ("{1920, 1080}", "{0.5, 2}").
std::string component(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return fmt::format("{}", value);
}

std::optional<std::pair<double, double>> parsePair(std::string_view text) {
    // "{a, b}" with optional blanks; both numbers must parse.
    auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto a = parseNumberText(trim(text.substr(0, comma)));
    auto b = parseNumberText(trim(text.substr(comma + 1)));
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}
}  // namespace

std::string sizeText(qtr::Size size) { return "{" + component(size.width) + ", " + component(size.height) + "}"; }
std::string pointText(qtr::Point point) { return "{" + component(point.x) + ", " + component(point.y) + "}"; }

std::optional<qtr::Size> parseSizeText(std::string_view text) {
    auto pair = parsePair(text);
    if (!pair) return std::nullopt;
    return qtr::Size{pair->first, pair->second};
}

std::optional<qtr::Point> parsePointText(std::string_view text) {
    auto pair = parsePair(text);
    if (!pair) return std::nullopt;
    return qtr::Point{pair->first, pair->second};
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

std::string joinList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += ',';
        text += items[i];
    }
    return text;
}

}  // namespace coding
}  // namespace dovovo
