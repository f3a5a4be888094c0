// The matrix mixer: the unit wrapper (crosspoints, volumes, metering, diagnostics) and the
// graph node around it, which feeds the unit from a pull block, reports render passes to
// an observer and renders the unit on demand with its own running time stamp.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUClass.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

namespace qtr {

class MatrixMixerMap;
class AudioDevice;

// The names of the render action flags that are set, joined by ", ".
QTR_AUDIO2_EXPORT std::string debugRenderFlags(std::uint32_t flags);

class QTR_AUDIO2_EXPORT QTRMatrixMixer : public QTRAUClass {
public:
    explicit QTRMatrixMixer(std::optional<std::string> name = std::nullopt)
        : QTRAUClass(CAComponentDescription(au::kTypeMixer, au::kSubTypeMatrixMixer, au::kManufacturer),
                     std::move(name)) {}

    bool defaultAfterInitialization(QTRError* error);

    // Raising readers and setters.
    std::uint32_t inputBusCount() const;
    std::uint32_t outputBusCount() const;
    float masterVolume() const;
    void setMasterVolume(float volume);
    bool meteringEnabled() const;
    void setMeteringEnabled(bool on);
    std::uint32_t numberOfInputChannels() const;
    std::uint32_t numberOfOutputChannels() const;

    bool setInputBusCount(std::uint32_t count, QTRError* error);
    bool setOutputBusCount(std::uint32_t count, QTRError* error);

    // Never fail outward: channels beyond the unit's counts read 0 and are not set; a
    // non-finite gain is refused and logged.
    float getCrosspoint(std::uint32_t input, std::uint32_t output) const;
    void setupCrosspoint(std::uint32_t input, std::uint32_t output, float volume);
    bool setInputVolume(std::uint32_t channel, float volume, QTRError* error);
    bool setMasterOutputVolume(float volume, std::uint32_t channel, QTRError* error);
    // Each record channel of the device sets the input volume of its index: 0 when it is
    // not enabled, 1 when the device sets that channel's volume itself, else the channel's
    // own volume. A channel the unit refuses is skipped.
    void setVolumesAndEnabledFrom(AudioDevice& device);
    void applyMixerMap(const MatrixMixerMap& map, std::uint32_t channelStartOffset, bool mute);

    std::string describeMixerVolumes(bool shortForm) const;
    std::string describeMixerVolumes() const { return describeMixerVolumes(false); }
    std::string describeBuses(au::AudioUnitScope scope, au::AudioUnitElement element) const;
    void dumpConfiguration() const;
};

class QTR_AUDIO2_EXPORT AU_MatrixMixerBase : public AU_AbstractAU, public GraphNodeIdentifiable {
public:
    using RenderObserver = std::function<void(std::uint32_t flags, const ca::AudioTimeStamp* timeStamp,
                                              std::uint32_t frames, std::uint32_t bus, ca::AudioBufferList* list)>;
    using PullInputBlock = std::function<ca::OSStatus(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                                      std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* list)>;
    using SetupBlock = std::function<bool(AU_MatrixMixerBase&, QTRError*)>;

    explicit AU_MatrixMixerBase(std::string name);
    ~AU_MatrixMixerBase() override;

    QTRAUClass* auClassInstance() const override { return mixer_.get(); }
    QTRMatrixMixer* mixer() const { return mixer_.get(); }
    au::AudioUnitBase* audioUnit() const { return mixer_ ? mixer_->audioUnit() : nullptr; }
    bool running() const { return true; }
    bool auInitialized() const { return mixer_ && mixer_->auInitialized(); }
    const std::string& name() const { return name_; }
    // Its name and its unit's unique ID in the diagram.
    std::string labelForGraphNode() const override { return name_; }
    std::string identifierForGraphNode() const override { return uniqueID(); }

    bool initializeAU(const ca::AudioStreamDescription* outputFormat, const SetupBlock& block, QTRError* error);
    bool initializeAU(const ca::AudioStreamDescription* outputFormat, QTRError* error) {
        return initializeAU(outputFormat, nullptr, error);
    }
    bool setupOutputFormat(const ca::AudioStreamDescription& format, QTRError* error);
    bool setNumberOfInputBuses(std::uint32_t count, QTRError* error);
    bool setInputFormat(const ca::AudioStreamDescription& format, std::uint32_t bus, QTRError* error);
    bool setRenderPullInputBlock(PullInputBlock block, QTRError* error);
    void setRenderObserver(RenderObserver observer);

    // 1 without a list, 2 without buffers or with an empty first buffer; otherwise the
    // unit's status. The time advances by the requested frames on success.
    ca::OSStatus audioUnitRender(std::uint32_t frames, ca::AudioBufferList* list);
    const ca::AudioTimeStamp& lastRenderTimestamp() const { return lastRenderTimestamp_; }

    // Gain clamped to 0...1; NaN is refused.
    void setVolume(std::uint32_t input, std::uint32_t output, float volume);
    bool setInputOutputAndMasterVolume(float volume, QTRError* error);
    void applyAudioLayout(const MatrixMixerMap& map, std::uint32_t channelStartOffset, bool mute);
    std::string describeMatrixLayout() const;
    double estimatedLatencyInSeconds() const;

private:
    static ca::OSStatus renderNotification(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                           std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* list);
    static ca::OSStatus renderInput(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                    std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* list);
    template <class T>
    void publish(std::atomic<T*>& slot, std::unique_ptr<T> value);

    std::string name_;
    std::unique_ptr<QTRMatrixMixer> mixer_;
    ca::AudioTimeStamp lastRenderTimestamp_{};
    // The render thread reads the blocks through these pointers without locks; replaced
    // blocks stay alive until the node goes, so a render pass never sees a freed one.
    std::atomic<RenderObserver*> renderObserver_{nullptr};
    std::atomic<PullInputBlock*> pullBlock_{nullptr};
    std::mutex retiredMutex_;
    std::vector<std::shared_ptr<void>> retired_;
};

}  // namespace qtr
