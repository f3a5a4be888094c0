// Channel lists, aggregates, mementos and channel layouts of a device.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceClassState.h"

namespace qtr {

namespace {
const std::string kRecordingChannelCount = "recordingChannelCount";
const std::string kPlaybackChannelCount = "playbackChannelCount";
}  // namespace

// Rebuilds the side's list when its length no longer matches the device's channel count,
// and answers the list installed now (the rebuilt one, not the one it replaces).
std::vector<AudioChannelPtr> AudioDevice::channelsRebuiltIfNeeded(bool record, uint32_t& count) {
    auto& mutex = record ? recordChannelsLock_ : playbackChannelsLock_;
    auto& list = record ? recordChannels_ : playbackChannels_;
    count = numberOfChannels(record);
    {
        std::shared_lock read(mutex);
        if (list && list->size() == count) return *list;
    }
    auto fresh = AudioChannel::channelsFor(shared_from_this(), record);
    std::unique_lock write(mutex);
    if (!list || list->size() != count) list = fresh;
    return *list;
}

uint32_t AudioDevice::_checkAndRecreateRecordChannels() {
    uint32_t n = 0;
    channelsRebuiltIfNeeded(true, n);
    return n;
}

uint32_t AudioDevice::_checkAndRecreatePlaybackChannels() {
    if (isMarkedAsDead()) return 0;
    uint32_t n = 0;
    channelsRebuiltIfNeeded(false, n);
    return n;
}

std::vector<AudioChannelPtr> AudioDevice::recordChannels() {
    uint32_t n = 0;
    return channelsRebuiltIfNeeded(true, n);
}

std::vector<AudioChannelPtr> AudioDevice::playbackChannels() {
    std::lock_guard lock(lock_);
    if (isMarkedAsDead()) {
        std::shared_lock read(playbackChannelsLock_);
        return playbackChannels_.value_or(std::vector<AudioChannelPtr>{});
    }
    uint32_t n = 0;
    return channelsRebuiltIfNeeded(false, n);
}

uint32_t AudioDevice::recordingChannelCount() {
    if (haveCachedPropertyValueFor(kRecordingChannelCount)) return cachedUInt32PropertyValueFor(kRecordingChannelCount);
    std::lock_guard lock(lock_);
    uint32_t n = _checkAndRecreateRecordChannels();
    setCacheProperty(kRecordingChannelCount, n);
    return n;
}

uint32_t AudioDevice::playbackChannelCount() {
    if (haveCachedPropertyValueFor(kPlaybackChannelCount)) return cachedUInt32PropertyValueFor(kPlaybackChannelCount);
    std::lock_guard lock(lock_);
    uint32_t n = _checkAndRecreatePlaybackChannels();
    setCacheProperty(kPlaybackChannelCount, n);
    return n;
}

void AudioDevice::setRecordChannels(std::vector<AudioChannelPtr> channels) {
    std::unique_lock write(recordChannelsLock_);
    recordChannels_ = std::move(channels);
}

void AudioDevice::setPlaybackChannels(std::vector<AudioChannelPtr> channels) {
    std::unique_lock write(playbackChannelsLock_);
    playbackChannels_ = std::move(channels);
}

AudioChannelPtr AudioDevice::channelForIndex(uint32_t index) {
    if (index >= recordingChannelCount()) return nullptr;
    auto channels = recordChannels();
    return index < channels.size() ? channels[index] : nullptr;
}

float AudioDevice::averageChannelVolume(bool record) {
    std::lock_guard lock(lock_);
    auto channels = record ? recordChannels() : playbackChannels();
    if (channels.empty()) return 0;
    double sum = 0;
    for (auto& c : channels) sum += record ? c->volume() : c->outputVolume();
    return float(sum / double(channels.size()));
}

double AudioDevice::averageInputVolumeAcrossAllChannels() {
    auto channels = recordChannels();
    if (channels.empty()) return 0;
    double sum = 0;
    for (auto& c : channels) sum += c->level();
    return sum / double(channels.size());
}

double AudioDevice::maxInputVolumeAcrossAllChannels() {
    double best = 0;
    for (auto& c : recordChannels()) {
        double v = c->level();
        if (!std::isnan(v) && v > best) best = v;
    }
    return best;
}

double AudioDevice::maxPowerInDBAcrossAllChannels() {
    double best = -100.0;
    for (auto& c : recordChannels()) {
        double v = c->levelInDB();
        if (!std::isnan(v) && v > best) best = v;
    }
    return best;
}

void AudioDevice::setMaxPowerInDBAcrossAllChannels(double value) {
    for (auto& c : recordChannels()) c->setLevelInDB(float(value));
}

double AudioDevice::averageOutputVolumeAcrossAllChannels() {
    auto channels = playbackChannels();
    if (channels.empty()) return 0;
    double sum = 0;
    for (auto& c : channels) sum += c->outputVolume();
    return sum / double(channels.size());
}

double AudioDevice::maxOutputVolumeAcrossAllChannels() {
    double best = 0;
    for (auto& c : playbackChannels()) best = std::max(best, double(c->outputVolume()));
    return best;
}

nlohmann::json AudioDevice::momentoDictionary() {
    std::lock_guard lock(lock_);
    nlohmann::json memento = nlohmann::json::object();
    for (auto& c : recordChannels()) memento[fmt::format("rec-{}", c->index())] = c->momentoDictionary();
    for (auto& c : playbackChannels()) memento[fmt::format("play-{}", c->index())] = c->momentoDictionary();
    return memento;
}

void AudioDevice::setMomentoDictionary(const nlohmann::json& memento) {
    if (!memento.is_object()) return;
    std::lock_guard lock(lock_);
    for (auto& c : recordChannels()) {
        if (auto it = memento.find(fmt::format("rec-{}", c->index())); it != memento.end()) c->setMomentoDictionary(*it);
    }
    for (auto& c : playbackChannels()) {
        if (auto it = memento.find(fmt::format("play-{}", c->index())); it != memento.end()) c->setMomentoDictionary(*it);
    }
}

// ---- layouts ----

uint32_t AudioDevice::createDefaultChannelLayout(AudioChannelLayout** layout, bool useExistingChannelLabels,
                                                 bool recordingSide) {
    if (!layout) throw QTRException("NoLayout", "Cannot return a new audio channel layout, no pointer specified");
    std::lock_guard lock(lock_);
    auto channels = recordingSide ? recordChannels() : playbackChannels();
    uint32_t size = sizeOfAudioChannelLayout(uint32_t(channels.size()));
    auto* record = static_cast<AudioChannelLayout*>(std::calloc(1, size));
    if (!record) throw QTRException("NoLayout", "Cannot allocate an audio channel layout");
    record->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    for (size_t i = 0; i < channels.size(); ++i) {
        AudioChannelLabel label = kAudioChannelLabel_Discrete_0 + uint32_t(i);
        if (useExistingChannelLabels) {
            auto selected = channels[i]->selectedLabel();
            label = selected ? selected->label() : kAudioChannelLabel_Unknown;
        }
        record->mChannelDescriptions[i].mChannelLabel = label;
    }
    record->mNumberChannelDescriptions = uint32_t(channels.size());
    *layout = record;
    return size;
}

uint32_t AudioDevice::currentRecordingChannelLayout(AudioChannelLayout** layout, bool recordingSide) {
    return createDefaultChannelLayout(layout, true, recordingSide);
}

uint32_t AudioDevice::monoChannelLayout(AudioChannelLayout** layout, bool recordingSide) {
    if (!layout) return 0;
    uint32_t size = createDefaultChannelLayout(layout, false, recordingSide);
    for (uint32_t i = 0; i < (*layout)->mNumberChannelDescriptions; ++i)
        (*layout)->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Mono;
    return size;
}

uint32_t AudioDevice::discreteChannelLayout(AudioChannelLayout** layout, bool recordingSide) {
    if (!layout) return 0;
    uint32_t size = createDefaultChannelLayout(layout, false, recordingSide);
    for (uint32_t i = 0; i < (*layout)->mNumberChannelDescriptions; ++i)
        (*layout)->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Discrete_0 + i;
    return size;
}

uint32_t AudioDevice::preferredChannelLayout(AudioChannelLayout** layout, bool recordingSide) {
    if (!layout) throw QTRException("NoLayout", "Cannot return a new audio channel layout, no pointer specified");
    if (!coreAudioDevice_) return createDefaultChannelLayout(layout, false, recordingSide);
    uint32_t size = 0;
    AudioChannelLayout* preferred = nullptr;
    try {
        preferred = coreAudioDevice_->CopyPreferredChannelLayout(recordingSide, size);
    } catch (const CAException& e) {
        if (e.GetError() == kAudioHardwareUnknownPropertyError) return createDefaultChannelLayout(layout, false, recordingSide);
        throw QTRException("Device", fmt::format("Unable to get the preferred device channel layout, {}", e.GetError()));
    }
    if (preferred->mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelDescriptions) {
        *layout = preferred;
        return size;
    }
    // The requested side's own channel count decides whether the layout fits.
    uint32_t count = recordingSide ? recordingChannelCount() : playbackChannelCount();
    if (preferred->mNumberChannelDescriptions == count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (preferred->mChannelDescriptions[i].mChannelLabel != kAudioChannelLabel_Unknown) {
                *layout = preferred;
                return size;
            }
        }
        QTR_LOG_INFO(audiolog::standard(),
                     "Device {} has a preferred channel map, but all channels are mapped to 'unknown' - using a default map",
                     deviceName());
    }
    std::free(preferred);
    return createDefaultChannelLayout(layout, false, recordingSide);
}

}  // namespace qtr
