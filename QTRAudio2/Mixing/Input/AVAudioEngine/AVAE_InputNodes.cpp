#include "QTRAudio2/Mixing/Input/AVAudioEngine/AVAE_InputNodes.h"

#include <cstring>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Extensions/FormatExtensions.h"
#include "QTRAudio2/Levels/AudioLevelBallistics.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {

const AVAudioFormat& requireFloat(const AVAudioFormat& format) {
    if (format.commonFormat() != AVAudioCommonFormat::pcmFormatFloat32)
        throw AudioErrors(AudioErrors::expectFloat32FormatOnly);
    return format;
}

void silenceList(ca::AudioBufferList* abl, std::uint32_t frames) {
    if (!abl) return;
    for (std::uint32_t i = 0; i < abl->numberBuffers; ++i) {
        auto& b = abl->buffers[i];
        if (b.data) std::memset(b.data, 0, std::min<std::size_t>(b.dataByteSize, frames * sizeof(float)));
    }
}

}  // namespace

// ---- externally fed ----

AVAE_ExternallyFedInputNode::AVAE_ExternallyFedInputNode(const AVAudioFormat& frameFormat, const std::string& nodeName,
                                                         bool computePower, const std::string& className)
    : AVAudioSourceNode(
          [this](bool& silence, const ca::AudioTimeStamp&, std::uint32_t frames, ca::AudioBufferList* abl) -> ca::OSStatus {
              return fetchFromBufferIntoABL(frames, silence, abl) > 0 ? 0 : 2;
          },
          requireFloat(frameFormat).streamDescription(), className),
      name_(nodeName), bufferFormat_(frameFormat) {
    computeAveragePower.store(computePower);
    buffer_ = std::make_unique<QTRCircularBuffer2>(frameFormat.streamDescription(), kRingFrames, nodeName);
}

AVAE_ExternallyFedInputNode::~AVAE_ExternallyFedInputNode() = default;

std::int32_t AVAE_ExternallyFedInputNode::fetchFromBufferIntoABL(std::uint32_t frameCount, bool& silence,
                                                                 ca::AudioBufferList* abl) noexcept {
    if (!buffer_ || buffer_->numberOfFramesInBuffer() < static_cast<std::int64_t>(frameCount)) {
        // Not enough yet: silence, and the list must not keep whatever it held before.
        shortFetches_.fetch_add(1, std::memory_order_relaxed);
        silence = true;
        silenceList(abl, frameCount);
        return 0;
    }
    if (!abl || abl->numberBuffers != bufferFormat_.channelCount()) {
        badFetches_.fetch_add(1, std::memory_order_relaxed);
        silence = true;
        silenceList(abl, frameCount);
        return 0;
    }
    const std::int32_t result = buffer_->fetchSamples(abl, frameCount);
    if (computeAveragePower.load(std::memory_order_relaxed) && result > 0)
        averageFetchPower.store(ballisticPower(abl, averageFetchPower.load(std::memory_order_relaxed), 0.02f, 1000.0f),
                                std::memory_order_relaxed);
    return result;
}

void AVAE_ExternallyFedInputNode::reset() {
    AVAudioSourceNode::reset();
    if (buffer_) buffer_->reset();
}

// ---- capture device ----

AVAudioFormat AVAE_AVCaptureDeviceInputNode::vendedFormatFor(const CaptureDevice& device, double targetSampleRate) {
    auto audioDevice = device.qtrAudioDevice();
    if (!audioDevice) throw AudioErrors(AudioErrors::noAudioDevice);
    const std::uint32_t channels = audioDevice->recordingChannelCount();
    const double rate = audioDevice->nominalSampleRate();
    if (channels == 0 || !(rate > 0)) throw AudioErrors(AudioErrors::noFormatDescOnDevice);
    auto layout = createUsingCustomLayout(channels, DefaultChannelOptionStandardLayouts);
    auto native = AVAudioFormat::standardFormat(rate, layout);
    if (!native) throw AudioErrors(AudioErrors::cannotCreateFormat);
    QTR_LOG_INFO(Shared2::audio(), "{} (hardware/native) format: {}, layout: {}", device.localizedName,
                 native->fullFormat(true, false), readableDescription(*layout));
    auto vended = native->withSampleRateDeinterleaved(targetSampleRate);
    if (!vended) throw AudioErrors(AudioErrors::cannotCreateFormat);
    return *vended;
}

AVAE_AVCaptureDeviceInputNode::AVAE_AVCaptureDeviceInputNode(const CaptureDevice& device, double targetSampleRate,
                                                             std::uint32_t otherBufferPlusSafety, bool computePower)
    : AVAE_ExternallyFedInputNode(vendedFormatFor(device, targetSampleRate), device.localizedName, computePower,
                                  "AVAE_AVCaptureDeviceInputNode"),
      device_(device), targetSampleRate_(targetSampleRate), vendedBuffersFormat_(bufferFormat()) {
    session_ = std::make_unique<SimpleAudioSession>(device, true, targetSampleRate);
    session_->setSender([this](const platform::AudioSampleBuffer& sample) {
        if (auto* ring = buffer()) ring->storeSamples(sample, &AVAE_AVCaptureDeviceInputNode::storePower, this);
    });
    auto audioDevice = device.qtrAudioDevice();
    if (!audioDevice) throw AudioErrors(AudioErrors::noAudioDevice);
    QTRError error;
    if (!buffer()->computeDequeueLatencyFor(audioDevice, otherBufferPlusSafety, &error)) throw AudioErrors::calling(error);
    QTR_LOG_INFO(Shared2::audio(), "Expecting {} to vend using prepared format: {}, with pull latency: {}",
                 device.localizedName, vendedBuffersFormat_.complexFormat(), buffer()->dequeueLatency());
}

