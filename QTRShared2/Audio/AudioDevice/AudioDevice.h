// One shared object per audio device UID. The class keeps a registry and answers every
// lookup with the registered object, so that the audio library, the application and this
// model share one object per device, with one set of channels, listeners and liveness
// state; the object survives its device's disappearance and return (under a new ID).
//
// Every hardware failure is caught inside the operation, logged with its status and
// turned into the documented fallback (0, false, null, 512). Exceptions (QTRException)
// reach the caller only for misuse: a missing out argument or time stamp.
//
// Threads: any thread may call. Locks, in the order they may nest: the registry lock
// (re-entrant), the possibly-dead lock; the device's own lock (re-entrant); the listener
// lock is held only while token lists are copied or changed. Hardware listeners run on the
// backend's notification thread (the listener queue); notifications, delegate reports and
// key-value notices are moved to the main queue, token callbacks to the global queue.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/Analytics/AnalyticsProtocol.h"
#include "QTRShared2/Audio/AudioDevice/AudioChannel.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Audio/AudioDevice/KeyValueNotifier.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2CoreAudio/CAHALAudioDevice.h"
#include "platform/audio/AudioHal.h"

namespace qtr {

class UserDefaults;

class QTR_SHARED2_EXPORT AudioDevice : public std::enable_shared_from_this<AudioDevice> {
public:
    // ---- hardware and class state ----
    // The hardware backend of the process. Without one installed, the first use of the
    // class connects to PulseAudio.
    static void installHardware(std::shared_ptr<platform::AudioHal> hardware);
    // Tests start again from nothing through AudioDeviceTesting.h.

    // ---- lookups (class) ----
    static AudioDevicePtr deviceForCoreAudioID(AudioObjectID deviceID);
    static AudioDevicePtr deviceForCoreAudioUID(const std::optional<std::string>& uid);
    static AudioDevicePtr lookupDeviceSingletonByDeviceUID(const std::string& uid);
    static std::optional<std::string> findUIDForAudioDeviceID(AudioObjectID deviceID);
    static std::optional<std::string> maybeUUIDForHiddenDevices(AudioObjectID deviceID);
    static AudioDevicePtr defaultOutputDevice();
    static AudioDevicePtr defaultInputDevice();
    static AudioDevicePtr systemOutputDevice();
    static std::vector<AudioDevicePtr> devices(bool input);
    static std::vector<AudioDevicePtr> inputDevices() { return devices(true); }
    static std::vector<AudioDevicePtr> outputDevices() { return devices(false); }

    // ---- creation, identity and state ----
    // Makes a device for the ID and sets it up (not registered; lookups register).
    static AudioDevicePtr initWithCoreAudioDevice(AudioObjectID deviceID);
    virtual ~AudioDevice();
    bool setupUsingCoreAudioDevice();

    virtual CAHALAudioDevice* coreAudioDevice() const;
    virtual AudioObjectID deviceID() const;
    virtual std::string deviceUID() const;
    virtual std::string deviceName() const;
    void setDeviceUID(const std::string& uid);
    void setDeviceName(const std::string& name);
    void setDeviceID(AudioObjectID deviceID) { deviceID_.store(deviceID); }
    std::string description() const { return deviceName(); }
    std::string deviceDescriptionAndID() const;  // "name - UID (id: N)"
    std::string deviceManufacturer() const;
    std::string deviceOutputDescription() const;
    std::string singletonKey() const { return deviceUID(); }
    virtual bool isEqual(const AudioDevicePtr& other) const;
    virtual bool isAlive() const;
    bool isRunning() const;
    bool isAirPlay() const;
    bool debugProtectCallFromDeadDevice() const;
    virtual bool mono() const { return mono_.load(); }
    virtual void setMono(bool on) { mono_.store(on); }
    double newFastMaxPowerInDBAcrossAllChannels() const { return newFastMaxPowerInDB_.load(); }
    void setNewFastMaxPowerInDBAcrossAllChannels(double value) { newFastMaxPowerInDB_.store(value); }
    virtual bool hasMasterOutputVolume() const { return hasMasterOutputVolume_; }
    virtual bool hasMasterInputVolume() const { return hasMasterInputVolume_; }
    bool hasMasterOutputMute() const { return hasMasterOutputMute_; }
    bool listenerInstalled() const { return listenerInstalled_; }

