// A small audio engine: nodes attached to it and connected output bus to input bus, pulled
// from its output node. Sources are render blocks; a unit node hosts one of our units (the
// matrix mixer); the main mixer sums its inputs and converts them to its output format; the
// output node either plays on a device through a hardware unit (realtime) or is pulled by
// whoever calls renderManually (manual rendering, no device at all).
//
//   AudioEngine engine;
//   auto tone = std::make_shared<SourceNode>(block, AudioStreamDescription::float32(48000, 1));
//   engine.attach(tone);
//   engine.connect(*tone, engine.mainMixerNode(), 0, 0, fmt);
//   engine.connect(engine.mainMixerNode(), engine.outputNode(), 0, 0, fmt);
//   engine.enableManualRenderingMode(fmt, 2048);
//   engine.start();
//   engine.renderManually(512, list, &error);     // on any one thread, real-time safe
//
// Threads: structure (attach, connect, start, stop, formats) from one configuration thread
// at a time; rendering (renderManually, or the device's I/O thread) only try-locks the
// structure: a pass that finds the graph being changed answers silence at once. Every
// format in the graph is 32-bit float, non-interleaved.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitBase.h"
#include "platform/coreaudio/ConverterUnit.h"

namespace qtr::platform::au {

class AudioEngine;
class EngineNode;
class HALUnit;

// Where an output bus leads: a node's input bus.
struct QTR_SHARED2_COREAUDIO_EXPORT ConnectionPoint {
    EngineNode* node = nullptr;
    std::uint32_t bus = 0;
    std::string description() const;
};

// Brings a pull source of one format to another: straight through when both agree, else
// through a converter (rate and channel count). Prepared off the render thread.
class QTR_SHARED2_COREAUDIO_EXPORT FormatStage {
public:
    using Pull = OSStatus (*)(void* context, RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t frames,
                              AudioBufferList* out);
    FormatStage() = default;
    ~FormatStage();
    OSStatus prepare(const AudioStreamDescription& from, const AudioStreamDescription& to, std::uint32_t maxFrames,
                     Pull pull, void* context);
    void release();
    void reset();
    bool converts() const { return converter_ != nullptr; }
    // Real-time: fills `out` (buffers sized by the caller) with `frames` frames of `to`.
    OSStatus render(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t frames, AudioBufferList* out);

private:
    static OSStatus converterInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t bus,
                                   std::uint32_t frames, AudioBufferList* data);
    Pull pull_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<ConverterUnit> converter_;
};

class QTR_SHARED2_COREAUDIO_EXPORT EngineNode {
public:
    EngineNode(std::string className, std::uint32_t inputs, std::uint32_t outputs);
    virtual ~EngineNode();
    EngineNode(const EngineNode&) = delete;
    EngineNode& operator=(const EngineNode&) = delete;

    const std::string& className() const { return className_; }
    // "ClassName<0x...>": distinct for every node object alive.
    std::string description() const;
    AudioEngine* engine() const { return engine_.load(); }

    virtual std::uint32_t numberOfInputs() const { return static_cast<std::uint32_t>(inputs_.size()); }
    virtual std::uint32_t numberOfOutputs() const { return static_cast<std::uint32_t>(outputFormats_.size()); }
    // The format an input bus is connected in; nothing when unconnected.
    virtual std::optional<AudioStreamDescription> inputFormat(std::uint32_t bus) const;
    // The format of an output bus: its connection's, else the node's own default.
    virtual std::optional<AudioStreamDescription> outputFormat(std::uint32_t bus) const;
    // Clears render history (converters, pulled state).
    virtual void reset();

protected:
    friend class AudioEngine;
    friend class FormatStage;

    struct Input {
        EngineNode* source = nullptr;
        std::uint32_t sourceBus = 0;
        AudioStreamDescription format;
        EngineNode* owner = nullptr;
        std::uint32_t bus = 0;
    };

    // Real-time: renders `frames` frames of an output bus into `out`.
    virtual OSStatus renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t bus,
                                  std::uint32_t frames, AudioBufferList* out) = 0;
    // With the engine's structure lock held: make render-side memory for `maxFrames`.
    virtual OSStatus prepare(std::uint32_t maxFrames);
    virtual void release() {}
    // The node's own output format when the bus is not connected.
    virtual std::optional<AudioStreamDescription> defaultOutputFormat(std::uint32_t) const { return std::nullopt; }
    // Whether an input bus may be connected in `format` (and takes it); with the lock held.
    virtual OSStatus acceptInput(std::uint32_t bus, const AudioStreamDescription& format);
    virtual void inputDisconnected(std::uint32_t) {}
    // Input buses grow on demand for nodes that take any number of inputs.
    virtual bool growsInputs() const { return false; }
    std::uint32_t nextAvailableInputBus() const;

    // Real-time: pulls the source connected to an input bus in its connection format.
    OSStatus pullInput(std::uint32_t bus, RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t frames,
                       AudioBufferList* out);
    static OSStatus pullInputThunk(void* context, RenderActionFlags* flags, const AudioTimeStamp& time,
                                   std::uint32_t frames, AudioBufferList* out);

    std::vector<std::unique_ptr<Input>> inputs_;  // one per input bus; source null: unconnected
    std::vector<std::optional<AudioStreamDescription>> outputFormats_;
    std::vector<std::vector<ConnectionPoint>> outputConnections_;

