// What the mixer knows of an input: the renderable source it pulls, the unit chain that
// brings the source to the mixer's rate (converter, then varispeed), the ring-buffered
// variant with its rate controller, the tracking record and the silence source.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/Mixer/MonitoringOptions.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_Varispeed.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Timing/PIDController2.h"

namespace qtr {

// A source that also reads out of a ring (its producer runs on a clock of its own).
class QTR_AUDIO2_EXPORT QTRAU_RenderableWithCircularBuffer : public QTRAU_Renderable {
public:
    virtual QTRCircularBuffer2* circularBuffer() const = 0;
};

// A failed ring-buffer read, with the ring's (negative) code.
class QTR_AUDIO2_EXPORT SourceOfAudioBuffersError : public std::exception {
public:
    explicit SourceOfAudioBuffersError(std::int32_t status);
    static constexpr int osStatusError = 0;  // the one case
    std::int32_t status() const { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::int32_t status_;
    std::string text_;
};

// A source that fills PCM buffers when asked (not on a real-time path: reads may throw).
class QTR_AUDIO2_EXPORT SourceOfAVAudioBuffers {
public:
    virtual ~SourceOfAVAudioBuffers() = default;
    virtual AVAudioFormat producesAudioInFormat() const = 0;
    // Reads into `destination` (in producesAudioInFormat()); its frame length says how
    // much came. Throws when nothing could be read.
    virtual void readAudioIntoSuppliedBuffer(std::uint32_t numFrames, AVAudioPCMBuffer& destination) = 0;
};

// A source that needs its I/O side cleaned before it may be released (a device input
// whose input procedure must be removed on its own I/O thread).
class QTR_AUDIO2_EXPORT AU_ManagedDisconnectable {
public:
    virtual ~AU_ManagedDisconnectable() = default;
    virtual bool readyToDisposeOfObject() const = 0;
    virtual bool disconnectAndCleanup(QTRError* error) = 0;
};

// A source with a latency of its own, in seconds.
class QTR_AUDIO2_EXPORT LatencyInSeconds {
public:
    virtual ~LatencyInSeconds() = default;
    virtual double estimatedLatencyInSeconds() const = 0;
};

// Posted (on the default notification centre) by a device-bound node whose device changed
// its configuration; the mixer re-prepares the input built on that node.
inline const std::string kNotification_AU_NeedsReconfiguration = "kNotification_AU_NeedsReconfiguration";
inline const std::string kNotification_AU_NeedsReconfiguration_audioDevicePropertyID = "auDevicePropertyID";
struct QTR_AUDIO2_EXPORT NeedsReconfigurationNotice {
    const void* object = nullptr;  // the posting node, compared by identity
    std::uint32_t auDevicePropertyID = 0;
};

// A source that stops its device in the background.
class QTR_AUDIO2_EXPORT AsyncStoppableSource {
public:
    virtual ~AsyncStoppableSource() = default;
    virtual std::string stoppableDeviceName() const = 0;
    virtual void stopAsync(std::function<void(bool, std::optional<QTRError>)> completion) = 0;
};

// A source with state of its own to clear when its chain is reset.
class QTR_AUDIO2_EXPORT Resettable {
public:
    virtual ~Resettable() = default;
    virtual void reset() = 0;
};

// A source that can meter its input power.
class QTR_AUDIO2_EXPORT PowerComputingSource {
public:
    virtual ~PowerComputingSource() = default;
    virtual void setComputePowerLevels(bool on) = 0;
};

// The gains of the rate controllers, published by a diagnostics view.
struct QTR_AUDIO2_EXPORT PIDValues {
    double p = 0, i = 0, d = 0;
    void publish() const;
    static void postDequeueReset();
    static rx::PassthroughSubject<PIDValues>& newPIDValuesPublisher();
    static rx::PassthroughSubject<bool>& doDequeueResetPublisher();
};

// The unit chain of one input: source -> converter (to float32 at the engine rate) ->
// varispeed (the rate the mixer may set). Throws QTRAudioException or AudioErrors when a
// unit refuses the formats. A source whose format changes (its rate, or its channels: a
// mono microphone replaced by a stereo one) keeps its chain: the units are set up again
// for the new format, and the mixer's next rebuild connects the chain with it.
class QTR_AUDIO2_EXPORT AU_ConvertableMixableSource {
public:
    AU_ConvertableMixableSource(std::shared_ptr<QTRAU_Renderable> source, double engineRate,
                                std::optional<std::string> debuggingName);
    virtual ~AU_ConvertableMixableSource();

