// The record behind each setting of Preferences (its identifier, key and default) and the
// read and write rules every setting follows:
//   - numbers convert only when the setting's type holds the stored value exactly; a
//     Boolean setting reads only 0 and 1 (stored Booleans count as those numbers);
//   - text reads only as text, data only as data: data is stored as {"data": "<Base64>"},
//     so no text ever reads as data;
//   - anything else (nothing stored, another kind, a number out of range) reads as the
//     default, also for the optional settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QByteArray>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/PreferenceList.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace pref {
using Bool = bool;
using Int = std::int64_t;
using UInt = std::uint64_t;
using Double = double;
using Text = std::string;
using Data = QByteArray;
using OptText = std::optional<std::string>;
using OptData = std::optional<QByteArray>;
}  // namespace pref

// One identifier per setting.
enum class Setting {
#define DOVOVO_PREFERENCE_ENUM(kind, name, Name, storedKey, def) name,
    DOVOVO_PREFERENCES(DOVOVO_PREFERENCE_ENUM)
#undef DOVOVO_PREFERENCE_ENUM
};

template <class T>
struct UserDefault {
    Setting setting;
    std::string key;
    T defaultValue;
};

// Kind names as the listing shows them.
inline const char* kindName(const pref::Bool*) { return "bool"; }
inline const char* kindName(const pref::Int*) { return "int"; }
inline const char* kindName(const pref::UInt*) { return "uint"; }
inline const char* kindName(const pref::Double*) { return "double"; }
inline const char* kindName(const pref::Text*) { return "text"; }
inline const char* kindName(const pref::Data*) { return "data"; }
inline const char* kindName(const pref::OptText*) { return "optional-text"; }
inline const char* kindName(const pref::OptData*) { return "optional-data"; }

// ---- conversions of stored JSON values; nothing when the kind does not hold it ----
DOVOVO6_EXPORT std::optional<bool> storedBool(const nlohmann::json& v);
DOVOVO6_EXPORT std::optional<std::int64_t> storedInt(const nlohmann::json& v);
DOVOVO6_EXPORT std::optional<std::uint64_t> storedUInt(const nlohmann::json& v);
DOVOVO6_EXPORT std::optional<double> storedDouble(const nlohmann::json& v);
DOVOVO6_EXPORT std::optional<std::string> storedText(const nlohmann::json& v);
DOVOVO6_EXPORT std::optional<QByteArray> storedData(const nlohmann::json& v);
DOVOVO6_EXPORT nlohmann::json dataToStored(const QByteArray& data);

inline std::optional<bool> fromStored(const nlohmann::json& v, const pref::Bool*) { return storedBool(v); }
inline std::optional<std::int64_t> fromStored(const nlohmann::json& v, const pref::Int*) { return storedInt(v); }
inline std::optional<std::uint64_t> fromStored(const nlohmann::json& v, const pref::UInt*) { return storedUInt(v); }
inline std::optional<double> fromStored(const nlohmann::json& v, const pref::Double*) { return storedDouble(v); }
inline std::optional<std::string> fromStored(const nlohmann::json& v, const pref::Text*) { return storedText(v); }
inline std::optional<QByteArray> fromStored(const nlohmann::json& v, const pref::Data*) { return storedData(v); }
inline std::optional<pref::OptText> fromStored(const nlohmann::json& v, const pref::OptText*) {
    if (auto t = storedText(v)) return pref::OptText(*t);
    return std::nullopt;
}
inline std::optional<pref::OptData> fromStored(const nlohmann::json& v, const pref::OptData*) {
    if (auto d = storedData(v)) return pref::OptData(*d);
    return std::nullopt;
}

inline nlohmann::json toStored(const pref::Bool& v) { return v; }
inline nlohmann::json toStored(const pref::Int& v) { return v; }
inline nlohmann::json toStored(const pref::UInt& v) { return v; }
inline nlohmann::json toStored(const pref::Double& v) { return v; }
inline nlohmann::json toStored(const pref::Text& v) { return v; }
inline nlohmann::json toStored(const pref::Data& v) { return dataToStored(v); }

template <class T>
T readUserDefault(const qtr::UserDefaults& store, const UserDefault<T>& record) {
    auto stored = store.object(record.key);
    if (!stored) return record.defaultValue;
    if (auto v = fromStored(*stored, static_cast<const T*>(nullptr))) return *v;
    return record.defaultValue;
}

// Writes even an unchanged value. An absent optional removes the key.
template <class T>
void writeUserDefault(qtr::UserDefaults& store, const UserDefault<T>& record, const T& value) {
    store.set(record.key, toStored(value));
}
template <class T>
void writeUserDefault(qtr::UserDefaults& store, const UserDefault<std::optional<T>>& record,
                      const std::optional<T>& value) {
    if (value)
        store.set(record.key, toStored(*value));
    else
        store.remove(record.key);
}

}  // namespace dovovo
