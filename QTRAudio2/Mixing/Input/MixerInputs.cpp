#include "QTRAudio2/Mixing/Input/MixerInputs.h"

#include <cmath>
#include <cstring>

#include <QUuid>

#include <fmt/format.h>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Visualization/AudioUnitDiagram.h"

namespace qtr {
namespace {

AVAudioFormat engineFormatFor(const AVAudioFormat& native, double engineRate) {
    std::optional<AVAudioFormat> f;
    if (native.channelLayout()) f = AVAudioFormat::standardFormat(engineRate, native.channelLayout());
    if (!f) f = AVAudioFormat::standardFormat(engineRate, native.channelCount());
    if (!f) throw AudioErrors(AudioErrors::cannotCreateFormat);
    return *f;
}

void connectOrThrow(AU_AbstractAU& destination, au::AudioUnitBase* source) {
    const ca::OSStatus status = destination.auClassInstance()->audioUnit()->makeConnection(0, source, 0);
    QTRAudioUtils::checkError(status, "Cannot connect the input's units");
}

}  // namespace

void PIDValues::publish() const { newPIDValuesPublisher().send(*this); }
void PIDValues::postDequeueReset() { doDequeueResetPublisher().send(true); }
rx::PassthroughSubject<PIDValues>& PIDValues::newPIDValuesPublisher() {
    static rx::PassthroughSubject<PIDValues> subject;
    return subject;
}
rx::PassthroughSubject<bool>& PIDValues::doDequeueResetPublisher() {
    static rx::PassthroughSubject<bool> subject;
    return subject;
}

AU_ConvertableMixableSource::AU_ConvertableMixableSource(std::shared_ptr<QTRAU_Renderable> source, double engineRate,
                                                         std::optional<std::string> debuggingName)
    : source_(std::move(source)),
      nativeFormat_(source_ ? source_->producesAudioInFormat() : throw AudioErrors(AudioErrors::noAudioUnit)),
      producedFormat_(engineFormatFor(nativeFormat_, engineRate)) {
    converter_ = std::make_unique<AU_AudioConverter>(nativeFormat_, producedFormat_, source_);
    varispeedForSync_ = std::make_unique<AU_Varispeed>(producedFormat_);
    if (debuggingName) converter_->debugDeallocName = *debuggingName;
}

AU_ConvertableMixableSource::~AU_ConvertableMixableSource() = default;

void AU_ConvertableMixableSource::connectNodes() { connectOrThrow(*varispeedForSync_, converter_->audioUnit()); }

AVAudioFormat AU_ConvertableMixableSource::producesAudioInFormat() const {
    if (auto f = varispeedForSync_->format()) return *f;
    return producedFormat_;
}

void AU_ConvertableMixableSource::reset() {
    if (auto* resettable = dynamic_cast<Resettable*>(source_.get())) resettable->reset();
    converter_->audioUnit()->reset();
    varispeedForSync_->varispeedAudioUnit()->reset();
}

void AU_ConvertableMixableSource::redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input,
                                                                   const AVAudioFormat& output) {
    QTRError error;
    if (!converter_->redoSetupBecauseDeviceHasChanged(input, output, &error)) throw AudioErrors::calling(error);
    if (!varispeedForSync_->redoSetupBecauseDeviceHasChanged(output, output, &error)) throw AudioErrors::calling(error);
}

void AU_ConvertableMixableSource::reconfigureConverter(const Completion& whenComplete) {
    const AVAudioFormat source = source_->producesAudioInFormat();
    const AVAudioFormat engine = producesAudioInFormat();
    const AVAudioFormat target = engineFormatFor(source, engine.sampleRate());
    try {
        redoSetupBecauseDeviceHasChanged(source, target);
    } catch (const std::exception& e) {
        whenComplete(false, errorForFailedMethod(e));
        return;
    }
    whenComplete(true, std::nullopt);
}