    // Test hooks.
    void set_test_MakeNotAlive(bool on) { testMakeNotAlive_.store(on); }
    void set_test_MakeIDGoZero(bool on) { testMakeIDGoZero_.store(on); }
    bool test_MakeNotAlive() const { return testMakeNotAlive_.load(); }
    bool test_MakeIDGoZero() const { return testMakeIDGoZero_.load(); }

    // ---- volume and mute ----
    float outputVolume();
    void setOutputVolume(float value);
    virtual float inputVolume();
    virtual void setInputVolume(float value);
    bool muted() const;
    void setMuted(bool muted);
    void unmuteDevice();
    float volumeForChannel(uint32_t element, bool isInput) const;
    void setAllInputAndOutputChannelVolumesTo(float value, bool forInput, bool includeMaster);
    void setAllInputAndOutputChannelVolumesTo(float value, bool includeMaster);
    void setAllInputAndOutputChannelVolumesTo(float value) { setAllInputAndOutputChannelVolumesTo(value, true); }
    static uint32_t scopeForIsInput(bool isInput);

    // ---- properties cache ----
    bool haveCachedPropertyValueFor(const std::string& name) const;
    uint32_t cachedUInt32PropertyValueFor(const std::string& name) const;
    void setCacheProperty(const std::string& name, uint32_t value);
    void clearPropertyCacheWithName(const std::string& name);
    void clearPropertiesCache();
    static void setPropertiesCacheEnabled(bool on);

    // ---- listeners, liveness and notifications ----
    AudioPropertyListenerTokenPtr addListenerForProperties(const std::vector<uint32_t>& propertyIDs,
                                                          AudioPropertyListenerToken::Block block);
    AudioPropertyListenerTokenPtr addListenerForProperty(uint32_t propertyID, AudioPropertyListenerToken::Block block);
    void removeListenerForToken(const AudioPropertyListenerTokenPtr& token);
    static AudioPropertyListenerTokenPtr addGlobalListenerForProperties(const std::vector<uint32_t>& propertyIDs,
                                                                       AudioPropertyListenerToken::Block block);
    static void removeGlobalListenerForToken(const AudioPropertyListenerTokenPtr& token);
    void listenForNotifications();
    void removeNotificationListener();
    int _asyncPropertyListenerNotification(uint32_t element, bool isInput, uint32_t propertyID);
    void notifyDelegateOfPropertyChange(const PropertyChangeInfo& info);
    virtual void setDelegate(const std::shared_ptr<AudioDeviceNotificationDelegate>& delegate);
    virtual std::shared_ptr<AudioDeviceNotificationDelegate> delegate() const;
    bool isMarkedAsDead() const;
    bool markAsDeadIfDeviceIsNotAlive();
    void markDeviceAsNotAlive();
    void markDeviceAsAlive();
    bool seeIfDeviceHasComeAliveAndGetNewDeviceID();
    bool refindDeviceIDBasedOnUID();
    void fakeCoreAudioDRestart();
    static std::string nameForPropertyID(uint32_t propertyID);
    // The device-list change (also run by the restart test aid).
    static void hardwareDevicesChanged(uint32_t propertyID);
    KeyValueNotifier& changes() { return changes_; }

    // ---- formats, timing and data sources ----
    virtual double nominalSampleRate() const;
    bool setNominalSampleRate(double rate, QTRError* error);
    virtual uint32_t bufferSizeInFrames() const;
    virtual uint32_t deviceMaxVariableBufferSizeInFrames() const;
    virtual uint32_t safetyOffset() const;
    // How many frames the device hands over at once when it records, whatever buffer its
    // reader asks for (a network, Bluetooth or generated source may deliver seconds at a
    // time); 0 when it follows the reader's buffer. Known whether or not the device runs.
    virtual uint32_t inputDeliveryFrames() const;
    bool currentTime(AudioTimeStamp* timestamp, QTRError* error) const;  // throws "Audio" for a null time stamp
    bool doesDeviceHaveStreams(bool input) const;
    uint32_t numberOfChannels(bool input) const;
    uint32_t numberOfChannelsForStream(bool input, uint32_t stream) const;
    // Note the sense: `forOutput` true selects the playback side.
    bool audioStreamBasicDescription(bool forOutput, AudioStreamBasicDescription* asbd) const;
    bool audioStreamBasicDescription(bool forOutput, uint32_t stream, AudioStreamBasicDescription* asbd) const;
    void _getAvailableVirtualFormat(uint32_t stream, bool isInput, AudioStreamBasicDescription* asbd) const;
    AudioStreamBasicDescription _getAvailableVirtualFormat(uint32_t stream, bool isInput) const;
    std::optional<std::string> nameOfDataSource(bool input) const;
    void setDatasourceByName(const std::string& name, bool isInput);
    virtual std::optional<std::string> currentRecordingDatasource() const;
    virtual void setCurrentRecordingDatasource(const std::string& name);
    virtual std::optional<std::string> currentPlaybackDatasource() const;
    virtual void setCurrentPlaybackDatasource(const std::string& name);

