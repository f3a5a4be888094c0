// Typed user preferences over a registered-defaults layer, persisted as one JSON object
// in $XDG_CONFIG_HOME/Dovovo6/defaults.json ("defaults-testing.json" when QTR_TESTING is
// set). Writes are coalesced on a private queue and replace the file atomically (temp
// file + rename, whole or not at all); synchronize() flushes. A corrupt file (also one that is no regular file,
// too large, or nested too deep; see DataFiles.h) is reported once, moved aside (never
// overwritten) and the defaults are used. The file holds one member a line, each value
// compact.
//
//   auto& d = qtr::UserDefaults::standard();
//   d.registerDefaults({{"kShowCursor", true}});
//   bool show = d.boolForKey("kShowCursor");
//   d.set("kShowCursor", false);
//   auto sub = d.publisher("kShowCursor").sink([](const nlohmann::json& v) { ... });
//
// Tests construct their own instance on a temporary file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

class QTR_SHARED2_EXPORT UserDefaults {
public:
    static UserDefaults& standard();
    // Where standard() keeps its file.
    static std::filesystem::path standardFilePath();

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();  // flushes
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Merges `defaults` (a JSON object) into the registered layer; never persisted.
    void registerDefaults(const nlohmann::json& defaults);

    // The stored value, else the registered default, else nothing.
    std::optional<nlohmann::json> object(const std::string& key) const;
    // Typed read: nothing when missing or of another type.
    template <class T>
    std::optional<T> get(const std::string& key) const {
        auto v = object(key);
        if (!v) return std::nullopt;
        try {
            return v->get<T>();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
    template <class T>
    T value(const std::string& key, T fallback) const {
        auto v = get<T>(key);
        return v ? std::move(*v) : std::move(fallback);
    }
    bool boolForKey(const std::string& key) const { return value<bool>(key, false); }
    std::int64_t integerForKey(const std::string& key) const { return value<std::int64_t>(key, 0); }
    double doubleForKey(const std::string& key) const { return value<double>(key, 0.0); }
    std::string stringForKey(const std::string& key) const { return value<std::string>(key, {}); }

    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);
    // Writes pending changes now, and the settings in use when the file no longer holds
    // readable settings (another program spoiled or removed it; a spoiled one is kept aside
    // first); false when the file could not be written.
    bool synchronize();

    // Emits the key's new effective value (null when it has none) after every set or
    // remove of that key, on the thread that changed it.
    rx::Publisher<nlohmann::json> publisher(const std::string& key);

    // Told (on the saving queue) when a save cannot be written, with the file and why; once
    // until a save succeeds again. The changes are kept and written at the next save.
    using SaveFailureHandler = std::function<void(const std::string& message)>;
    void setSaveFailureHandler(SaveFailureHandler handler);

    const std::filesystem::path& filePath() const { return file_; }
    // True when the file could not be read and was moved aside.
    bool recoveredFromCorruptFile() const { return recovered_; }

private:
    void load();
    void scheduleSave();
    // Writes when something changed or, with `evenIfUnchanged`, when the file lost the settings.
    bool save(bool evenIfUnchanged);
    void announce(const std::string& key);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
    bool dirty_ = false;
    bool savePending_ = false;
    bool writable_ = true;
    bool recovered_ = false;
    bool failureReported_ = false;
    SaveFailureHandler saveFailure_;
    std::map<std::string, std::shared_ptr<rx::PassthroughSubject<nlohmann::json>>> subjects_;
    SerialQueue queue_;
};

}  // namespace qtr
