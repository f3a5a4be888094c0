#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"

#include <QGuiApplication>
#include <QPalette>

#include "Dovovo6/Models/ColourURLGradientOrSymbol.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

void AnimationSettings::hashInto(qtr::Hasher& h) const {
    h.combine(std::string_view(symbolName));
    h.combine(std::string_view(name));
    h.combine(duration);
    h.combine(std::string_view(timingFunctionName));
    color.hashInto(h);
    h.combine(scaling);
    h.combine(useHeirarchical);
}

Json AnimationSettings::toJSON() const {
    Json o = Json::object();
    o["symbolName"] = symbolName;
    o["name"] = name;
    o["duration"] = coding::finite(duration, "duration");
    o["timingFunctionName"] = timingFunctionName;
    o["color"] = color.toJSON();
    o["scaling"] = coding::finite(scaling, "scaling");
    o["useHeirarchical"] = useHeirarchical;
    return o;
}

AnimationSettings AnimationSettings::fromJSON(const Json& value) {
    coding::requireObject(value, "AnimationSettings");
    AnimationSettings a;
    a.symbolName = coding::readString(value, "symbolName");
    a.name = coding::readString(value, "name");
    a.duration = coding::readFiniteNumber(value, "duration");
    a.timingFunctionName = coding::readString(value, "timingFunctionName");
    a.color = coding::decodeRequired(value, "color", [](const Json& j) { return CodableColor::fromJSON(j); });
    a.scaling = coding::readFiniteNumber(value, "scaling");
    a.useHeirarchical = coding::readBool(value, "useHeirarchical");
    return a;
}

std::string AnimationSettings::displayName(const std::string& timing) {
    if (timing == "easeInEaseOut") return "Ease In/Out";
    if (timing == "easeIn") return "Ease In";
    if (timing == "easeOut") return "Ease Out";
    if (timing == "linear") return "Linear";
    if (timing == "none") return "None";
    return timing;
}

Color systemAccentColor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QColor c = QGuiApplication::palette().color(QPalette::Highlight).toRgb();
        return Color::sRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF());
    }
    return Color::sRGB(0.0, 0.478, 1.0);
}

Color systemRedColor() { return Color::sRGB(1.0, 0.231, 0.188); }

AnimationSettings AnimationSettings::defaultLeft() {
    return {kDefaultClickSymbolName, "DefaultLeft", 1.0, "none", CodableColor(systemAccentColor()), 1.0, true};
}

AnimationSettings AnimationSettings::defaultRight() {
    return {kDefaultClickSymbolName, "DefaultRight", 1.0, "none", CodableColor(systemRedColor()), 1.0, true};
}

namespace sckit {
namespace {
AnimationSettings read(const InputSpecificationState& s, const char* key, AnimationSettings (*fallback)()) {
    auto json = s.jsonParameter(key);
    if (!json) return fallback();
    try {
        return AnimationSettings::fromJSON(*json);
    } catch (const std::exception&) {
        return fallback();
    }
}
void write(InputSpecificationState& s, const char* key, const AnimationSettings& settings) {
    try {
        s.setJSONParameter(key, settings.toJSON());
    } catch (const std::exception&) {
        s.setParameter(key, std::nullopt);
    }
}
}  // namespace

AnimationSettings leftClickAnimationSettings(const InputSpecificationState& s) {
    return read(s, "leftClickAnimationSettings", &AnimationSettings::defaultLeft);
}
AnimationSettings rightClickAnimationSettings(const InputSpecificationState& s) {
    return read(s, "rightClickAnimationSettings", &AnimationSettings::defaultRight);
}
void setLeftClickAnimationSettings(InputSpecificationState& s, const AnimationSettings& settings) {
    write(s, "leftClickAnimationSettings", settings);
}
void setRightClickAnimationSettings(InputSpecificationState& s, const AnimationSettings& settings) {
    write(s, "rightClickAnimationSettings", settings);
}
}  // namespace sckit

}  // namespace dovovo