private:
    std::string className_;
    std::atomic<AudioEngine*> engine_{nullptr};
};

// A source that calls a render block. Its block renders in the render format; the node
// converts to the format its output is connected in. A failing block is heard as silence
// (and counted); a block that says it rendered silence is zeroed.
class QTR_SHARED2_COREAUDIO_EXPORT SourceNode : public EngineNode {
public:
    // isSilence, time, frames, buffers to fill -> status (0: rendered).
    using RenderBlock = std::function<OSStatus(bool& isSilence, const AudioTimeStamp& time, std::uint32_t frames,
                                               AudioBufferList* data)>;
    // Without a render format the node renders in its output format on bus 0.
    SourceNode(RenderBlock block, std::optional<AudioStreamDescription> renderFormat,
               std::string className = "AVAudioSourceNode");
    ~SourceNode() override;

    std::optional<AudioStreamDescription> renderFormat() const;
    std::uint64_t failedRenders() const { return failedRenders_.load(std::memory_order_relaxed); }
    std::uint64_t renders() const { return renders_.load(std::memory_order_relaxed); }
    void reset() override;

protected:
    OSStatus renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t bus, std::uint32_t frames,
                          AudioBufferList* out) override;
    OSStatus prepare(std::uint32_t maxFrames) override;
    void release() override { stage_.release(); }
    std::optional<AudioStreamDescription> defaultOutputFormat(std::uint32_t) const override { return renderFormat_; }

private:
    static OSStatus callBlock(void* context, RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t frames,
                              AudioBufferList* out);
    RenderBlock block_;
    std::optional<AudioStreamDescription> renderFormat_;
    AudioStreamDescription preparedRenderFormat_;
    FormatStage stage_;
    std::atomic<std::uint64_t> failedRenders_{0}, renders_{0};
};

// Hosts one of our units (not owned; it must outlive the node). Connections to its input
// buses set the unit's input formats and render callbacks; it renders its output bus.
class QTR_SHARED2_COREAUDIO_EXPORT UnitNode : public EngineNode {
public:
    explicit UnitNode(AudioUnitBase* unit, std::string className = "AVAudioUnit");
    AudioUnitBase* hostedUnit() const { return unit_; }
    std::uint32_t numberOfInputs() const override;
    std::uint32_t numberOfOutputs() const override;
    std::optional<AudioStreamDescription> inputFormat(std::uint32_t bus) const override;
    std::optional<AudioStreamDescription> outputFormat(std::uint32_t bus) const override;
    void reset() override;

protected:
    OSStatus renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t bus, std::uint32_t frames,
                          AudioBufferList* out) override;
    OSStatus prepare(std::uint32_t maxFrames) override;
    OSStatus acceptInput(std::uint32_t bus, const AudioStreamDescription& format) override;
    void inputDisconnected(std::uint32_t bus) override;

private:
    static OSStatus unitInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t bus,
                              std::uint32_t frames, AudioBufferList* data);
    AudioUnitBase* unit_;
};

// The main mixer: every input converted to the output format and summed, times the
// output volume.
class QTR_SHARED2_COREAUDIO_EXPORT MixerNode final : public EngineNode {
public:
    MixerNode();
    float outputVolume() const { return volume_.load(); }
    void setOutputVolume(float volume) { volume_.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f); }
    void reset() override;

protected:
    OSStatus renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t bus, std::uint32_t frames,
                          AudioBufferList* out) override;
    OSStatus prepare(std::uint32_t maxFrames) override;
    void release() override;
    std::optional<AudioStreamDescription> defaultOutputFormat(std::uint32_t) const override;
    bool growsInputs() const override { return true; }

private:
    std::atomic<float> volume_{1.0f};
    std::vector<std::unique_ptr<FormatStage>> stages_;
    ca::AudioBufferListStorage scratch_;
};

// The engine's last node. Realtime: a hardware unit on the chosen device pulls it.
// Manual rendering: renderManually pulls it in the manual-rendering format.
class QTR_SHARED2_COREAUDIO_EXPORT OutputNode final : public EngineNode {
public:
    OutputNode();
    ~OutputNode() override;
    // The hardware unit of realtime mode (nullptr in manual rendering mode).
    HALUnit* hardwareUnit() const;
    // The device played in realtime mode: its id, UID and output format (the format the
    // main mixer feeds it in when connected without one).
    OSStatus setDevice(std::uint32_t deviceID, const std::string& uid, const AudioStreamDescription& deviceFormat);
    std::string deviceUID() const;
    std::optional<AudioStreamDescription> outputFormat(std::uint32_t bus) const override;

protected:
    OSStatus renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t bus, std::uint32_t frames,
                          AudioBufferList* out) override;
    OSStatus prepare(std::uint32_t maxFrames) override;
    void release() override { stage_.release(); }

