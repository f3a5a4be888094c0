#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"

#include <algorithm>

namespace dovovo {

namespace {
qtr::AudioLevel minimumLevel() { return qtr::AudioLevel(-std::numeric_limits<float>::infinity(), true); }
}  // namespace

Audio2ConductorAudioLevels& Audio2ConductorAudioLevels::shared() {
    // Never destroyed: meters and audio threads may reach it until the process ends.
    static auto* table = new Audio2ConductorAudioLevels(true);
    return *table;
}

Audio2ConductorAudioLevels::Audio2ConductorAudioLevels(bool runTimer) {
    overall_ = minimumLevel();
    scKitGlobal_ = minimumLevel();
    if (runTimer) timer_ = std::make_unique<qtr::QTRTimer2>([this] { poll(); }, 0.1f);
}

Audio2ConductorAudioLevels::~Audio2ConductorAudioLevels() {
    // The writes queued so far may start or stop the timer: they run before it goes.
    flush();
    timer_.reset();
    flush();
}

void Audio2ConductorAudioLevels::setDelegate(std::weak_ptr<Audio2ConductorAudioLevelsCallback> delegate) {
    lock_.asyncWrite([this, delegate] {
        delegate_ = delegate;
        if (timer_ && !timer_->isRunning()) timer_->start();
    });
}

void Audio2ConductorAudioLevels::clearDelegate() {
    lock_.asyncWrite([this] {
        delegate_.reset();
        // Nothing to measure: the poll would only find no delegate.
        if (timer_) timer_->stop();
    });
}

bool Audio2ConductorAudioLevels::polling() {
    return lock_.read([this] { return timer_ && timer_->isRunning(); });
}

void Audio2ConductorAudioLevels::setOverallAudioLevel(qtr::AudioLevel level) {
    lock_.asyncWrite([this, level] { overall_ = level; });
}

void Audio2ConductorAudioLevels::setSCKitGlobal(qtr::AudioLevel level) {
    lock_.asyncWrite([this, level] {
        std::lock_guard guard(scKitMutex_);
        scKitGlobal_ = level;
    });
}

void Audio2ConductorAudioLevels::setLevel(const std::string& key, qtr::AudioLevel level) {
    lock_.asyncWrite([this, key, level] { deviceLevels_[key] = level; });
}

void Audio2ConductorAudioLevels::removeAllDeviceLevels() {
    lock_.asyncWrite([this] {
        deviceLevels_.clear();
        polledNow_.clear();
        polledBefore_.clear();
    });
}

qtr::AudioLevel Audio2ConductorAudioLevels::overallAudioLevel() {
    return lock_.read([this] { return overall_; });
}

qtr::AudioLevel Audio2ConductorAudioLevels::scKitGlobal() const {
    std::lock_guard guard(scKitMutex_);
    return scKitGlobal_;
}

qtr::AudioLevel Audio2ConductorAudioLevels::level(const std::string& key) {
    return lock_.read([&] {
        auto it = deviceLevels_.find(key);
        return it == deviceLevels_.end() ? minimumLevel() : it->second;
    });
}

qtr::AudioLevel Audio2ConductorAudioLevels::maxLevel(const std::vector<std::string>& keys) {
    qtr::AudioLevel result = minimumLevel();
    if (keys.empty()) return result;
    lock_.read([&] {
        for (const auto& [key, value] : deviceLevels_) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            if (polledBefore_.count(key) && !polledNow_.count(key)) continue;  // gone
            if (result.level < value.level) result = value;
        }
        return 0;
    });
    return result;
}

std::map<std::string, qtr::AudioLevel> Audio2ConductorAudioLevels::deviceLevels() {
    return lock_.read([this] { return deviceLevels_; });
}

bool Audio2ConductorAudioLevels::hasDelegate() {
    return lock_.read([this] { return delegate_.lock() != nullptr; });
}

void Audio2ConductorAudioLevels::poll() {
    auto delegate = lock_.read([this] { return delegate_.lock(); });
    if (!delegate) return;
    std::set<std::string> measured;
    for (const auto& device : delegate->allDevicesInvolvedInAudio()) {
        if (!device) continue;
        const auto db = static_cast<float>(device->newFastMaxPowerInDBAcrossAllChannels());
        const float value = qtr::AudioPower::Power::decibelsToLinear0To1(db);
        const auto uid = device->deviceUID();
        if (uid.empty()) continue;
        setLevel(uid, qtr::AudioLevel(value, false));
        measured.insert(uid);
    }
    lock_.asyncWrite([this, measured = std::move(measured)] {
        polledBefore_.insert(polledNow_.begin(), polledNow_.end());
        polledNow_ = measured;
    });
    audioLevelPublisher_.send(this);
}

void Audio2ConductorAudioLevels::flush() {
    lock_.syncWrite([] {});
}

}  // namespace dovovo
