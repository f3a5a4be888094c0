// The persisted form of a colour: its colour space's platform name and its components
// (colour-space components followed by alpha): {"colorSpace": "kCGColorSpaceSRGB",
// "components": [1.0, 0.0, 0.0, 1.0]}. Colour spaces are those of a fixed table; a name
// outside it, or too few components for its space, does not decode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

namespace colorspace {
inline constexpr const char* sRGB = "kCGColorSpaceSRGB";
inline constexpr const char* genericRGB = "kCGColorSpaceGenericRGB";
inline constexpr const char* extendedSRGB = "kCGColorSpaceExtendedSRGB";
inline constexpr const char* displayP3 = "kCGColorSpaceDisplayP3";
inline constexpr const char* genericGray = "kCGColorSpaceGenericGray";
inline constexpr const char* genericGrayGamma2_2 = "kCGColorSpaceGenericGrayGamma2_2";
// The number of colour components (alpha excluded) of a known space; none for other names.
std::optional<int> componentCount(const std::string& name);
}  // namespace colorspace

// A colour, the platform's colour object in this model: a colour space (none for a colour
// without one) and its components.
struct DOVOVO6_EXPORT Color {
    std::optional<std::string> colorSpace;
    std::vector<double> components;

    static Color sRGB(double r, double g, double b, double a = 1.0) { return {colorspace::sRGB, {r, g, b, a}}; }
    static Color genericRGB(double r, double g, double b, double a = 1.0) { return {colorspace::genericRGB, {r, g, b, a}}; }
    static Color gray(double white, double a = 1.0) { return {colorspace::genericGray, {white, a}}; }
    static Color white() { return gray(1.0); }
    static Color black() { return gray(0.0); }
    double alpha() const { return components.empty() ? 1.0 : components.back(); }
};

class DOVOVO6_EXPORT CodableColor {
public:
    explicit CodableColor(Color color) : color_(std::move(color)) {}
    const Color& cgColor() const { return color_; }

    // Throws ModelEncodingError (wrongData) for a colour without a named space, without
    // components, or with a non-finite component.
    Json toJSON() const;
    // Throws ModelDecodingError: the decoder's errors for missing or mistyped members, then
    // wrongData for an unknown space or too few components.
    static CodableColor fromJSON(const Json& value);

    // Space names ("<unknown>" when none) and the component lists compared exactly.
    friend DOVOVO6_EXPORT bool operator==(const CodableColor& a, const CodableColor& b);
    void hashInto(qtr::Hasher& hasher) const;
    // "Colour: [1.0, 0.0, 0.0, 1.0] alpha: 1.0"
    std::string description() const;
    // The components taken as generic RGB by their count (1: grey, 2: grey + alpha, 3: RGB,
    // 4: RGBA, else opaque black).
    Color genericRGBColor() const;

private:
    Color color_;
};

}  // namespace dovovo
