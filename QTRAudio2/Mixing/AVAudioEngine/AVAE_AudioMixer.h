// The mixer on the audio engine: every input is a source node connected to its own input
// bus of one matrix mixer (its channels side by side, mapped onto the output channels by
// a channel-layout mix map, all other gains 1), which feeds the engine's main mixer and
// output. The engine runs in manual rendering mode: it makes sound only when an output
// preview (or anybody) pulls it.
//
//   auto mixer = AVAE_AudioMixer::make();
//   mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
//   mixer->addSourceNode("tone", std::make_shared<AVAE_ToneNode>(48000, 440));
//   mixer->setAVFInputDevice("mic", captureDevice, {}, {}, {});   // its session starts
//   preview.setupPreview(mixer->audioEngine(), device);
//
// Every operation runs on the mixer's actor, MixerActor::of the factory it was made with
// (callers on any thread but an audio one wait for it).
// Each change of inputs stops the engine, gives the matrix mixer one input bus per input,
// reconnects every input in table order and starts the engine again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioEngine.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioUnit.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRAudio2/Mixing/Input/AVAudioEngine/AVAE_InputNodes.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Timing/Debouncer.h"

namespace qtr {

class QTR_AUDIO2_EXPORT HasAudioEngine {
public:
    virtual ~HasAudioEngine() = default;
    virtual std::shared_ptr<AVAudioEngine> audioEngine() const = 0;
};

class QTR_AUDIO2_EXPORT AVAE_AudioMixer final : public QTRMixer,
                              public HasAudioEngine,
                              public GraphNodeIdentifiable,
                              public MixesAVCaptureDevice,
                              public Graphable,
                              public std::enable_shared_from_this<AVAE_AudioMixer> {
public:
    // Operations run on MixerActor::of(actors) (the process default factory's when null).
    static std::shared_ptr<AVAE_AudioMixer> make(std::shared_ptr<ActorFactory> actors = nullptr);
    ~AVAE_AudioMixer() override;

    // The factory the mixer was made with, and its actor: every operation runs there.
    const std::shared_ptr<ActorFactory>& actors() const { return actors_; }
    SerialQueue& actor() const { return actor_; }

    std::shared_ptr<AVAudioEngine> audioEngine() const override { return engine_; }
    bool initialized() const { return initialized_.load(); }
    bool inManualMode() const { return inManualMode_; }
    std::optional<AVAudioFormat> outputFormat() const override;
    std::shared_ptr<AVAudioUnit> matrixMixerNode() const { return matrixMixerNode_; }
    long lastMaxInputBusNumber() const { return lastMaxInputBusNumber_.load(); }
    bool running() const { return engine_->isRunning(); }
    const std::string& uuid() const { return uuid_; }
    std::string labelForGraphNode() const override { return "AVAE Mixer"; }
    std::string identifierForGraphNode() const override { return uuid_; }

    // Throws the manual-rendering, unit or engine error.
    void initialize(const AVAudioFormat& outputFormat) override;
    // Each adder replaces an input of the same name; before initialize it does nothing.
    void addSourceNode(const std::string& name, const std::shared_ptr<AVAudioSourceNode>& node);
    // The tone is 440 Hz at 48000 Hz whatever the frequency asked. Throws noOutputFormatSetup.
    void addSineWave(const std::string& name, float frequency);
    // Only the name and device count; the capture node's session starts once connected.
    void setAVFInputDevice(const std::string& name, const CaptureDevice& device, std::optional<MonitoringOptions> monitoring,
                           std::optional<double> volume, std::optional<rx::Publisher<bool>> sendBufferStatistics) override;
    void removeInputDevice(const std::string& name, bool reconnect) override;
    void cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit() override;
    void reconnectUpstreamOfMixer();
    // Logs what fails; never throws.
    void applyMasterVolumesToMatrixMixer();
    void reset();
    bool bufferProviderExistsFor(const std::string& name) const;
    // Empties the ring of the named input (when it has one).
    void resetBuffersFor(const std::string& name);

    // The input table in its order (the order of buses and channel offsets).
    std::vector<std::pair<std::string, AVAE_MixerInputTrackingPtr>> bufferProviders() const;
    // Device-property handling, for tests: what the listener hands to the per-device
    // debouncers, and the handling each of them runs 0.1 s after its device's last change.
    void devicePropertyChanged(const AudioDevicePtr& device, std::uint32_t property);
    void reactToDevicesChanged(const AudioDevicePtr& device, std::uint32_t property);
    std::uint64_t deviceRebuilds() const { return deviceRebuilds_.load(); }
    bool hasDeviceListener() const { return listenerToken_ != nullptr; }

    GraphNodePtr addToGraph(AudioMixingGraph& amg) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string&) override { return addToGraph(amg); }

private:
    explicit AVAE_AudioMixer(std::shared_ptr<ActorFactory> actors);
    void addNodeUsingFactory(const std::string& name,
                             const std::function<bool(const AVAE_MixerInputTracking&)>& isEqualTo,
                             const std::function<AVAE_MixerInputTrackingPtr()>& factory);
    void removeProviderLocked(const AVAE_MixerInputTrackingPtr& provider);
    void applyMasterVolumesThrowing();
    void enableManualRenderMode(const AVAudioFormat& format);
    void listenForChangesToAudioDevices();
    void stopListening();
    void reactToInputDeviceChange(const std::string& name, const CaptureDevice& device);
    void removeInputOnActor(const std::string& name, bool reconnect);
    std::vector<std::pair<std::string, AVAE_MixerInputTrackingPtr>>::iterator find(const std::string& name);

    // Kept for the mixer's life: its actor lives as long as the factory.
    const std::shared_ptr<ActorFactory> actors_;
    SerialQueue& actor_;
    std::shared_ptr<AVAudioEngine> engine_;
    std::atomic<bool> initialized_{false};
    bool inManualMode_ = true;
    mutable std::mutex formatMutex_;
    std::optional<AVAudioFormat> outputFormat_;
    std::vector<std::pair<std::string, AVAE_MixerInputTrackingPtr>> bufferProviders_;  // on the actor
    std::string uuid_;
    std::shared_ptr<AVAudioUnit> matrixMixerNode_;
    std::atomic<long> lastMaxInputBusNumber_{0};
    std::map<std::string, std::shared_ptr<Debouncer>> propertyChangeDebouncers_;  // by device UID, main queue
    AudioPropertyListenerTokenPtr listenerToken_;
    std::atomic<std::uint64_t> deviceRebuilds_{0};
};

}  // namespace qtr