    const std::shared_ptr<QTRAU_Renderable>& source() const { return source_; }
    AU_AudioConverter& converter() const { return *converter_; }
    AU_Varispeed& varispeedForSync() const { return *varispeedForSync_; }
    // The unit the volume mixer connects from, its Audio Unit and its bus.
    virtual const MixableAUSource& mixableSourceToConnect() const { return *varispeedForSync_; }
    au::AudioUnitBase* mixableAudioUnit() const { return mixableSourceToConnect().audioUnit(); }
    std::uint32_t outputBusNumber() const { return mixableSourceToConnect().outputBusNumber(); }
    // The float32 format the chain delivers: its last varispeed's (the engine rate, the
    // source's channels). Any thread.
    AVAudioFormat producesAudioInFormat() const;
    // The source's format when the chain was made.
    const AVAudioFormat& nativeAudioFormat() const { return nativeFormat_; }

    // Connects converter -> varispeed (and further units of subclasses); throws.
    virtual void connectNodes();
    // Resets the source (when it keeps state of its own), then the chain's units; every
    // unit takes it at its next render.
    virtual void reset();

    // The converter from `input` to `output`, then every varispeed in `output`; the first
    // failure is thrown (AudioErrors with the unit's error) and the later units are left.
    virtual void redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output);
    using Completion = std::function<void(bool success, std::optional<QTRError> error)>;
    // Follows the source's format now: the chain's units are set up for it at the current
    // engine rate, non-interleaved. Throws (without completing) when the source cannot
    // tell its format; a unit that refuses completes with false and the error "Failed to
    // call method: " + its description; else true. The completion runs before the return.
    void reconfigureConverter(const Completion& whenComplete);

protected:
    std::shared_ptr<QTRAU_Renderable> source_;
    AVAudioFormat nativeFormat_;
    AVAudioFormat producedFormat_;  // the engine format the chain was made in
    std::unique_ptr<AU_AudioConverter> converter_;
    std::unique_ptr<AU_Varispeed> varispeedForSync_;
};

// Ring-fed inputs: source -> converter -> ring varispeed (set by the rate control) ->
// sync varispeed (which the mixer connects and setRateForInput sets).
class QTR_AUDIO2_EXPORT AU_ConvertableMixableSourceWithCircularBuffer final : public AU_ConvertableMixableSource {
public:
    static constexpr double kPIDInterval = 0.05, kKp = 0.05, kKi = 0.00005, kKd = 0;
    AU_ConvertableMixableSourceWithCircularBuffer(std::shared_ptr<QTRAU_RenderableWithCircularBuffer> source,
                                                  double engineRate, std::shared_ptr<PIDController2> pid,
                                                  std::optional<std::string> debuggingName);
    AU_Varispeed& varispeedForCircularBuffer() const { return *varispeedForCircularBuffer_; }
    PIDController2& pidControl() const { return *pid_; }
    QTRCircularBuffer2* circularBuffer() const { return ringSource_->circularBuffer(); }
    std::string debuggingName;
    void connectNodes() override;
    void reset() override;
    void redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output) override;

private:
    std::shared_ptr<QTRAU_RenderableWithCircularBuffer> ringSource_;
    std::unique_ptr<AU_Varispeed> varispeedForCircularBuffer_;
    std::shared_ptr<PIDController2> pid_;
};

// One mixer input. Compared by identity.
class QTR_AUDIO2_EXPORT AU_MixerSourceTracking {
public:
    // `volume` 0...1 (NaN 0, beyond the range clamped) is kept as a percentage.
    AU_MixerSourceTracking(std::string name, std::shared_ptr<AU_ConvertableMixableSource> node,
                           MonitoringOptions monitoring, double volume);

    const std::string name;
    const std::shared_ptr<AU_ConvertableMixableSource> node;
    std::atomic<std::uint32_t> onMixerBus{0};
    std::atomic<std::uint8_t> volume{100};  // percent
    std::atomic<int> monitoringRaw{static_cast<int>(MonitoringOptions::outputAndMonitored)};
    std::shared_ptr<MatrixMixerMap> currentMixMap;  // the I/O side only
    // Offset of the input's first channel in the volume mixer after the last rebuild, or
    // -1 when the last rebuild could not connect it.
    std::atomic<std::int64_t> channelOffset{-1};

