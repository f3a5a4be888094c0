#include "Dovovo6/Models/Preferences/Preferences.h"

#include <cmath>
#include <limits>

#include <QDir>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/desktop/XdgDirs.h"

namespace dovovo {

// ---- stored values ----

namespace {
bool exactDoubleToInt64(double d, std::int64_t& out) {
    if (!std::isfinite(d) || std::trunc(d) != d) return false;
    // [-2^63, 2^63): both bounds are exact doubles.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}
bool exactDoubleToUInt64(double d, std::uint64_t& out) {
    if (!std::isfinite(d) || std::trunc(d) != d) return false;
    if (d < 0 || d >= 18446744073709551616.0) return false;
    out = static_cast<std::uint64_t>(d);
    return true;
}
}  // namespace

std::optional<std::int64_t> storedInt(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        std::int64_t out = 0;
        if (exactDoubleToInt64(v.get<double>(), out)) return out;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> storedUInt(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1u : 0u;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(i);
    }
    if (v.is_number_float()) {
        std::uint64_t out = 0;
        if (exactDoubleToUInt64(v.get<double>(), out)) return out;
    }
    return std::nullopt;
}

std::optional<bool> storedBool(const nlohmann::json& v) {
    auto i = storedInt(v);
    if (!i || (*i != 0 && *i != 1)) return std::nullopt;
    return *i == 1;
}

std::optional<double> storedDouble(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number_float()) return v.get<double>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        auto d = static_cast<double>(u);
        if (d >= 18446744073709551616.0 || static_cast<std::uint64_t>(d) != u) return std::nullopt;
        return d;
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        auto d = static_cast<double>(i);
        if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != i) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::optional<std::string> storedText(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<QByteArray> storedData(const nlohmann::json& v) {
    if (!v.is_object() || v.size() != 1 || !v.contains("data") || !v["data"].is_string()) return std::nullopt;
    const auto text = v["data"].get<std::string>();
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

nlohmann::json dataToStored(const QByteArray& data) {
    return nlohmann::json{{"data", data.toBase64().toStdString()}};
}

// ---- colours ----

ColorComponents ColorComponents::of(const QColor& color) {
    const QColor rgb = color.isValid() ? color.toRgb() : previewFallback().color();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColor ColorComponents::color() const { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

QByteArray colorComponentsData(const ColorComponents& c) {
    nlohmann::ordered_json j;
    j["r"] = c.r;
    j["g"] = c.g;
    j["b"] = c.b;
    j["a"] = c.a;
    return QByteArray::fromStdString(j.dump());
}

std::optional<ColorComponents> colorComponentsFromData(const QByteArray& data) {
    auto j = nlohmann::json::parse(data.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    ColorComponents c;
    for (auto [name, field] : {std::pair{"r", &c.r}, {"g", &c.g}, {"b", &c.b}, {"a", &c.a}}) {
        auto it = j.find(name);
        if (it == j.end() || !it->is_number()) return std::nullopt;
        *field = it->get<double>();
        if (!std::isfinite(*field)) return std::nullopt;
    }
    return c;
}

QColor colorFromComponentsData(const QByteArray& data, const QColor& fallback) {
    auto c = colorComponentsFromData(data);
    return c ? c->color() : fallback;
}

// ---- other helpers ----

bool isShowInFileManagerID(const std::string& applicationID) {
    return QString::fromStdString(applicationID).compare(kShowInFileManagerID, Qt::CaseInsensitive) == 0;
}

std::string defaultRecordingFolderPath() {
    auto folder = qtr::platform::XdgDirs::userDir("VIDEOS") / "Dovovo6";
    return QDir::cleanPath(QString::fromStdString(std::filesystem::absolute(folder).string())).toStdString();
}

std::optional<OutputFrameRatePreference> outputFrameRatePreferenceFromRaw(std::int64_t raw) {
    if (raw == 0 || raw == 1) return static_cast<OutputFrameRatePreference>(raw);
    return std::nullopt;
}
std::optional<OutputScalingPreference> outputScalingPreferenceFromRaw(std::int64_t raw) {
    if (raw >= 0 && raw <= 2) return static_cast<OutputScalingPreference>(raw);
    return std::nullopt;
}
std::string description(OutputFrameRatePreference value) {
    return value == OutputFrameRatePreference::slider ? "As a Slider" : "Dropdown List of Common frame rates";
}
std::string description(OutputScalingPreference value) {
    switch (value) {
        case OutputScalingPreference::commonScalesInDropdown: return "Dropdown List of Common scales";
        case OutputScalingPreference::slider: return "Slider";
        case OutputScalingPreference::setOfCommonOutputSizes: return "Dropdown List of Common sizes";
    }
    return {};
}

std::optional<std::uint64_t> parseUnsignedDecimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

// ---- Preferences ----

Preferences& Preferences::shared() {
    static Preferences* instance = new Preferences(qtr::UserDefaults::standard());
    return *instance;
}

Preferences::Preferences(qtr::UserDefaults& userDefaults)
    : userDefaults_(userDefaults)
#define DOVOVO_PREFERENCE_INIT(kind, name, Name, storedKey, def) , name##_{Setting::name, storedKey, pref::kind(def)}
          DOVOVO_PREFERENCES(DOVOVO_PREFERENCE_INIT)
#undef DOVOVO_PREFERENCE_INIT
{
}

QUrl Preferences::recordingOutputFolderURL() const {
    return QUrl::fromLocalFile(QString::fromStdString(recordingOutputFolderPath()));
}

void Preferences::setRecordingOutputFolderURL(const std::optional<QUrl>& url) {
    setRecordingOutputFolderPath(url ? url->toLocalFile().toStdString() : std::string());
}

std::string Preferences::tracePortText() const { return std::to_string(tracePort()); }

void Preferences::setTracePortText(const std::string& text) { setTracePort(parseUnsignedDecimal(text).value_or(4317)); }

QColor Preferences::previewHighlightInterfaceColor() const {
    return colorFromComponentsData(previewHighlightColor(), ColorComponents::previewFallback().color());
}
void Preferences::setPreviewHighlightInterfaceColor(const QColor& color) {
    setPreviewHighlightColor(colorComponentsData(ColorComponents::of(color)));
}
QColor Preferences::recordingHighlightInterfaceColor() const {
    return colorFromComponentsData(recordingHighlightColor(), ColorComponents::recordingFallback().color());
}
void Preferences::setRecordingHighlightInterfaceColor(const QColor& color) {
    setRecordingHighlightColor(colorComponentsData(ColorComponents::of(color)));
}

namespace {
std::string shownValue(bool v) { return v ? "true" : "false"; }
std::string shownValue(std::int64_t v) { return std::to_string(v); }
std::string shownValue(std::uint64_t v) { return std::to_string(v); }
std::string shownValue(double v) { return nlohmann::json(v).dump(); }
std::string shownValue(const std::string& v) { return v; }
std::string shownValue(const QByteArray& v) { return v.toBase64().toStdString(); }
template <class T>
std::string shownValue(const std::optional<T>& v) {
    return v ? shownValue(*v) : std::string("none");
}
}  // namespace

std::vector<SettingListing> Preferences::listing() const {
    std::vector<SettingListing> lines;
#define DOVOVO_PREFERENCE_LIST(kind, name, Name, storedKey, def) \
    lines.push_back({name##_.key, kindName(static_cast<const pref::kind*>(nullptr)), shownValue(name())});
    DOVOVO_PREFERENCES(DOVOVO_PREFERENCE_LIST)
#undef DOVOVO_PREFERENCE_LIST
    return lines;
}

void saveLoggingOption(const std::string& loggerName, const nlohmann::json& option, qtr::UserDefaults& store) {
    std::string text;
    try {
        text = option.dump();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(qtr::Logging::loggerWithID("app"), "Failed to save logging option: {}, {}", loggerName, e.what());
        return;
    }
    store.set(loggerName, text);
}

}  // namespace dovovo