AU_ConvertableMixableSourceWithCircularBuffer::AU_ConvertableMixableSourceWithCircularBuffer(
    std::shared_ptr<QTRAU_RenderableWithCircularBuffer> source, double engineRate, std::shared_ptr<PIDController2> pid,
    std::optional<std::string> name)
    : AU_ConvertableMixableSource(source, engineRate, name), ringSource_(std::move(source)), pid_(std::move(pid)) {
    varispeedForCircularBuffer_ = std::make_unique<AU_Varispeed>(producedFormat_);
    if (!pid_) pid_ = std::make_shared<PIDController2>(kPIDInterval, kKp, kKi, kKd);
    if (name) debuggingName = *name;
}

void AU_ConvertableMixableSourceWithCircularBuffer::connectNodes() {
    connectOrThrow(*varispeedForCircularBuffer_, converter_->audioUnit());
    connectOrThrow(*varispeedForSync_, varispeedForCircularBuffer_->varispeedAudioUnit());
}

void AU_ConvertableMixableSourceWithCircularBuffer::reset() {
    AU_ConvertableMixableSource::reset();
    varispeedForCircularBuffer_->varispeedAudioUnit()->reset();
}

void AU_ConvertableMixableSourceWithCircularBuffer::redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input,
                                                                                     const AVAudioFormat& output) {
    AU_ConvertableMixableSource::redoSetupBecauseDeviceHasChanged(input, output);
    QTRError error;
    if (!varispeedForCircularBuffer_->redoSetupBecauseDeviceHasChanged(output, output, &error))
        throw AudioErrors::calling(error);
}

AU_MixerSourceTracking::AU_MixerSourceTracking(std::string name_, std::shared_ptr<AU_ConvertableMixableSource> node_,
                                               MonitoringOptions monitoring, double volume_)
    : name(std::move(name_)), node(std::move(node_)) {
    setMonitoring(monitoring);
    setVolume(volume_);
}

std::uint8_t AU_MixerSourceTracking::percentForVolume(double volume) {
    if (!std::isfinite(volume) || volume <= 0) return 0;
    if (volume >= 1) return 100;
    return static_cast<std::uint8_t>(std::floor(volume * 100 + 1e-9));
}

std::string AU_MixerSourceTracking::description() const {
    return fmt::format("<AU_MixerSourceTracking name: {}, bus: {}, volume: {}%, monitoring: {}>", name, onMixerBus.load(),
                       volume.load(), qtr::description(monitoring()));
}

namespace {

AVAudioFormat oneChannel(float rate, bool useMonoLayout, std::uint32_t channels = 1) {
    std::optional<AVAudioFormat> f;
    if (useMonoLayout && channels == 1) {
        f = AVAudioFormat::standardFormat(rate, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Mono));
    }
    if (!f) f = AVAudioFormat::standardFormat(rate, channels);
    if (!f) throw AudioErrors(AudioErrors::cannotCreateFormat);
    return *f;
}

void zeroWhole(ca::AudioBufferList* abl) {
    for (std::uint32_t i = 0; i < abl->numberBuffers; ++i) {
        if (abl->buffers[i].data) std::memset(abl->buffers[i].data, 0, abl->buffers[i].dataByteSize);
    }
}

}  // namespace

SilenceGenerator::SilenceGenerator(float rate, bool useMonoLayout)
    : sampleRate(rate), format_(oneChannel(rate, useMonoLayout)) {}

AVAudioFormat SilenceGenerator::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void SilenceGenerator::setFormat(const AVAudioFormat& format) {
    std::lock_guard lock(mutex_);
    format_ = format;
}

ca::OSStatus SilenceGenerator::moreDataPlease(std::uint32_t, ca::AudioBufferList* abl) {
    if (abl) zeroWhole(abl);
    return 0;
}

