#include "QTRAudio2/Mixing/Input/MixerInputs.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "QTRAudio2/Extensions/AudioErrors.h"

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
    converter_ = std::make_unique<AU_AudioConverter>(nativeFormat_.streamDescription(), producedFormat_.streamDescription(),
                                                     source_);
    varispeedForSync_ = std::make_unique<AU_VarispeedBase>(producedFormat_.streamDescription());
    if (debuggingName) converter_->debugDeallocName = *debuggingName;
}

AU_ConvertableMixableSource::~AU_ConvertableMixableSource() = default;

void AU_ConvertableMixableSource::connectNodes() { connectOrThrow(*varispeedForSync_, converter_->audioUnit()); }

void AU_ConvertableMixableSource::reset() {
    converter_->audioUnit()->reset();
    varispeedForSync_->varispeedAudioUnit()->reset();
}

AU_ConvertableMixableSourceWithCircularBuffer::AU_ConvertableMixableSourceWithCircularBuffer(
    std::shared_ptr<QTRAU_RenderableWithCircularBuffer> source, double engineRate, std::shared_ptr<PIDController2> pid,
    std::optional<std::string> name)
    : AU_ConvertableMixableSource(source, engineRate, name), ringSource_(std::move(source)), pid_(std::move(pid)) {
    varispeedForCircularBuffer_ = std::make_unique<AU_VarispeedBase>(producedFormat_.streamDescription());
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

AVAudioFormat SilenceGenerator::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void SilenceGenerator::setFormat(const AVAudioFormat& format) {
    std::lock_guard lock(mutex_);
    format_ = format;
}

ca::OSStatus SilenceGenerator::renderAudio(QTRAU_Renderable&, std::uint32_t* flags, const ca::AudioTimeStamp*,
                                           std::uint32_t, std::uint32_t, ca::AudioBufferList* ioData) {
    if (!ioData) return 0;
    for (std::uint32_t i = 0; i < ioData->numberBuffers; ++i) {
        if (ioData->buffers[i].data) std::memset(ioData->buffers[i].data, 0, ioData->buffers[i].dataByteSize);
    }
    if (flags) *flags |= ca::kRenderActionOutputIsSilence;
    return 0;
}

}  // namespace qtr
