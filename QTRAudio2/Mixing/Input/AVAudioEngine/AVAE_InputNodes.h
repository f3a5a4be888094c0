// Source nodes of the audio engine that bring pushed audio into its pull: a node that plays
// out of its own ring buffer (somebody else fills it), the same fed by a microphone's
// capture session, and a tone. Their render blocks run on the thread that pulls the
// engine: no lock, no allocation, no log line there (short reads are counted instead).
//
// And the mixer's input records: name, the format the input is connected in (its channel
// layout decides its crosspoints) and its node.
#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "QTRAudio2/AudioSession/SimpleAudioSession.h"
#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioEngine.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AVAE_ExternallyFedInputNode : public AVAudioSourceNode {
public:
    static constexpr std::uint32_t kRingFrames = 8192;
    // Throws AudioErrors::expectFloat32FormatOnly unless the format is 32-bit float.
    AVAE_ExternallyFedInputNode(const AVAudioFormat& frameFormat, const std::string& nodeName, bool computeAveragePower,
                                const std::string& className = "AVAE_ExternallyFedInputNode");
    ~AVAE_ExternallyFedInputNode() override;

    const std::string& name() const { return name_; }
    const AVAudioFormat& bufferFormat() const { return bufferFormat_; }
    QTRCircularBuffer2* buffer() const { return buffer_.get(); }
    std::string noisyBuffersName() const { return name_ + "-noisyBuffers"; }
    std::atomic<float> averageFetchPower{std::numeric_limits<float>::lowest()};
    std::atomic<bool> computeAveragePower{false};

    // On the render thread: fetches `frameCount` frames into the list. Fewer stored frames
    // than asked, or a list whose buffer count is not the format's channel count, give
    // silence (the list zeroed, the flag set) and 0.
    std::int32_t fetchFromBufferIntoABL(std::uint32_t frameCount, bool& silence, ca::AudioBufferList* abl) noexcept;
    void reset() override;

    std::uint64_t shortFetches() const { return shortFetches_.load(); }
    std::uint64_t badFetches() const { return badFetches_.load(); }

private:
    std::string name_;
    AVAudioFormat bufferFormat_;
    std::unique_ptr<QTRCircularBuffer2> buffer_;
    std::atomic<std::uint64_t> shortFetches_{0}, badFetches_{0};
};

// A microphone's audio at the mixer's rate: its capture session stores into the ring.
// The session is made stopped; whoever connects the node starts it (startCapture) and
// stops it when the node leaves (stopCapture; destruction also stops it).
class QTR_AUDIO2_EXPORT AVAE_AVCaptureDeviceInputNode final : public AVAE_ExternallyFedInputNode {
public:
    // Throws AudioErrors: noAudioDevice for a device without sound-server source,
    // noFormatDescOnDevice, errorCallingAudioMethod when the ring's latency cannot be set.
    AVAE_AVCaptureDeviceInputNode(const CaptureDevice& device, double targetSampleRate,
                                  std::uint32_t otherBufferPlusSafety, bool computePower);
    ~AVAE_AVCaptureDeviceInputNode() override;

    const CaptureDevice& device() const { return device_; }
    double targetSampleRate() const { return targetSampleRate_; }
    const AVAudioFormat& vendedBuffersFormat() const { return vendedBuffersFormat_; }
    SimpleAudioSession* session() const { return session_.get(); }
    bool isRunning() const { return session_ && session_->isRunning(); }
    std::atomic<float> averageStorePower{std::numeric_limits<float>::lowest()};
    std::optional<ca::AudioStreamDescription> outputFormat(std::uint32_t bus) const override;

    void startCapture();
    void stopCapture();

private:
    static AVAudioFormat vendedFormatFor(const CaptureDevice& device, double targetSampleRate);
    static void storePower(void* context, const ca::AudioBufferList* list);
    CaptureDevice device_;
    double targetSampleRate_;
    AVAudioFormat vendedBuffersFormat_;
    std::unique_ptr<SimpleAudioSession> session_;
};