ca::OSStatus SilenceGenerator::renderAudio(QTRAU_Renderable& owner, std::uint32_t*, const ca::AudioTimeStamp*,
                                           std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    auto* self = dynamic_cast<SilenceGenerator*>(&owner);
    if (!ioData || !self) return 0;
    return self->moreDataPlease(frames, ioData);
}

SourceOfAudioBuffersError::SourceOfAudioBuffersError(std::int32_t status)
    : status_(status), text_(fmt::format("osStatusError({})", status)) {}

void SilenceGenerator::readAudioIntoSuppliedBuffer(std::uint32_t frames, AVAudioPCMBuffer& destination) {
    if (ca::OSStatus s = moreDataPlease(frames, destination.mutableAudioBufferList()); s != 0) throw AudioErrors::status(s);
}

GraphNodePtr SilenceGenerator::addToGraph(AudioMixingGraph& amg, const std::string& label) {
    return addSilenceToGraph(amg, *this, label);
}

ToneGenerator::ToneGenerator(float rate, float freq, bool useMonoLayout, std::uint32_t channels)
    : sampleRate(rate), frequency(freq),
      id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      format_(oneChannel(rate, useMonoLayout, std::max<std::uint32_t>(1, channels))) {}

ca::OSStatus ToneGenerator::moreDataPlease(std::uint32_t frames, ca::AudioBufferList* abl) {
    if (!abl) return 0;
    constexpr float kTwoPi = 6.283185f;
    const float increment = kTwoPi / sampleRate * frequency;
    std::uint32_t room = frames;
    for (std::uint32_t b = 0; b < abl->numberBuffers; ++b) {
        if (abl->buffers[b].data) room = std::min(room, abl->buffers[b].dataByteSize / 4);
    }
    for (std::uint32_t i = 0; i < room; ++i) {
        const float value = std::sin(currentPhase) * 0.5f;
        float next = currentPhase + increment;
        if (next >= kTwoPi) next -= kTwoPi;
        if (next < 0) next += kTwoPi;
        currentPhase = next;
        for (std::uint32_t b = 0; b < abl->numberBuffers; ++b) {
            if (auto* d = static_cast<float*>(abl->buffers[b].data)) d[i] = value;
        }
    }
    return 0;
}

ca::OSStatus ToneGenerator::renderAudio(QTRAU_Renderable& owner, std::uint32_t*, const ca::AudioTimeStamp*,
                                        std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    auto* self = dynamic_cast<ToneGenerator*>(&owner);
    if (!ioData || !self) return 0;
    return self->moreDataPlease(frames, ioData);
}

void ToneGenerator::readAudioIntoSuppliedBuffer(std::uint32_t frames, AVAudioPCMBuffer& destination) {
    if (ca::OSStatus s = moreDataPlease(frames, destination.mutableAudioBufferList()); s != 0) throw AudioErrors::status(s);
}

GraphNodePtr ToneGenerator::addToGraph(AudioMixingGraph& amg, const std::string& label) {
    auto node = std::make_shared<GraphNode>("Tone: " + id);
    node->label = label;
    node->addTo(&GraphNode::label,
                {fmt::format("Freq: {:.1f}", frequency), "From: " + format_.fullFormat(false, true),
                 "To: " + format_.fullFormat(false, true)},
                "\n");
    amg.nodeMap[node->identifier] = node;
    amg.graph.nodes.push_back(node);
    return node;
}

CircularBufferSource::CircularBufferSource(const AVAudioFormat& format, std::uint32_t ringFrames,
                                           std::uint32_t dequeueLatency, std::uint32_t averagingWindow, std::string name)
    : format_(format),
      ring_(std::make_unique<QTRCircularBuffer2>(format.streamDescription(), ringFrames, std::move(name), dequeueLatency,
                                                 averagingWindow)) {}

ca::OSStatus CircularBufferSource::renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*,
                                               std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    if (!ioData) return 0;
    // A failed fetch leaves silence; the ring counts it.
    ring_->fetchSamples(ioData, frames);
    return 0;
}

}  // namespace qtr
