// How a left or right click is drawn on a screen-capture layer with click animations on:
// {"symbolName", "name", "duration", "timingFunctionName", "color", "scaling",
//  "useHeirarchical"}, all seven required. Stored Base64 under
// "leftClickAnimationSettings" and "rightClickAnimationSettings".
#pragma once

#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/CodableColor.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

struct DOVOVO6_EXPORT AnimationSettings {
    std::string symbolName;
    std::string name;
    double duration = 1.0;
    std::string timingFunctionName = "none";
    CodableColor color{Color::black()};
    double scaling = 1.0;
    bool useHeirarchical = true;

    friend bool operator==(const AnimationSettings&, const AnimationSettings&) = default;
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;                            // throws ModelEncodingError
    static AnimationSettings fromJSON(const Json&);  // throws ModelDecodingError

    // "Ease In/Out", "Ease In", "Ease Out", "Linear", "None"; other names unchanged.
    static std::string displayName(const std::string& timingFunctionName);
    // The defaults, with the accent colour (left) and the system red (right) of the moment.
    static AnimationSettings defaultLeft();
    static AnimationSettings defaultRight();
};

// The system accent colour (the palette's highlight when an application runs) and red.
Color systemAccentColor();
Color systemRedColor();

namespace sckit {
// A missing or unreadable record reads as the button's default.
DOVOVO6_EXPORT AnimationSettings leftClickAnimationSettings(const InputSpecificationState& s);
DOVOVO6_EXPORT AnimationSettings rightClickAnimationSettings(const InputSpecificationState& s);
// A record that cannot be encoded removes the key.
DOVOVO6_EXPORT void setLeftClickAnimationSettings(InputSpecificationState& s, const AnimationSettings& settings);
DOVOVO6_EXPORT void setRightClickAnimationSettings(InputSpecificationState& s, const AnimationSettings& settings);
}  // namespace sckit

}  // namespace dovovo
