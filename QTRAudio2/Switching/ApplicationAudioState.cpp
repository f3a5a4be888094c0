#include "QTRAudio2/Switching/ApplicationAudioState.h"

#include <functional>
#include <stdexcept>

namespace qtr {

void ApplicationAudioState::resetToDefaults() {
    setRecord(true);
    setMuted(false);
    setVolume(kDefaultVolume);
}

void ApplicationAudioState::setIsNotRunning() {
    setIsRunning(false);
    setPid(0);
}

void ApplicationAudioState::updateFromRunningApp(const AnApplication& app) {
    if (!isRunning_) setIsRunning(true);
    if (bundleID_ != app.bundleID) setBundleID(app.bundleID);
    if (appName_ != app.name) setAppName(app.name);
    if (pid_ != app.pid) setPid(app.pid);
    if (childPIDs_ != app.childPIDs) setChildPIDs(app.childPIDs);
}

std::shared_ptr<ApplicationAudioState> ApplicationAudioState::duplicateOfSelf() const {
    auto copy = std::make_shared<ApplicationAudioState>();
    copy->setMuted(muted_);
    copy->setVolume(volume_);
    copy->setAppName(appName_);
    copy->setRecord(record_);
    copy->setPid(pid_);
    copy->setBundleID(bundleID_);
    copy->setIsRunning(true);
    return copy;
}

std::vector<std::shared_ptr<ApplicationAudioState>> ApplicationAudioState::duplicateOfSelfPerChildPID() {
    std::vector<std::shared_ptr<ApplicationAudioState>> states;
    for (auto child : childPIDs_) {
        auto copy = duplicateOfSelf();
        copy->setPid(child);
        states.push_back(copy);
    }
    std::shared_ptr<ApplicationAudioState> self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        self = std::shared_ptr<ApplicationAudioState>(this, [](ApplicationAudioState*) {});  // caller owns it
    }
    states.push_back(self);
    return states;
}

nlohmann::ordered_json ApplicationAudioState::toJSON() const {
    nlohmann::ordered_json j;
    j["bundleID"] = bundleID_;
    j["appName"] = appName_;
    j["volume"] = volume_;
    j["muted"] = muted_;
    j["record"] = record_;
    return j;
}

namespace {
const nlohmann::json& required(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) throw std::invalid_argument(std::string("application audio state: missing \"") + key + "\"");
    return *it;
}
[[noreturn]] void mistyped(const char* key, const char* type) {
    throw std::invalid_argument(std::string("application audio state: \"") + key + "\" is not " + type);
}
}  // namespace

std::shared_ptr<ApplicationAudioState> ApplicationAudioState::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("application audio state: not an object");
    auto state = std::make_shared<ApplicationAudioState>();
    const auto& bundle = required(json, "bundleID");
    if (!bundle.is_string()) mistyped("bundleID", "a string");
    const auto& name = required(json, "appName");
    if (!name.is_string()) mistyped("appName", "a string");
    const auto& volume = required(json, "volume");
    if (!volume.is_number()) mistyped("volume", "a number");
    const auto& muted = required(json, "muted");
    if (!muted.is_boolean()) mistyped("muted", "a boolean");
    const auto& record = required(json, "record");
    if (!record.is_boolean()) mistyped("record", "a boolean");
    state->bundleID_ = bundle.get<std::string>();
    state->appName_ = name.get<std::string>();
    state->volume_ = volume.get<double>();
    state->muted_ = muted.get<bool>();
    state->record_ = record.get<bool>();
    return state;
}

bool operator==(const ApplicationAudioState& a, const ApplicationAudioState& b) {
    if (&a == &b) return true;
    return a.bundleID_ == b.bundleID_ && a.appName_ == b.appName_ && a.volume_ == b.volume_ && a.muted_ == b.muted_ &&
           a.record_ == b.record_ && a.isRunning_ == b.isRunning_ && a.pid_ == b.pid_;
}

std::size_t ApplicationAudioState::hash() const {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(bundleID_));
    mix(std::hash<std::string>{}(appName_));
    mix(std::hash<double>{}(volume_ == 0 ? 0.0 : volume_));  // -0 hashes like 0
    mix(std::hash<bool>{}(muted_));
    mix(std::hash<bool>{}(record_));
    mix(std::hash<bool>{}(isRunning_));
    mix(std::hash<std::int32_t>{}(pid_));
    return h;
}

}  // namespace qtr
