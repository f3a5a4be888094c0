// The application's one settings object. Every setting is a typed property over one key of
// the user defaults with a built-in default (see PreferenceList.h); every write stores the
// value and then announces the setting on preferencesChanged(), synchronously on the
// writing thread. Reading follows UserDefault's rule: a stored value of another kind
// reads as the default.
//
//   auto& prefs = dovovo::Preferences::shared();
//   if (prefs.showSelfInRecording()) ...
//   prefs.setHighlightingUpdateInterval(0.25);
//   auto sub = prefs.publisher(prefs.record(Setting::emitTracing)) ...   // typed, deduplicated
//
// Threads: no lock of its own; the store is safe from any thread, so settings are read
// and written from the main thread, capture queues, render and audio threads alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QUrl>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/PreferenceList.h"
#include "Dovovo6/Models/Preferences/UserDefault.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

// The stored "open with" choice that means "show the file in the file manager"; matched
// without regard to case.
inline constexpr const char* kShowInFileManagerID = "com.apple.finder";
DOVOVO6_EXPORT bool isShowInFileManagerID(const std::string& applicationID);

// The audio buffer pool's default number of buffers.
inline constexpr int kDefaultAudioBufferPoolSize = 150;

// A colour as stored: device RGB components and alpha, 0 to 1, as the JSON object
// {"r":…,"g":…,"b":…,"a":…} in UTF-8.
struct DOVOVO6_EXPORT ColorComponents {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const ColorComponents&, const ColorComponents&) = default;
    static ColorComponents previewFallback() { return {0, 1, 0, 0.7}; }    // green
    static ColorComponents recordingFallback() { return {1, 0.5, 0, 0.7}; }  // orange
    static ColorComponents of(const QColor& color);
    QColor color() const;
};
DOVOVO6_EXPORT QByteArray colorComponentsData(const ColorComponents& components);
// Nothing when the bytes are not exactly such a record of finite numbers.
std::optional<ColorComponents> colorComponentsFromData(const QByteArray& data);
QColor colorFromComponentsData(const QByteArray& data, const QColor& fallback);

// "$XDG_VIDEOS/Dovovo6": absolute, without a trailing slash.
DOVOVO6_EXPORT std::string defaultRecordingFolderPath();

// How simple mode offers the output frame rate and scale; raw values are stored.
enum class OutputFrameRatePreference { commonFrameRatesInDropDown = 0, slider = 1 };
enum class OutputScalingPreference { commonScalesInDropdown = 0, slider = 1, setOfCommonOutputSizes = 2 };
std::optional<OutputFrameRatePreference> outputFrameRatePreferenceFromRaw(std::int64_t raw);
std::optional<OutputScalingPreference> outputScalingPreferenceFromRaw(std::int64_t raw);
DOVOVO6_EXPORT std::string description(OutputFrameRatePreference value);
DOVOVO6_EXPORT std::string description(OutputScalingPreference value);

// One line of a listing of every setting.
struct DOVOVO6_EXPORT SettingListing {
    std::string key;
    std::string kind;   // bool, int, uint, double, text, data, optional-text, optional-data
    std::string value;  // data as Base64; an absent optional as "none"
};

class DOVOVO6_EXPORT Preferences {
public:
    // The process's instance over the standard user defaults; made on first use.
    static Preferences& shared();
    explicit Preferences(qtr::UserDefaults& userDefaults);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    qtr::UserDefaults& userDefaults() const { return userDefaults_; }
    // The identifier of each written setting, on the writing thread.
    qtr::rx::Publisher<Setting> preferencesChanged() const { return changed_.publisher(); }

#define DOVOVO_PREFERENCE_ACCESSORS(kind, name, Name, storedKey, def)                                 \
    pref::kind name() const { return value(name##_); }                                           \
    void set##Name(pref::kind newValue) { setValue(name##_, std::move(newValue)); }              \
    const UserDefault<pref::kind>& name##Record() const { return name##_; }
    DOVOVO_PREFERENCES(DOVOVO_PREFERENCE_ACCESSORS)
#undef DOVOVO_PREFERENCE_ACCESSORS

    // Generic access through a setting's record.
    template <class T>
    T value(const UserDefault<T>& record) const {
        return readUserDefault(userDefaults_, record);
    }
    template <class T>
    void setValue(const UserDefault<T>& record, T newValue) {
        writeUserDefault(userDefaults_, record, newValue);
        changed_.send(record.setting);
    }
    // Reads once, writes and announces once.
    template <class T, class F>
    void modify(const UserDefault<T>& record, F&& change) {
        T v = value(record);
        change(v);
        setValue(record, std::move(v));
    }
    // The setting's value after each write of it, repeats dropped (the current value is not
    // sent on subscription).
    template <class T>
    qtr::rx::Publisher<T> publisher(const UserDefault<T>& record) const {
        const Preferences* self = this;
        const UserDefault<T> copy = record;
        return preferencesChanged()
            .filter([s = record.setting](const Setting& changed) { return changed == s; })
            .map([self, copy](const Setting&) { return self->value(copy); })
            .removeDuplicates();
    }

    // ---- computed settings ----
    // A file URL of the folder path (also for the empty text); none stores the empty text.
    QUrl recordingOutputFolderURL() const;
    void setRecordingOutputFolderURL(const std::optional<QUrl>& url);
    std::string tracePortText() const;
    // Optional sign and decimal digits; "-0…0" is 0; anything else stores 4317.
    void setTracePortText(const std::string& text);
    bool tracingActionsEnabled() const { return emitTracing() && emitTracingActions(); }
    QColor previewHighlightInterfaceColor() const;
    void setPreviewHighlightInterfaceColor(const QColor& color);
    QColor recordingHighlightInterfaceColor() const;
    void setRecordingHighlightInterfaceColor(const QColor& color);

    // Every setting in declaration order, with its current value.
    std::vector<SettingListing> listing() const;

private:
    qtr::UserDefaults& userDefaults_;
    mutable qtr::rx::PassthroughSubject<Setting> changed_;
#define DOVOVO_PREFERENCE_RECORD(kind, name, Name, storedKey, def) UserDefault<pref::kind> name##_;
    DOVOVO_PREFERENCES(DOVOVO_PREFERENCE_RECORD)
#undef DOVOVO_PREFERENCE_RECORD
};

// The parse behind setTracePortText: nothing when the text is not a number of the range.
std::optional<std::uint64_t> parseUnsignedDecimal(const std::string& text);

// Saves one logger's options as JSON text under the logger's name in the standard store
// (not through Preferences). Logs and stores nothing when the options cannot be encoded.
DOVOVO6_EXPORT void saveLoggingOption(const std::string& loggerName, const nlohmann::json& option,
                       qtr::UserDefaults& store = qtr::UserDefaults::standard());

}  // namespace dovovo
