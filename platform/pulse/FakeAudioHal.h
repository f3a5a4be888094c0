// In-memory audio hardware for unit tests: devices with streams, controls, data sources
// and layouts that a test edits directly, scripted hot-plug, default changes and server
// restarts, and a failure status that can be injected per call. Change notifications are
// delivered synchronously on the thread that makes the change.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/audio/AudioHal.h"
#include "platform/pulse/HalListenerRegistry.h"

namespace qtr::platform {

class QTR_SHARED2_EXPORT FakeAudioHal final : public AudioHal {
public:
    struct Control {
        bool settable = true;
        float volume = 1.0f;
        bool mute = false;
    };
    struct DataSource {
        uint32_t id = 0;
        std::string name;
    };
    struct Device {
        std::string uid;
        std::string name;
        std::string manufacturer = "Fake Audio";
        std::vector<AudioStreamBasicDescription> inputStreams;   // current format of each input stream
        std::vector<AudioStreamBasicDescription> outputStreams;  // current format of each output stream
        // Available formats per stream (index = stream index); when absent, the current one.
        std::map<std::pair<bool, size_t>, std::vector<AudioStreamBasicDescription>> availableFormats;
        bool alive = true;
        bool running = false;
        bool hidden = false;  // left out of the device list, found by UID
        uint32_t transport = kAudioDeviceTransportTypeVirtual;
        double sampleRate = 48000;
        bool sampleRateSettable = true;
        uint32_t ioBufferFrames = 512;
        std::optional<uint32_t> maxVariableBufferFrames;
        uint32_t inputSafetyOffset = 0;
        uint32_t outputSafetyOffset = 0;
        std::map<std::pair<uint32_t, uint32_t>, Control> volumeControls;  // (scope, element)
        std::map<std::pair<uint32_t, uint32_t>, Control> muteControls;    // (scope, element)
        std::map<uint32_t, std::vector<DataSource>> dataSources;           // scope -> sources
        std::map<uint32_t, uint32_t> currentDataSource;                    // scope -> source ID
        bool dataSourceSettable = true;
        std::map<bool, std::vector<AudioChannelDescription>> preferredLayout;  // isInput -> layout
        uint32_t preferredLayoutTag = 0;
    };

    // A linear-PCM float format of `channels` channels.
    static AudioStreamBasicDescription floatFormat(uint32_t channels, double rate = 48000);
    // A device with one stream per direction asked for, master volume and mute controls on
    // each side that has a stream, and a volume control per channel.
    static Device makeDevice(const std::string& uid, const std::string& name, uint32_t inputChannels,
                             uint32_t outputChannels);

    // Adds a device under a new ID and announces the device-list change.
    AudioObjectID addDevice(Device device);
    // Removes the device: announces 'livn' on it, then the device-list change.
    void removeDevice(const std::string& uid);
    // Brings back a removed device under a new ID and announces the device-list change.
    AudioObjectID replugDevice(const std::string& uid);
    // Edits a device in place (no announcement); false when no device has the ID.
    bool modifyDevice(AudioObjectID device, const std::function<void(Device&)>& edit);
    // Sets a default without going through setDefaultDevice's failure injection; announces it.
    void makeDefault(bool isInput, bool isSystem, AudioObjectID device);
    // The audio server restarted: every device gets a new ID; 'srst' then 'dev#'.
    void restartServer();
    // Announces a change of one property.
    void announce(AudioObjectID object, const AudioObjectPropertyAddress& address);

    // Failure injection: the named call (e.g. "getName") answers `status` until cleared.
    void failCall(const std::string& call, OSStatus status);
    void failAllCalls(OSStatus status);
    void clearFailures();
    int callCount(const std::string& call) const;
    size_t listenerCount() const { return listeners_.count(); }

