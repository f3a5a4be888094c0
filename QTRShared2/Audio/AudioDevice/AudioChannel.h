// One recording or playback channel of an AudioDevice: meter values the audio library
// writes, cached record and output volumes mirrored to the channel's hardware volume
// controls (with undo registration), mute, and the selected label. Scalars are atomics:
// the audio library writes meters from its I/O threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Audio/AudioDevice/ChannelLabel.h"
#include "QTRShared2/Audio/AudioDevice/KeyValueNotifier.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// Registers the undo of a change with the application's undo stack.
class QTR_SHARED2_EXPORT UndoRegistrar {
public:
    virtual ~UndoRegistrar() = default;
    virtual void registerUndo(std::function<void()> undo) = 0;
};

class QTR_SHARED2_EXPORT AudioChannel : public std::enable_shared_from_this<AudioChannel> {
public:
    AudioChannel(const AudioDevicePtr& device, int32_t index);

    // Channels 0..n-1 of the device's side (n = the device's channel count for it).
    static std::vector<AudioChannelPtr> channelsFor(const AudioDevicePtr& device, bool forRecord);

    std::string name() const;  // "Ch <coreAudioChannelIndex>"
    bool muted() const;
    void setMuted(bool muted);
    bool soloed() const { return false; }
    void setSoloed(bool) {}

    float volume() const { return proxyVolume_.load(); }
    void setVolume(float value);
    float outputVolume();
    void setOutputVolume(float value);

    bool canMute() const;
    bool hasRecordVolumeControl() const;
    bool canSetVolume(bool input) const;
    bool canSetOutputVolume() const { return canSetVolume(false); }
    bool canSetInputVolume() const { return canSetVolume(true); }

    ChannelLabelPtr selectedLabel() const;
    void setSelectedLabel(const ChannelLabelPtr& label);

    void setLevelNoNotify(float level, float dbValue);
    void setPeakNoNotify(float peak, float dbValue);
    void fireChannelNotification();
    bool peakCanDropoff() const;
    void resetPeakTime();

    nlohmann::json momentoDictionary() const;
    void setMomentoDictionary(const nlohmann::json& memento);

    std::string description() const;

    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool on) { enabled_.store(on); }
    bool levelChanged() const { return levelChanged_.load(); }
    int32_t index() const { return index_; }
    void setIndex(int32_t index) { index_ = index; }
    float level() const { return level_.load(); }
    float levelInDB() const { return levelInDB_.load(); }
    void setLevelInDB(float value) { levelInDB_.store(value); }
    float peak() const { return peak_.load(); }
    float peakInDB() const { return peakInDB_.load(); }
    float proxyVolume() const { return proxyVolume_.load(); }
    float proxyOutputVolume() const { return proxyOutputVolume_.load(); }
    uint32_t coreAudioChannelIndex() const { return uint32_t(index_ + 1); }
    void setCoreAudioChannelIndex(uint32_t value) { storedCoreAudioChannelIndex_ = value; }
    AudioDevicePtr device() const { return device_.lock(); }

    // Key-value change notices ("level").
    KeyValueNotifier& changes() { return changes_; }

    // The undo stack that channel volume changes register with; none by default.
    static void setUndoRegistrar(std::shared_ptr<UndoRegistrar> registrar);
    static std::shared_ptr<UndoRegistrar> undoManager();
    // Peak times are read on CLOCK_MONOTONIC (tests replace it through AudioDeviceTesting.h).

private:
    void setHardwareVolume(bool input, float value);
    // Registers the undo, stores the cached volume and writes it to the hardware control.
    void setCachedVolume(bool input, float value);

    mutable std::mutex labelMutex_;
    ChannelLabelPtr selectedLabel_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> levelChanged_{false};
    int32_t index_ = 0;
    std::atomic<float> level_{0}, levelInDB_{0}, peak_{0}, peakInDB_{0};
    std::atomic<float> proxyVolume_{1.0f}, proxyOutputVolume_{1.0f};
    uint32_t storedCoreAudioChannelIndex_ = 0;
    // The device owns its channels; the channel refers back weakly so that the two do not
    // keep each other alive.
    std::weak_ptr<AudioDevice> device_;
    std::atomic<int64_t> lastPeakTime_{0};  // 0: never
    KeyValueNotifier changes_;
};

}  // namespace qtr