private:
    friend class AudioEngine;
    static OSStatus halInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t bus,
                             std::uint32_t frames, AudioBufferList* data);
    static void halRunningChanged(void* userData, AudioUnitBase* unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element);
    FormatStage stage_;
    std::unique_ptr<HALUnit> hal_;
    std::uint32_t deviceID_ = 0;
    std::string deviceUID_;
    std::optional<AudioStreamDescription> deviceFormat_;
};

enum class ManualRenderingStatus : std::int32_t {
    error = -1,
    success = 0,
    insufficientDataFromInputNode = 1,
    cannotDoInCurrentContext = 2,
};

class QTR_SHARED2_COREAUDIO_EXPORT AudioEngine {
public:
    static constexpr std::uint32_t kRealtimeMaximumFrames = 4096;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Nodes are shared: the engine keeps every attached node alive until it is detached.
    void attach(const std::shared_ptr<EngineNode>& node);
    // Disconnects every bus of the node first. Unknown nodes are ignored.
    void detach(EngineNode& node);
    bool isAttached(const EngineNode& node) const;
    // In attach order (the main mixer and the output node are attached from the start).
    std::vector<EngineNode*> attachedNodes() const;

    // Connects an output bus to an input bus in `format` (nothing: the source's output
    // format). A bus already connected is disconnected first. Fails (nothing changes)
    // for a node of another engine, a bus out of range, or a format that is not 32-bit
    // float non-interleaved or that the destination refuses.
    OSStatus connect(EngineNode& source, EngineNode& destination, std::uint32_t sourceBus, std::uint32_t destinationBus,
                     std::optional<AudioStreamDescription> format);
    // To the destination's next free input bus.
    OSStatus connect(EngineNode& source, EngineNode& destination, std::optional<AudioStreamDescription> format);
    void disconnectNodeInput(EngineNode& node);
    void disconnectNodeInput(EngineNode& node, std::uint32_t bus);
    void disconnectNodeOutput(EngineNode& node);
    // Empty for a node of another engine or a bus out of range. A list that cannot be made
    // (no memory for the copy) throws rather than passing for "no connections".
    std::vector<ConnectionPoint> outputConnectionPoints(const EngineNode& node, std::uint32_t bus) const;
    std::optional<ConnectionPoint> inputConnectionPoint(const EngineNode& node, std::uint32_t bus) const noexcept;

    MixerNode& mainMixerNode();
    OutputNode& outputNode() { return *output_; }
    std::shared_ptr<MixerNode> mainMixerNodePtr();

    // Manual rendering (realtime flavour): only while stopped. 1...4096 frames.
    OSStatus enableManualRenderingMode(const AudioStreamDescription& format, std::uint32_t maximumFrameCount);
    void disableManualRenderingMode();
    bool isInManualRenderingMode() const { return manual_.load(); }
    AudioStreamDescription manualRenderingFormat() const;
    std::uint32_t manualRenderingMaximumFrameCount() const { return manualMaxFrames_.load(); }
    // Real-time safe. Fills `list` (the caller's buffers, one per channel of the manual
    // format) with `frames` frames. A graph being changed answers cannotDoInCurrentContext,
    // a stopped engine or too many frames answer error; all three leave silence in `list`.
    ManualRenderingStatus renderManually(std::uint32_t frames, AudioBufferList* list, OSStatus* error) noexcept;

    void prepare();
    OSStatus start();
    void stop();
    void reset();
    bool isRunning() const { return running_.load(); }
    std::uint64_t manualRenders() const { return manualRenders_.load(std::memory_order_relaxed); }

    // Told when the realtime output stops without being asked (device gone, stream failed,
    // server lost); on a backend thread. Returns a token for removal.
    using ConfigurationObserver = std::function<void()>;
    std::uint64_t addConfigurationChangeObserver(ConfigurationObserver observer);
    void removeConfigurationChangeObserver(std::uint64_t token);
    std::size_t configurationObserverCount() const;
    // Runs the observers (the output node calls it; tests may too).
    void postConfigurationChange();

private:
    friend class OutputNode;
    EngineNode* findLocked(const EngineNode& node) const;
    void disconnectInputLocked(EngineNode& node, std::uint32_t bus);
    OSStatus prepareLocked();
    void releaseLocked();

    mutable std::mutex structure_;  // render side: try_lock only
    std::vector<std::shared_ptr<EngineNode>> nodes_;
    std::shared_ptr<MixerNode> mainMixer_;
    std::shared_ptr<OutputNode> output_;
    std::atomic<bool> running_{false};
    std::atomic<bool> prepared_{false};
    std::atomic<bool> manual_{false};
    AudioStreamDescription manualFormat_;
    std::atomic<std::uint32_t> manualMaxFrames_{0};
    double sampleTime_ = 0;  // render side
    std::atomic<std::uint64_t> manualRenders_{0};
    std::atomic<bool> stopRequested_{false};

    mutable std::mutex observersMutex_;
    std::vector<std::pair<std::uint64_t, ConfigurationObserver>> observers_;
    std::uint64_t nextObserver_ = 1;
};

}  // namespace qtr::platform::au
