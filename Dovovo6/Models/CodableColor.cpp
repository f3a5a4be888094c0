#include "Dovovo6/Models/CodableColor.h"

#include <cmath>
#include <map>

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

std::optional<int> colorspace::componentCount(const std::string& name) {
    static const std::map<std::string, int> table = {
        {sRGB, 3},
        {genericRGB, 3},
        {extendedSRGB, 3},
        {displayP3, 3},
        {"kCGColorSpaceLinearSRGB", 3},
        {"kCGColorSpaceExtendedLinearSRGB", 3},
        {"kCGColorSpaceDisplayP3_HLG", 3},
        {"kCGColorSpaceExtendedDisplayP3", 3},
        {"kCGColorSpaceAdobeRGB1998", 3},
        {"kCGColorSpaceGenericRGBLinear", 3},
        {"kCGColorSpaceITUR_709", 3},
        {"kCGColorSpaceITUR_2020", 3},
        {genericGray, 1},
        {genericGrayGamma2_2, 1},
        {"kCGColorSpaceExtendedGray", 1},
        {"kCGColorSpaceLinearGray", 1},
        {"kCGColorSpaceExtendedLinearGray", 1},
        {"kCGColorSpaceGenericCMYK", 4},
    };
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

Json CodableColor::toJSON() const {
    if (!color_.colorSpace || color_.components.empty())
        throw ModelEncodingError("wrongData: the colour has no named colour space or no components");
    Json components = Json::array();
    for (double c : color_.components) {
        if (!std::isfinite(c)) throw ModelEncodingError("wrongData: a colour component is not finite");
        components.push_back(c);
    }
    Json object = Json::object();
    object["colorSpace"] = *color_.colorSpace;
    object["components"] = std::move(components);
    return object;
}

CodableColor CodableColor::fromJSON(const Json& value) {
    coding::requireObject(value, "CodableColor");
    const std::string space = coding::readString(value, "colorSpace");
    const Json& list = coding::required(value, "components");
    if (!list.is_array()) throw ModelDecodingError("components", "typeMismatch: expected an array of numbers");
    std::vector<double> components;
    for (const auto& c : list) {
        if (!c.is_number()) throw ModelDecodingError("components", "typeMismatch: expected an array of numbers");
        components.push_back(c.get<double>());
    }
    const auto count = colorspace::componentCount(space);
    if (!count) throw ModelDecodingError("colorSpace", "wrongData: no colour space named " + space);
    if (static_cast<int>(components.size()) < *count + 1)
        throw ModelDecodingError("components", "wrongData: too few components for " + space);
    components.resize(static_cast<std::size_t>(*count + 1));
    for (double c : components)
        if (!std::isfinite(c)) throw ModelDecodingError("components", "wrongData: a component is not finite");
    return CodableColor(Color{space, std::move(components)});
}

bool operator==(const CodableColor& a, const CodableColor& b) {
    if (&a == &b) return true;
    if (a.color_.colorSpace.value_or("<unknown>") != b.color_.colorSpace.value_or("<unknown>")) return false;
    return a.color_.components == b.color_.components;
}

void CodableColor::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(color_.colorSpace.value_or("<unknown>")));
    hasher.combine(static_cast<std::uint64_t>(color_.components.size()));
    for (double c : color_.components) hasher.combine(c);
}

std::string CodableColor::description() const {
    std::string list = "nil";
    if (!color_.components.empty()) {
        list = "[";
        for (std::size_t i = 0; i < color_.components.size(); ++i)
            list += (i ? ", " : "") + coding::numberText(color_.components[i]);
        list += "]";
    }
    return "Colour: " + list + " alpha: " + coding::numberText(color_.alpha());
}

Color CodableColor::genericRGBColor() const {
    const auto& c = color_.components;
    switch (c.size()) {
        case 1: return Color::genericRGB(c[0], c[0], c[0], 1);
        case 2: return Color::genericRGB(c[0], c[0], c[0], c[1]);
        case 3: return Color::genericRGB(c[0], c[1], c[2], 1);
        case 4: return Color::genericRGB(c[0], c[1], c[2], c[3]);
        default: return Color::genericRGB(0, 0, 0, 1);
    }
}

}  // namespace dovovo