    // ---- channels and layouts ----
    uint32_t _checkAndRecreateRecordChannels();
    uint32_t _checkAndRecreatePlaybackChannels();
    virtual std::vector<AudioChannelPtr> recordChannels();
    virtual std::vector<AudioChannelPtr> playbackChannels();
    virtual uint32_t recordingChannelCount();
    virtual uint32_t playbackChannelCount();
    void setRecordChannels(std::vector<AudioChannelPtr> channels);
    void setPlaybackChannels(std::vector<AudioChannelPtr> channels);
    AudioChannelPtr channelForIndex(uint32_t index);
    float averageChannelVolume(bool record);
    virtual double averageInputVolumeAcrossAllChannels();
    double maxInputVolumeAcrossAllChannels();
    double maxPowerInDBAcrossAllChannels();
    void setMaxPowerInDBAcrossAllChannels(double value);
    double averageOutputVolumeAcrossAllChannels();
    double maxOutputVolumeAcrossAllChannels();
    virtual nlohmann::json momentoDictionary();
    virtual void setMomentoDictionary(const nlohmann::json& memento);
    static uint32_t sizeOfAudioChannelLayout(uint32_t count) { return 32 + 20 * count; }
    // Layout records are allocated for the caller, who frees them with std::free. A null
    // `layout` raises "NoLayout" (the two-argument forms answer 0 instead where noted).
    uint32_t createDefaultChannelLayout(AudioChannelLayout** layout, bool useExistingChannelLabels, bool recordingSide);
    uint32_t currentRecordingChannelLayout(AudioChannelLayout** layout, bool recordingSide);
    uint32_t monoChannelLayout(AudioChannelLayout** layout, bool recordingSide);      // 0 for null
    uint32_t discreteChannelLayout(AudioChannelLayout** layout, bool recordingSide);  // 0 for null
    uint32_t preferredChannelLayout(AudioChannelLayout** layout, bool recordingSide);

    // ---- default output proxy, default switching, capture driver ----
    static const std::string& defaultSystemOutputAudioDeviceUniqueID();
    static AudioDevicePtr proxiedDefaultSystemOutput();
    bool isProxyDefaultOutput() const;
    void makeDefaultOutputDevice();
    void makeDefaultInputDevice();
    // The modal warning that this device could not be made the default output again, with
    // a "Don't show this again" box whose state is stored under
    // "dontShowPutBackOutputDeviceWarning" (in UserDefaults::standard() unless given).
    // Main thread.
    void showMakeDefaultWarning(const std::string& detail, UserDefaults* defaults = nullptr);
    static AudioDevicePtr firstNonAirplayAppleOutputDevice();
    static AudioDevicePtr DovovoAudioCaptureDevice();
    static AudioDevicePtr qtrAudioCaptureHALDevice();
    static AudioDevicePtr qtrAudioCaptureHALPreviewDevice();
    static AudioDevicePtr designatedApplicationAudioDevice();
    static AudioDevicePtr designatedApplicationAudioCapturePreviewDevice();
    static std::vector<std::string> applicationAudioCaptureDeviceIDs();
    bool isApplicationAudioCaptureDevice() const;
    static void useTheNewQTRAudioHALCaptureDevicePlease();
    static void dontUseTheNewQTRAudioHALCaptureDevicePlease();
    static bool willUseNewQTRAudioHALDriver();
    static void optIntoUsingHALPreviewAsSource();
    static void optOutOfUsingHALPreviewAsSource();
    static bool haveOptedIntoUsingHALPreviewAsSource();
    static void _debug_toggleExistenceOfAudioCaptureDriver();
    static void _debug_setAudioDriversExistDontReturnNil(bool post);
    static void logAnalytics(AnalyticsProtocol& analytics);
    // The built-in output pattern of firstNonAirplayAppleOutputDevice (case-insensitive).
    static void setBuiltInOutputPattern(const std::string& pattern);

protected:
    struct ProxyTag {};
    explicit AudioDevice(AudioObjectID deviceID);
    explicit AudioDevice(ProxyTag);  // root initialisation only: no utility object, no cache

