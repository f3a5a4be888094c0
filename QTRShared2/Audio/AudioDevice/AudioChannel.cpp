#include "QTRShared2/Audio/AudioDevice/AudioChannel.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"

#include <fmt/format.h>

#include <ctime>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceClassState.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceQueues.h"
#include "platform/clock/HostClock.h"

namespace qtr {

namespace {
std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<UndoRegistrar>& undoSlot() {
    static std::shared_ptr<UndoRegistrar> slot;
    return slot;
}
std::function<int64_t()>& clockSlot() {
    static std::function<int64_t()> clock;
    return clock;
}
int64_t now() {
    std::function<int64_t()> clock;
    {
        std::lock_guard lock(hooksMutex());
        clock = clockSlot();
    }
    if (clock) return clock();
    return monotonicNanoseconds();
}
}  // namespace

void AudioChannel::setUndoRegistrar(std::shared_ptr<UndoRegistrar> registrar) {
    std::lock_guard lock(hooksMutex());
    undoSlot() = std::move(registrar);
}

std::shared_ptr<UndoRegistrar> AudioChannel::undoManager() {
    std::lock_guard lock(hooksMutex());
    return undoSlot();
}

void testing::setAudioChannelClock(std::function<int64_t()> clock) {
    std::lock_guard lock(hooksMutex());
    clockSlot() = std::move(clock);
}

AudioChannel::AudioChannel(const AudioDevicePtr& device, int32_t index) : index_(index), device_(device) {}

std::vector<AudioChannelPtr> AudioChannel::channelsFor(const AudioDevicePtr& device, bool forRecord) {
    std::vector<AudioChannelPtr> channels;
    uint32_t n = device ? device->numberOfChannels(forRecord) : 0;
    for (uint32_t i = 0; i < n; ++i) channels.push_back(std::make_shared<AudioChannel>(device, int32_t(i)));
    return channels;
}

std::string AudioChannel::name() const { return fmt::format("Ch {}", coreAudioChannelIndex()); }

bool AudioChannel::muted() const {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (!ca) return false;
    try {
        if (ca->HasMuteControl(kAudioObjectPropertyScopeInput, coreAudioChannelIndex()))
            return ca->GetMuteControlValue(kAudioObjectPropertyScopeInput, coreAudioChannelIndex());
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to get mute state on device {}, error: {}", d->deviceName(), e.GetError());
    }
    return false;
}

void AudioChannel::setMuted(bool muted) {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (ca) {
        try {
            if (ca->HasMuteControl(kAudioObjectPropertyScopeInput, coreAudioChannelIndex())) {
                QTR_LOG_INFO(audiolog::standard(), "Set muted {}", muted ? 1 : 0);
                ca->SetMuteControlValue(kAudioObjectPropertyScopeInput, coreAudioChannelIndex(), muted);
            }
        } catch (const CAException& e) {
            QTR_LOG_ERROR(audiolog::standard(), "Unable to set mute state on device {}, error: {}", d->deviceName(),
                          e.GetError());
        }
    }
    levelChanged_.store(true);
}

void AudioChannel::setHardwareVolume(bool input, float value) {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (!ca) return;
    auto scope = input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    try {
        if (ca->VolumeControlIsSettable(scope, coreAudioChannelIndex()))
            ca->SetVolumeControlScalarValue(scope, coreAudioChannelIndex(), value);
    } catch (const CAException&) {
        if (input) {
            QTR_LOG_ERROR(audiolog::standard(), "Cannot set hardware volume for channel {} to {:2.2f}",
                          coreAudioChannelIndex(), value);
        } else {
            QTR_LOG_ERROR(audiolog::standard(), "Cannot set hardware output volume for channel {} to {:2.2f}",
                          coreAudioChannelIndex(), value);
        }
    }
}

void AudioChannel::setCachedVolume(bool input, float value) {
    auto& cached = input ? proxyVolume_ : proxyOutputVolume_;
    if (auto undo = undoManager()) {
        std::weak_ptr<AudioChannel> weak = weak_from_this();
        float previous = cached.load();
        undo->registerUndo([weak, input, previous] {
            if (auto c = weak.lock()) c->setCachedVolume(input, previous);
        });
    }
    cached.store(value);
    setHardwareVolume(input, value);
    levelChanged_.store(true);
}

void AudioChannel::setVolume(float value) { setCachedVolume(true, value); }

float AudioChannel::outputVolume() {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (ca) {
        try {
            if (ca->HasVolumeControl(kAudioObjectPropertyScopeOutput, coreAudioChannelIndex()))
                proxyOutputVolume_.store(ca->GetVolumeControlScalarValue(kAudioObjectPropertyScopeOutput, coreAudioChannelIndex()));
        } catch (const CAException&) {
        }
    }
    return proxyOutputVolume_.load();
}

void AudioChannel::setOutputVolume(float value) { setCachedVolume(false, value); }

bool AudioChannel::canMute() const {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (!ca) return false;
    try {
        return ca->HasMuteControl(kAudioObjectPropertyScopeInput, coreAudioChannelIndex()) &&
               ca->MuteControlIsSettable(kAudioObjectPropertyScopeInput, coreAudioChannelIndex());
    } catch (const CAException&) {
        return false;
    }
}

bool AudioChannel::hasRecordVolumeControl() const {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (!ca) return false;
    try {
        return ca->HasVolumeControl(kAudioObjectPropertyScopeInput, coreAudioChannelIndex());
    } catch (const CAException&) {
        return false;
    }
}

bool AudioChannel::canSetVolume(bool input) const {
    auto d = device();
    auto* ca = d ? d->coreAudioDevice() : nullptr;
    if (!ca) return false;
    auto scope = input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
    try {
        return ca->HasVolumeControl(scope, coreAudioChannelIndex()) && ca->VolumeControlIsSettable(scope, coreAudioChannelIndex());
    } catch (const CAException&) {
        QTR_LOG_INFO(audiolog::audio(), "Object {} doesn't have a settable volume, index {}", description(), index_);
        return false;
    }
}

ChannelLabelPtr AudioChannel::selectedLabel() const {
    auto d = device();
    if (d && d->mono()) return ChannelLabel::mono();
    std::lock_guard lock(labelMutex_);
    return selectedLabel_;
}

void AudioChannel::setSelectedLabel(const ChannelLabelPtr& label) {
    if (label == selectedLabel()) return;  // the same object: nothing changes
    {
        std::lock_guard lock(labelMutex_);
        selectedLabel_ = label;
    }
    auto self = shared_from_this();
    audiodevice::runOnMainQueue([self] { audiodevice::postNotification(kAudioChannelLabelChanged, self); });
}

void AudioChannel::setLevelNoNotify(float level, float dbValue) {
    level_.store(level);
    levelInDB_.store(dbValue);
    levelChanged_.store(true);
}

void AudioChannel::setPeakNoNotify(float peak, float dbValue) {
    peak_.store(peak);
    peakInDB_.store(dbValue);
    levelChanged_.store(true);
}

void AudioChannel::fireChannelNotification() {
    if (levelChanged_.exchange(false)) changes_.changedValueForKey("level");
}

bool AudioChannel::peakCanDropoff() const {
    auto last = lastPeakTime_.load();
    return last != 0 && now() - last > 1'000'000'000;
}

void AudioChannel::resetPeakTime() {
    auto t = now();
    lastPeakTime_.store(t == 0 ? 1 : t);
}

nlohmann::json AudioChannel::momentoDictionary() const {
    auto label = selectedLabel();
    return nlohmann::json{{"index", index_},
                          {"proxyVolume", proxyVolume()},
                          {"proxyOutputVolume", proxyOutputVolume()},
                          {"enabled", enabled()},
                          {"selectedLabel", label ? label->archive() : nlohmann::json()}};
}

void AudioChannel::setMomentoDictionary(const nlohmann::json& memento) {
    if (!memento.is_object()) return;
    if (auto it = memento.find("index"); it != memento.end() && it->is_number_integer()) setIndex(it->get<int32_t>());
    if (auto it = memento.find("proxyVolume"); it != memento.end() && it->is_number()) setVolume(it->get<float>());
    if (auto it = memento.find("proxyOutputVolume"); it != memento.end() && it->is_number())
        setOutputVolume(it->get<float>());
    if (auto it = memento.find("enabled"); it != memento.end() && it->is_boolean()) setEnabled(it->get<bool>());
    if (auto it = memento.find("selectedLabel"); it != memento.end()) {
        if (auto label = ChannelLabel::unarchive(*it)) setSelectedLabel(label);
    }
}

std::string AudioChannel::description() const {
    return fmt::format("<AudioChannel: self.index={}, self.enabled={}, self.level={:f}, self.peak={:f}>", index_,
                       enabled() ? 1 : 0, level(), peak());
}

}  // namespace qtr
