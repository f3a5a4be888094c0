#include "Dovovo6/Models/ColourURLGradientOrSymbol.h"

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

using Fill = ColourURLGradientOrSymbol;

namespace {
const std::vector<std::string_view>& contentTypeTexts() {
    static const std::vector<std::string_view> texts = {"None", "Colour", "Gradient", "URL", "SFSymbol"};
    return texts;
}

void hashContent(const Fill& f, qtr::Hasher& h) {
    h.combine(std::string_view(text(f.contentType)));
    h.combine(std::string_view(text(f.gradientType)));
    h.combine(f.gradientAngle);
    h.combine(f.gradientFocus);
    h.combine(static_cast<std::uint64_t>(f.gradientColorStops.size()));
    for (double s : f.gradientColorStops) h.combine(s);
    h.combine(f.url.has_value());
    if (f.url) h.combine(std::string_view(*f.url));
    h.combine(f.sfSymbol.has_value());
    if (f.sfSymbol) h.combine(std::string_view(*f.sfSymbol));
    h.combine(f.centerOverPerson);
    h.combine(f.backgroundOffsetFromCenter.x);
    h.combine(f.backgroundOffsetFromCenter.y);
}

std::string lastPathComponent(const std::string& url) {
    return QFileInfo(QUrl(QString::fromStdString(url)).path()).fileName().toStdString();
}
}  // namespace

std::string text(Fill::ContentType type) { return std::string(contentTypeTexts()[static_cast<std::size_t>(type)]); }
std::string text(Fill::GradientType type) { return type == Fill::GradientType::Radial ? "Radial" : "Linear"; }

void Fill::hashInto(qtr::Hasher& h) const {
    h.combine(std::string_view(text(contentType)));
    for (const auto* c : {&colour, &colour2}) {
        h.combine(c->has_value());
        if (*c) (*c)->hashInto(h);
    }
    h.combine(std::string_view(text(gradientType)));
    h.combine(gradientAngle);
    h.combine(gradientFocus);
    h.combine(static_cast<std::uint64_t>(gradientColorStops.size()));
    for (double s : gradientColorStops) h.combine(s);
    h.combine(url.has_value());
    if (url) h.combine(std::string_view(*url));
    h.combine(sfSymbol.has_value());
    if (sfSymbol) h.combine(std::string_view(*sfSymbol));
    h.combine(centerOverPerson);
    h.combine(backgroundOffsetFromCenter.x);
    h.combine(backgroundOffsetFromCenter.y);
    h.combine(offset.x);
    h.combine(offset.y);
    h.combine(scale);
}

std::int64_t Fill::contentHash() const {
    auto h = qtr::Hasher::processSeeded();
    hashContent(*this, h);
    return h.finalize();
}

bool Fill::isEmpty() const {
    switch (contentType) {
        case ContentType::None: return true;
        case ContentType::URL: return !url.has_value();
        case ContentType::SFSymbol: return !sfSymbol || sfSymbol->empty();
        default: return false;
    }
}

std::string Fill::displayName() const {
    switch (contentType) {
        case ContentType::None: return "None";
        case ContentType::Colour: return "Single Color";
        case ContentType::Gradient: return "Gradient Color";
        case ContentType::URL: return url ? lastPathComponent(*url) : "Image not specified";
        case ContentType::SFSymbol: return "Symbol";
    }
    return "None";
}

std::string Fill::description() const {
    std::string out = "Type: " + text(contentType) + ", ";
    switch (contentType) {
        case ContentType::None: return out + " none";
        case ContentType::Colour: return out + " single color";
        case ContentType::Gradient: {
            std::string stops = "[";
            for (std::size_t i = 0; i < gradientColorStops.size(); ++i)
                stops += (i ? ", " : "") + coding::numberText(gradientColorStops[i]);
            stops += "]";
            return out + " type: " + text(gradientType) + " angle: " + coding::numberText(gradientAngle) + "\n" +
                   " focus: " + coding::numberText(gradientFocus) + " locations: " + stops;
        }
        case ContentType::URL: return out + " url: " + url.value_or("nil");
        case ContentType::SFSymbol: return out + " symbol: " + sfSymbol.value_or("nil");
    }
    return out;
}