    mutable std::recursive_mutex lock_;  // the device's own lock

private:
    friend class DefaultSystemOutputAudioDevice;
    friend struct AudioDeviceClassState;
    friend class AudioPropertyListenerToken;
    std::vector<AudioChannelPtr> channelsRebuiltIfNeeded(bool record, uint32_t& count);
    void dispatchChange(const std::vector<AudioObjectPropertyAddress>& changed);
    void postOnMain(const std::string& name);
    void unmuteScope(bool isInput);

    std::unique_ptr<CAHALAudioDevice> coreAudioDevice_;
    std::atomic<AudioObjectID> deviceID_{0};
    bool hasMasterOutputVolume_ = false;
    bool hasMasterInputVolume_ = false;
    bool hasMasterOutputMute_ = false;
    std::atomic<bool> mono_{false};
    bool listenerInstalled_ = false;
    std::atomic<bool> testMakeNotAlive_{false};
    std::atomic<bool> testMakeIDGoZero_{false};
    mutable std::mutex stringsMutex_;
    std::optional<std::string> deviceUID_;
    std::string deviceName_ = "<not set>";
    std::weak_ptr<AudioDeviceNotificationDelegate> delegate_;
    std::atomic<double> newFastMaxPowerInDB_{0.0};
    // One lock per list guards both its reads and its replacement.
    mutable std::shared_mutex recordChannelsLock_, playbackChannelsLock_;
    std::optional<std::vector<AudioChannelPtr>> recordChannels_, playbackChannels_;
    std::optional<platform::AudioHal::ListenerToken> listenerBlock_;
    std::vector<AudioPropertyListenerTokenPtr> propertyListenerBlocks_;  // guarded by the listener lock
    mutable std::mutex cacheMutex_;
    std::map<std::string, uint32_t> propertiesCache_;
    KeyValueNotifier changes_;
};

// The "Default Output" proxy: a fixed UID that always stands for the current default
// output device. Forwarded operations look the default up afresh on every call.
class QTR_SHARED2_EXPORT DefaultSystemOutputAudioDevice final : public AudioDevice {
public:
    explicit DefaultSystemOutputAudioDevice(std::string name);
    static std::shared_ptr<DefaultSystemOutputAudioDevice> initWithName(const std::string& name);

    std::string deviceName() const override { return customDeviceName_; }
    std::string deviceUID() const override { return defaultSystemOutputAudioDeviceUniqueID(); }
    bool isEqual(const AudioDevicePtr& other) const override;
    void setDelegate(const std::shared_ptr<AudioDeviceNotificationDelegate>&) override {}
    void setMono(bool) override {}

    // Forwarded to the current default output device (nil, 0 or false without one).
    AudioObjectID deviceID() const override;
    std::shared_ptr<AudioDeviceNotificationDelegate> delegate() const override;
    float volume();
    void setVolume(float value);
    float inputVolume() override;
    void setInputVolume(float value) override;
    bool isAlive() const override;
    bool hasMasterOutputVolume() const override;
    bool hasMasterInputVolume() const override;
    bool mono() const override;
    double averageInputVolumeAcrossAllChannels() override;
    CAHALAudioDevice* coreAudioDevice() const override;
    double nominalSampleRate() const override;
    uint32_t deviceMaxVariableBufferSizeInFrames() const override;
    std::optional<std::string> currentRecordingDatasource() const override;
    void setCurrentRecordingDatasource(const std::string& name) override;
    std::optional<std::string> currentPlaybackDatasource() const override;
    void setCurrentPlaybackDatasource(const std::string& name) override;
    std::vector<AudioChannelPtr> recordChannels() override;
    uint32_t recordingChannelCount() override;
    std::vector<AudioChannelPtr> playbackChannels() override;
    uint32_t playbackChannelCount() override;
    uint32_t safetyOffset() const override;
    uint32_t bufferSizeInFrames() const override;
    nlohmann::json momentoDictionary() override;
    void setMomentoDictionary(const nlohmann::json& memento) override;

private:
    std::string customDeviceName_;
};

}  // namespace qtr