AVAE_AVCaptureDeviceInputNode::~AVAE_AVCaptureDeviceInputNode() {
    // The session's thread stores into our ring: it stops before the ring goes.
    session_.reset();
}

void AVAE_AVCaptureDeviceInputNode::storePower(void* context, const ca::AudioBufferList* list) {
    auto* self = static_cast<AVAE_AVCaptureDeviceInputNode*>(context);
    if (self->computeAveragePower.load(std::memory_order_relaxed))
        self->averageStorePower.store(ballisticPower(list, self->averageStorePower.load(), 0.02f, 1000.0f));
}

std::optional<ca::AudioStreamDescription> AVAE_AVCaptureDeviceInputNode::outputFormat(std::uint32_t bus) const {
    if (bus == 0) return vendedBuffersFormat_.streamDescription();
    return AVAudioSourceNode::outputFormat(bus);
}

void AVAE_AVCaptureDeviceInputNode::startCapture() {
    if (session_) session_->start();
}

void AVAE_AVCaptureDeviceInputNode::stopCapture() {
    if (session_) session_->stop();
}

// ---- tone ----

AVAE_ToneNode::AVAE_ToneNode(float sampleRate, float frequency)
    : AVAudioSourceNode(
          [this](bool& silence, const ca::AudioTimeStamp&, std::uint32_t frames, ca::AudioBufferList* abl) -> ca::OSStatus {
              silence = false;
              return tg_->moreDataPlease(frames, abl) == 0 ? 0 : -1;
          },
          ca::AudioStreamDescription::float32(sampleRate, 1), "AVAE_ToneNode"),
      tg_(std::make_shared<ToneGenerator>(sampleRate, frequency, false)) {}

AVAE_ToneNode::~AVAE_ToneNode() { QTR_LOG_DEBUG(Shared2::audio(), "BYEEEEEEEEEE"); }

std::optional<ca::AudioStreamDescription> AVAE_ToneNode::outputFormat(std::uint32_t) const {
    return tg_->format().streamDescription();
}

// ---- device-input adapter ----

AVAudioFormat AVAE_AUDeviceInputAdapter::formatOf(const AU_BufferedDeviceInput& input) {
    QTRError error;
    auto format = input.normalizedDeviceFormat(&error);
    if (!format) throw AudioErrors::calling(error);
    return *format;
}

AVAE_AUDeviceInputAdapter::AVAE_AUDeviceInputAdapter(std::shared_ptr<AU_BufferedDeviceInput> input)
    : AVAudioSourceNode(
          [this](bool& silence, const ca::AudioTimeStamp&, std::uint32_t frames, ca::AudioBufferList* abl) -> ca::OSStatus {
              silence = false;
              QTRCircularBuffer2* ring = input_ ? input_->buffer() : nullptr;
              const std::int32_t result = ring ? ring->fetchSamples(abl, frames) : -1;
              if (result >= 0) return 0;
              failedFetches_.fetch_add(1, std::memory_order_relaxed);  // counted: no log line on this thread
              return 1;
          },
          formatOf(*input).streamDescription(), "AVAE_AUDeviceInputAdapter"),
      input_(std::move(input)), defaultOutputFormat_(formatOf(*input_)) {}

std::optional<ca::AudioStreamDescription> AVAE_AUDeviceInputAdapter::outputFormat(std::uint32_t) const {
    QTRError error;
    if (auto format = input_->normalizedDeviceFormat(&error)) return format->streamDescription();
    QTR_LOG_ERROR(Shared2::audio(), "Could not get output format for {}. {}", description(), error.localizedDescription());
    return defaultOutputFormat_.streamDescription();
}

// ---- records ----

AVAudioFormat DeviceTracking::layoutFormatOf(const AVAE_AVCaptureDeviceInputNode& node) {
    auto format = outputFormatOf(node, 0);
    if (!format || !format->channelLayout()) throw AudioErrors(AudioErrors::noLayoutInFormat);
    return *format;
}

DeviceTracking::DeviceTracking(const std::string& name, const CaptureDevice& device,
                               const std::shared_ptr<AVAE_AVCaptureDeviceInputNode>& node)
    : AVAE_MixerInputTracking(name, node->vendedBuffersFormat().channelLayout()
                                        ? node->vendedBuffersFormat()
                                        : throw AudioErrors(AudioErrors::noLayoutInFormat),
                              node),
      device(device) {}

void SenderTracking::supplyAudioBuffer(const platform::AudioSampleBuffer& sampleBuffer) {
    if (auto* node = externallyFedNode())
        if (auto* ring = node->buffer()) ring->storeSamples(sampleBuffer);
}

}  // namespace qtr
