// The fill of a layer's background or background mask: nothing, one colour, a two-colour
// gradient, an image file or a named symbol, with the content's placement. Stored (Base64
// of this JSON) in the "background" and "backgroundMask" parameters:
//   {"contentType", "colour"?, "colour2"?, "gradientType", "gradientAngle", "gradientFocus",
//    "gradientLocations", "url"?, "sfSymbol"?, "offset", "scale", "centerOverPerson",
//    "backgroundOffset"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/CodableColor.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

inline constexpr const char* kDefaultSymbolName = "circle.fill";
inline constexpr const char* kDefaultClickSymbolName = "smallcircle.filled.circle";

struct DOVOVO6_EXPORT ColourURLGradientOrSymbol {
    enum class ContentType { None, Colour, Gradient, URL, SFSymbol };
    enum class GradientType { Linear, Radial };

    ContentType contentType = ContentType::None;
    std::optional<CodableColor> colour;
    std::optional<CodableColor> colour2;
    GradientType gradientType = GradientType::Linear;
    double gradientAngle = 0.0;
    double gradientFocus = 0.5;
    std::vector<double> gradientColorStops{0.0, 1.0};
    std::optional<std::string> url;  // absolute URL text
    std::optional<std::string> sfSymbol = std::string(kDefaultSymbolName);
    std::int64_t centerOverPerson = 0;
    qtr::Point backgroundOffsetFromCenter{0, 0};
    qtr::Point offset{0, 0};
    double scale = 1.0;

    friend bool operator==(const ColourURLGradientOrSymbol&, const ColourURLGradientOrSymbol&) = default;
    void hashInto(qtr::Hasher& hasher) const;
    // Only what shapes the content (no colours, offset or scale).
    std::int64_t contentHash() const;

    bool isEmpty() const;
    std::string displayName() const;
    std::string description() const;

    // The image of URL content (read from the file), else nothing. Colours and gradients are
    // drawn by the renderer; symbol images have no source on this platform.
    std::optional<QImage> image() const;

    // Throws ModelEncodingError for non-finite numbers or an unencodable colour.
    Json toJSON() const;
    // Throws ModelDecodingError; an unreadable "gradientType" falls back to Linear with a
    // warning.
    static ColourURLGradientOrSymbol fromJSON(const Json& value);
};

DOVOVO6_EXPORT std::string text(ColourURLGradientOrSymbol::ContentType type);
std::string text(ColourURLGradientOrSymbol::GradientType type);

}  // namespace dovovo
