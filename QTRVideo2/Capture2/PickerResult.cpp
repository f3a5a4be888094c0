#include "QTRVideo2/Capture2/PickerResult.h"

#include <functional>
#include <limits>

namespace qtr {
namespace {

template <class J>
const J& requireKey(const J& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw PickerResultDecodingError(std::string("PickerResult: missing key \"") + key + "\"");
    return *it;
}

template <class J>
std::vector<std::string> readStrings(const J& object, const char* key) {
    const J& array = requireKey(object, key);
    if (!array.is_array()) throw PickerResultDecodingError(std::string("PickerResult: \"") + key + "\" is not an array");
    std::vector<std::string> out;
    for (const auto& v : array) {
        if (!v.is_string()) throw PickerResultDecodingError(std::string("PickerResult: \"") + key + "\" holds a non-string");
        out.push_back(v.template get<std::string>());
    }
    return out;
}

template <class J>
PickerResult decode(const J& json) {
    if (!json.is_object()) throw PickerResultDecodingError("PickerResult: not an object");
    PickerResult r;
    const J& kind = requireKey(json, "kind");
    try {
        r.kind = kind.template get<ScreenCaptureKind>();
    } catch (const ScreenCaptureKindDecodingError& e) {
        throw PickerResultDecodingError(std::string("PickerResult: ") + e.what());
    }
    const J& ids = requireKey(json, "windowIds");
    if (!ids.is_array()) throw PickerResultDecodingError("PickerResult: \"windowIds\" is not an array");
    for (const auto& v : ids) {
        if (!v.is_number_integer()) throw PickerResultDecodingError("PickerResult: a window id is not an integer");
        if (v.is_number_unsigned() ? v.template get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()
                                   : (v.template get<std::int64_t>() < 0 ||
                                      v.template get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()))
            throw PickerResultDecodingError("PickerResult: window id " + v.dump() + " is not a 32-bit unsigned number");
        r.windowIds.push_back(static_cast<std::uint32_t>(v.template get<std::int64_t>()));
    }
    r.windowTitles = readStrings(json, "windowTitles");
    r.applicationIds = readStrings(json, "applicationIds");
    return r;
}

void mix(std::size_t& seed, std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::size_t PickerResult::hashValue() const {
    std::size_t seed = 0;
    mix(seed, static_cast<std::size_t>(rawValue(kind)));
    mix(seed, windowIds.size());
    for (auto id : windowIds) mix(seed, id);
    mix(seed, windowTitles.size());
    for (const auto& t : windowTitles) mix(seed, std::hash<std::string>{}(t));
    mix(seed, applicationIds.size());
    for (const auto& a : applicationIds) mix(seed, std::hash<std::string>{}(a));
    return seed;
}

nlohmann::ordered_json PickerResult::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["kind"] = rawValue(kind);
    j["windowIds"] = windowIds;
    j["windowTitles"] = windowTitles;
    j["applicationIds"] = applicationIds;
    return j;
}

PickerResult PickerResult::fromJson(const nlohmann::ordered_json& json) { return decode(json); }
PickerResult PickerResult::fromJson(const nlohmann::json& json) { return decode(json); }

void to_json(nlohmann::ordered_json& j, const PickerResult& r) { j = r.toJson(); }
void from_json(const nlohmann::ordered_json& j, PickerResult& r) { r = PickerResult::fromJson(j); }
void to_json(nlohmann::json& j, const PickerResult& r) { j = nlohmann::json::parse(r.toJson().dump()); }
void from_json(const nlohmann::json& j, PickerResult& r) { r = PickerResult::fromJson(j); }

}  // namespace qtr
