// The audio settings the user gives one application whose sound can be captured (volume,
// muted, recorded), with the runtime facts that tie them to live processes. The settings
// persist as a JSON object of five keys; every change of an observable field is announced
// (with the field's name) before it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

// One running application as the running-applications list sees it.
struct QTR_AUDIO2_EXPORT AnApplication {
    std::string bundleID;
    std::string name;
    std::int32_t pid = 0;
    std::vector<std::int32_t> childPIDs;
};

class QTR_AUDIO2_EXPORT ApplicationAudioState : public std::enable_shared_from_this<ApplicationAudioState> {
public:
    static constexpr double kDefaultVolume = 50.0;

    ApplicationAudioState() { resetToDefaults(); }
    // All five keys are required; a missing key or a value of the wrong type throws
    // std::invalid_argument naming it.
    static std::shared_ptr<ApplicationAudioState> fromJSON(const nlohmann::json& json);
    // The five keys in the order "bundleID", "appName", "volume", "muted", "record".
    nlohmann::ordered_json toJSON() const;

    const std::string& bundleID() const { return bundleID_; }
    const std::string& id() const { return bundleID_; }
    const std::string& appName() const { return appName_; }
    double volume() const { return volume_; }
    bool muted() const { return muted_; }
    bool record() const { return record_; }
    bool isRunning() const { return isRunning_; }
    std::int32_t pid() const { return pid_; }
    const std::vector<std::int32_t>& childPIDs() const { return childPIDs_; }
    bool isSafari() const { return bundleID_ == "com.apple.Safari"; }

    void setBundleID(std::string v) { bundleID_ = std::move(v); }
    void setAppName(std::string v) { change("appName", appName_, std::move(v)); }
    void setVolume(double v) { change("volume", volume_, v); }
    void setMuted(bool v) { change("muted", muted_, v); }
    void setRecord(bool v) { change("record", record_, v); }
    void setIsRunning(bool v) { change("isRunning", isRunning_, v); }
    void setPid(std::int32_t v) { change("pid", pid_, v); }
    void setChildPIDs(std::vector<std::int32_t> v) { childPIDs_ = std::move(v); }

    // Announced before each change of an observable field: the field's name.
    rx::PassthroughSubject<std::string> willChange;

    void resetToDefaults();
    void resetVolumeToDefault() { setVolume(kDefaultVolume); }
    void setIsNotRunning();
    // Takes the application's identity, name, process and children, writing only what differs.
    void updateFromRunningApp(const AnApplication& app);
    // A running copy (no children).
    std::shared_ptr<ApplicationAudioState> duplicateOfSelf() const;
    // One running copy per child process (its pid), then this state itself.
    std::vector<std::shared_ptr<ApplicationAudioState>> duplicateOfSelfPerChildPID();

    // Same object, or the same identity, name, settings, running state and pid (children
    // take no part); the hash follows the same fields.
    friend QTR_AUDIO2_EXPORT bool operator==(const ApplicationAudioState& a, const ApplicationAudioState& b);
    std::size_t hash() const;

private:
    template <class T, class U>
    void change(const char* field, T& slot, U&& value) {
        willChange.send(field);
        slot = std::forward<U>(value);
    }

    std::string bundleID_;
    std::string appName_;
    double volume_ = kDefaultVolume;
    bool muted_ = false;
    bool record_ = true;
    bool isRunning_ = false;
    std::int32_t pid_ = 0;
    std::vector<std::int32_t> childPIDs_;
};

}  // namespace qtr