// A sine test tone as a node: one channel of 32-bit float at the given rate.
class QTR_AUDIO2_EXPORT AVAE_ToneNode final : public AVAudioSourceNode {
public:
    AVAE_ToneNode(float sampleRate, float frequency);
    ~AVAE_ToneNode() override;
    ToneGenerator& tg() { return *tg_; }
    std::uint32_t numberOfOutputs() const override { return 1; }
    // The generator's format for every bus.
    std::optional<ca::AudioStreamDescription> outputFormat(std::uint32_t bus) const override;

private:
    std::shared_ptr<ToneGenerator> tg_;
};

// A buffered device input of the Audio Unit route as an engine node: it plays out of the
// input's ring. Failed fetches (and an input without ring) are heard as silence and counted.
class QTR_AUDIO2_EXPORT AVAE_AUDeviceInputAdapter final : public AVAudioSourceNode {
public:
    // Throws AudioErrors::errorCallingAudioMethod when the input has no format.
    explicit AVAE_AUDeviceInputAdapter(std::shared_ptr<AU_BufferedDeviceInput> input);
    const std::shared_ptr<AU_BufferedDeviceInput>& input() const { return input_; }
    const AVAudioFormat& defaultOutputFormat() const { return defaultOutputFormat_; }
    std::uint32_t numberOfOutputs() const override { return 1; }
    // The input's current format on every bus, or the one it had at construction.
    std::optional<ca::AudioStreamDescription> outputFormat(std::uint32_t bus) const override;
    std::uint64_t failedFetches() const { return failedFetches_.load(); }

private:
    static AVAudioFormat formatOf(const AU_BufferedDeviceInput& input);
    std::shared_ptr<AU_BufferedDeviceInput> input_;
    AVAudioFormat defaultOutputFormat_;
    std::atomic<std::uint64_t> failedFetches_{0};
};

class QTR_AUDIO2_EXPORT AVAE_MixerInputTracking : public GraphNodeIdentifiable {
public:
    AVAE_MixerInputTracking(std::string name, AVAudioFormat format, std::shared_ptr<AVAudioNode> audioNode)
        : name(std::move(name)), format(std::move(format)), audioNode(std::move(audioNode)) {}
    ~AVAE_MixerInputTracking() override = default;
    const std::string name;
    const AVAudioFormat format;
    const std::shared_ptr<AVAudioNode> audioNode;
    AVAE_ExternallyFedInputNode* externallyFedNode() const {
        return dynamic_cast<AVAE_ExternallyFedInputNode*>(audioNode.get());
    }
    std::string labelForGraphNode() const override { return qtr::labelForGraphNode(*audioNode); }
    std::string identifierForGraphNode() const override { return qtr::identifierForGraphNode(*audioNode); }
};
using AVAE_MixerInputTrackingPtr = std::shared_ptr<AVAE_MixerInputTracking>;

class QTR_AUDIO2_EXPORT DeviceTracking final : public AVAE_MixerInputTracking {
public:
    // Throws AudioErrors::noLayoutInFormat when the node's bus-0 format has no layout.
    DeviceTracking(const std::string& name, const CaptureDevice& device,
                   const std::shared_ptr<AVAE_AVCaptureDeviceInputNode>& node);
    const CaptureDevice device;
    AVAE_AVCaptureDeviceInputNode& captureNode() const { return static_cast<AVAE_AVCaptureDeviceInputNode&>(*audioNode); }

private:
    static AVAudioFormat layoutFormatOf(const AVAE_AVCaptureDeviceInputNode& node);
};

// A record fed by whoever has sample buffers for it.
class QTR_AUDIO2_EXPORT SenderTracking final : public AVAE_MixerInputTracking {
public:
    using AVAE_MixerInputTracking::AVAE_MixerInputTracking;
    // Stores into the node's ring when the node is externally fed; otherwise nothing.
    void supplyAudioBuffer(const platform::AudioSampleBuffer& sampleBuffer);
};

}  // namespace qtr