    MonitoringOptions monitoring() const { return static_cast<MonitoringOptions>(monitoringRaw.load()); }
    void setMonitoring(MonitoringOptions m) { monitoringRaw.store(static_cast<int>(m)); }
    void setVolume(double v) { volume.store(percentForVolume(v)); }
    // 0.255 -> 25, 1.7 -> 100, NaN or below 0 -> 0.
    static std::uint8_t percentForVolume(double volume);
    std::string description() const;
};
using AU_MixerSourceTrackingPtr = std::shared_ptr<AU_MixerSourceTracking>;

// Zeros for whatever it is asked, in a float32 non-interleaved format (one channel at the
// given rate unless re-formatted; with useMonoLayout the mono layout). Draws the node
// "silence" in the diagram.
class QTR_AUDIO2_EXPORT SilenceGenerator : public QTRAU_Renderable, public SourceOfAVAudioBuffers, public Graphable {
public:
    SilenceGenerator(float sampleRate, bool useMonoLayout);
    float sampleRate;
    AVAudioFormat format() const;
    void setFormat(const AVAudioFormat& format);
    AVAudioFormat producesAudioInFormat() const override { return format(); }
    AVAudioFormat nativeAudioFormat() const { return format(); }
    // Zeroes every buffer over its whole byte size; 0.
    ca::OSStatus moreDataPlease(std::uint32_t frames, ca::AudioBufferList* abl);
    // Nothing is written unless the owner is a silence generator.
    ca::OSStatus renderAudio(QTRAU_Renderable& owner, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) override;
    void readAudioIntoSuppliedBuffer(std::uint32_t frames, AVAudioPCMBuffer& destination) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, "Silence"); }

private:
    mutable std::mutex mutex_;
    AVAudioFormat format_;
};

// A continuous sine at half full scale, the same value on every channel. The phase
// carries over between calls. Draws the node "Tone: " + its id in the diagram.
class QTR_AUDIO2_EXPORT ToneGenerator : public QTRAU_Renderable, public SourceOfAVAudioBuffers, public Graphable {
public:
    // `channels` 1 is the test tone; more give the same sine on each. Throws AudioErrors
    // cannotCreateFormat for a rate that makes no format.
    ToneGenerator(float sampleRate, float frequency, bool useMonoLayout, std::uint32_t channels = 1);
    float currentPhase = 0;
    float sampleRate;
    float frequency;
    const std::string id;
    const AVAudioFormat& format() const { return format_; }
    AVAudioFormat producesAudioInFormat() const override { return format_; }
    AVAudioFormat nativeAudioFormat() const { return format_; }
    // Writes at most what each buffer holds; 0.
    ca::OSStatus moreDataPlease(std::uint32_t frames, ca::AudioBufferList* abl);
    ca::OSStatus renderAudio(QTRAU_Renderable& owner, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) override;
    void readAudioIntoSuppliedBuffer(std::uint32_t frames, AVAudioPCMBuffer& destination) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, "Tone Generator"); }

private:
    AVAudioFormat format_;
};

// A source read out of a ring that a producer on a clock of its own fills (store()). The
// mixer gives such a source a rate-controlled chain.
class QTR_AUDIO2_EXPORT CircularBufferSource : public QTRAU_RenderableWithCircularBuffer {
public:
    CircularBufferSource(const AVAudioFormat& format, std::uint32_t ringFrames, std::uint32_t dequeueLatency,
                         std::uint32_t averagingWindow, std::string name);
    QTRCircularBuffer2* circularBuffer() const override { return ring_.get(); }
    AVAudioFormat producesAudioInFormat() const override { return format_; }
    // Producer side: one thread.
    std::int32_t store(const ca::AudioBufferList* list, std::uint32_t frames) { return ring_->storeSamples(list, frames); }
    // Consumer side: fetch errors give silence and are counted by the ring.
    ca::OSStatus renderAudio(QTRAU_Renderable& owner, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) override;

private:
    AVAudioFormat format_;
    std::unique_ptr<QTRCircularBuffer2> ring_;
};

}  // namespace qtr