    // AudioHal
    OSStatus getDevices(std::vector<AudioObjectID>& out) override;
    OSStatus getDeviceForUID(const std::string& uid, AudioObjectID& out) override;
    OSStatus getDefaultDevice(bool isInput, bool isSystem, AudioObjectID& out) override;
    OSStatus setDefaultDevice(bool isInput, bool isSystem, AudioObjectID device) override;
    OSStatus getName(AudioObjectID object, std::string& out) override;
    OSStatus getManufacturer(AudioObjectID object, std::string& out) override;
    OSStatus getDeviceUID(AudioObjectID device, std::string& out) override;
    OSStatus getIsAlive(AudioObjectID device, bool& out) override;
    OSStatus getIsRunning(AudioObjectID device, bool& out) override;
    OSStatus getTransportType(AudioObjectID device, uint32_t& out) override;
    OSStatus getNominalSampleRate(AudioObjectID device, double& out) override;
    OSStatus setNominalSampleRate(AudioObjectID device, double rate) override;
    OSStatus getIOBufferSize(AudioObjectID device, uint32_t& frames) override;
    OSStatus getMaximumVariableIOBufferSize(AudioObjectID device, uint32_t& frames) override;
    OSStatus getSafetyOffset(AudioObjectID device, bool isInput, uint32_t& frames) override;
    OSStatus getStreams(AudioObjectID device, bool isInput, std::vector<AudioObjectID>& out) override;
    OSStatus getCurrentTime(AudioObjectID device, AudioTimeStamp& out) override;
    OSStatus getPreferredChannelLayout(AudioObjectID device, bool isInput, uint32_t& layoutTag,
                                       std::vector<AudioChannelDescription>& out) override;
    OSStatus getStreamVirtualFormat(AudioObjectID stream, AudioStreamBasicDescription& out) override;
    OSStatus getStreamAvailableVirtualFormats(AudioObjectID stream,
                                              std::vector<AudioStreamRangedDescription>& out) override;
    OSStatus getControlInfo(AudioObjectID device, HalControl control, uint32_t scope, uint32_t element, bool& exists,
                            bool& settable) override;
    OSStatus getVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float& out) override;
    OSStatus setVolumeScalar(AudioObjectID device, uint32_t scope, uint32_t element, float value) override;
    OSStatus getMute(AudioObjectID device, uint32_t scope, uint32_t element, bool& out) override;
    OSStatus setMute(AudioObjectID device, uint32_t scope, uint32_t element, bool value) override;
    OSStatus getCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t& sourceID) override;
    OSStatus getAvailableDataSources(AudioObjectID device, uint32_t scope, std::vector<uint32_t>& out) override;
    OSStatus getDataSourceName(AudioObjectID device, uint32_t scope, uint32_t sourceID, std::string& out) override;
    OSStatus setCurrentDataSource(AudioObjectID device, uint32_t scope, uint32_t sourceID) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address, ListenerFn fn,
                                 ListenerToken& token) override;
    OSStatus removePropertyListener(ListenerToken token) override;

private:
    struct StreamRef {
        AudioObjectID device;
        bool isInput;
        size_t index;
    };
    OSStatus begin(const char* call) const;  // counts the call; the injected failure or 0
    Device* find(AudioObjectID device);       // under mutex_
    AudioObjectID assign(Device& device);     // new IDs for the device and its streams, under mutex_

    mutable std::mutex mutex_;
    mutable std::map<std::string, int> calls_;
    std::map<std::string, OSStatus> failures_;
    std::optional<OSStatus> failAll_;
    AudioObjectID nextID_ = 100;
    std::vector<AudioObjectID> order_;
    std::map<AudioObjectID, Device> devices_;
    std::map<AudioObjectID, StreamRef> streams_;
    std::map<AudioObjectID, std::pair<std::vector<AudioObjectID>, std::vector<AudioObjectID>>> deviceStreams_;
    std::map<std::string, Device> removed_;
    AudioObjectID defaultOutput_ = 0, defaultInput_ = 0, defaultSystemOutput_ = 0;
    HalListenerRegistry listeners_;
};

}  // namespace qtr::platform