std::optional<QImage> Fill::image() const {
    if (contentType != ContentType::URL || !url) return std::nullopt;
    const QUrl location(QString::fromStdString(*url));
    if (!location.isLocalFile()) return std::nullopt;
    // Only a regular file is read: a named pipe or a device would hold the reader until
    // something writes to it, or forever.
    std::error_code error;
    if (!std::filesystem::is_regular_file(QFile::encodeName(location.toLocalFile()).toStdString(), error))
        return std::nullopt;
    QImage loaded(location.toLocalFile());
    if (loaded.isNull()) return std::nullopt;
    return loaded;
}

Json Fill::toJSON() const {
    Json o = Json::object();
    o["contentType"] = text(contentType);
    if (colour) o["colour"] = colour->toJSON();
    if (colour2) o["colour2"] = colour2->toJSON();
    o["gradientType"] = text(gradientType);
    o["gradientAngle"] = coding::finite(gradientAngle, "gradientAngle");
    o["gradientFocus"] = coding::finite(gradientFocus, "gradientFocus");
    Json stops = Json::array();
    for (double s : gradientColorStops) stops.push_back(coding::finite(s, "gradientLocations"));
    o["gradientLocations"] = std::move(stops);
    if (url) o["url"] = *url;
    if (sfSymbol) o["sfSymbol"] = *sfSymbol;
    o["offset"] = coding::pointArray(offset, "offset");
    o["scale"] = coding::finite(scale, "scale");
    o["centerOverPerson"] = centerOverPerson;
    o["backgroundOffset"] = coding::pointArray(backgroundOffsetFromCenter, "backgroundOffset");
    return o;
}

Fill Fill::fromJSON(const Json& value) {
    coding::requireObject(value, "ColourURLGradientOrSymbol");
    Fill f;
    const std::string type = coding::readString(value, "contentType");
    bool known = false;
    for (std::size_t i = 0; i < contentTypeTexts().size(); ++i)
        if (contentTypeTexts()[i] == type) {
            f.contentType = static_cast<ContentType>(i);
            known = true;
        }
    if (!known) throw ModelDecodingError("contentType", "dataCorrupted: cannot initialize ContentType from invalid String value " + type);
    if (const Json* c = coding::member(value, "colour")) f.colour = coding::at("colour", [&] { return CodableColor::fromJSON(*c); });
    if (const Json* c = coding::member(value, "colour2"))
        f.colour2 = coding::at("colour2", [&] { return CodableColor::fromJSON(*c); });
    try {
        const std::string gradient = coding::readString(value, "gradientType");
        if (gradient == "Radial")
            f.gradientType = GradientType::Radial;
        else if (gradient != "Linear")
            throw ModelDecodingError("gradientType", "dataCorrupted: cannot initialize GradientType from invalid String value " + gradient);
    } catch (const ModelDecodingError& error) {
        QTR_LOG_WARNING(loggers::app(), "Could not decode gradientType: {}", error.what());
        f.gradientType = GradientType::Linear;
    }
    f.gradientAngle = coding::readFiniteNumber(value, "gradientAngle");
    f.gradientFocus = coding::readFiniteNumber(value, "gradientFocus");
    const Json& stops = coding::required(value, "gradientLocations");
    if (!stops.is_array()) throw ModelDecodingError("gradientLocations", "typeMismatch: expected an array of numbers");
    f.gradientColorStops.clear();
    for (const auto& s : stops) {
        if (!s.is_number() || !std::isfinite(s.get<double>()))
            throw ModelDecodingError("gradientLocations", "typeMismatch: expected an array of finite numbers");
        f.gradientColorStops.push_back(s.get<double>());
    }
    f.url = coding::member(value, "url") ? std::optional<std::string>(coding::readString(value, "url")) : std::nullopt;
    f.sfSymbol = coding::member(value, "sfSymbol") ? std::optional<std::string>(coding::readString(value, "sfSymbol"))
                                                   : std::nullopt;
    if (coding::member(value, "offset")) f.offset = coding::readPointArray(value, "offset");
    if (coding::member(value, "scale")) f.scale = coding::readFiniteNumber(value, "scale");
    if (coding::member(value, "backgroundOffset"))
        f.backgroundOffsetFromCenter = coding::readPointArray(value, "backgroundOffset");
    if (coding::member(value, "centerOverPerson")) f.centerOverPerson = coding::readInt64(value, "centerOverPerson");
    return f;
}

}  // namespace dovovo
