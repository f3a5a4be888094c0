// The audio hardware layer over the PulseAudio client API (also served by PipeWire's pulse
// server). One threaded main loop and context per backend. Sinks are output devices,
// sources input devices (monitor sources are hidden: found by UID, not listed). The UID is
// the PulseAudio name; numeric IDs are ours, unique across sinks and sources, and new each
// time a device appears (a device that returns, or every device after a server restart,
// gets a new ID).
//
// All reads are answered from a mirror kept under its own mutex, so they never wait on the
// PulseAudio thread; that thread takes only the mirror mutex and the event queue's mutex.
// Writes are sent to the server and awaited with a timeout, never on the PulseAudio thread.
// Property changes become listener calls on a notification thread of the backend:
//   system 'dev#' (device added or removed), 'dOut'/'sOut' (default sink), 'dIn ' (default
//   source), 'srst' (the server connection was lost and is back, after the reload);
//   device 'livn' (removed), 'volm', 'mute', 'nsrt' + 'asrt' (rate), 'stm#' + 'slay'
//   (format or channels), 'diff' (after a rate or stream change), 'ssrc' (port), 'goin'
//   (state); the rules are mirrorChanges (PulseMirror.h).
// A lost connection marks every device gone and is retried every reconnect interval.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/audio/AudioHal.h"

namespace qtr::platform {

class QTR_SHARED2_EXPORT PulseAudioHal final : public AudioHal {
public:
    struct Options {
        std::string server;  // empty: the client library's default (PULSE_SERVER, the user's socket)
        std::string clientName = "Dovovo6";
        std::chrono::milliseconds connectTimeout{2000};
        std::chrono::milliseconds callTimeout{2000};
        std::chrono::milliseconds reconnectInterval{250};
    };

    // Starts the client and waits until the first device load finished, the first connection
    // attempt failed, or the connect timeout passed. Never throws; check isConnected(). A
    // first load that ends after that is announced as a change of the device list and of
    // the defaults.
    static std::shared_ptr<PulseAudioHal> create(const Options& options);
    static std::shared_ptr<PulseAudioHal> create() { return create(Options{}); }
    ~PulseAudioHal() override;

    bool isConnected() const;
    std::string lastError() const;      // why the last connection attempt failed, if it did
    std::string serverDescription() const;  // "PulseAudio 16.1 on <host>" while connected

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
    OSStatus getInputDeliveryFrames(AudioObjectID device, uint32_t& frames) override;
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

    struct Impl;

private:
    explicit PulseAudioHal(const Options& options);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qtr::platform
