#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/Mixing/AudioUnit/MatrixMixerUtils.h"
#include "QTRShared2/Audio/AudioDevice/AudioChannel.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "platform/coreaudio/MatrixMixerUnit.h"

namespace qtr {

std::string debugRenderFlags(std::uint32_t flags) {
    static const std::pair<std::uint32_t, const char*> kNames[] = {
        {0x4, "kAudioUnitRenderAction_PreRender"},
        {0x8, "kAudioUnitRenderAction_PostRender"},
        {0x10, "kAudioUnitRenderAction_OutputIsSilence"},
        {0x20, "kAudioOfflineUnitRenderAction_Preflight"},
        {0x40, "kAudioOfflineUnitRenderAction_Render"},
        {0x80, "kAudioOfflineUnitRenderAction_Complete"},
        {0x100, "** kAudioUnitRenderAction_PostRenderError **"},
        {0x200, "kAudioUnitRenderAction_DoNotCheckRenderArgs"},
    };
    std::string text;
    for (const auto& [bit, name] : kNames) {
        if (!(flags & bit)) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

namespace {
au::MatrixMixerUnit* matrixUnit(const QTRAUClass& wrapper) {
    return dynamic_cast<au::MatrixMixerUnit*>(wrapper.audioUnit());
}
float clampGain(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

bool QTRMatrixMixer::defaultAfterInitialization(QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    auto* unit = audioUnit();
    if (!setError(error, unit->setParameter(au::kMatrixMixerParamEnable, au::kScopeInput, 0, 1.0f), "Cannot enable input bus"))
        return false;
    if (!setError(error, unit->setParameter(au::kMatrixMixerParamEnable, au::kScopeOutput, 0, 1.0f), "Cannot enable output bus"))
        return false;
    const std::uint32_t outs = numberOfOutputChannels();
    for (std::uint32_t j = 0; j < outs; ++j) {
        auto status = unit->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, au::crosspointElement(j, j), 0.0f);
        // A diagonal beyond the inputs does not exist; only the output volume matters then.
        if (status == au::kErrInvalidElement) status = 0;
        if (!setError(error, status, "Cannot set volume on channel")) return false;
        if (!setError(error, unit->setParameter(au::kMatrixMixerParamVolume, au::kScopeOutput, j, 1.0f),
                      "Cannot set volume on channel"))
            return false;
    }
    const std::uint32_t ins = numberOfInputChannels();
    for (std::uint32_t i = 0; i < ins; ++i)
        if (!setInputVolume(i, 1.0f, error)) return false;
    return setError(error, unit->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, au::kMatrixMasterElement, 0.0f),
                    "Cannot set new master volume to 0.00");
}

std::uint32_t QTRMatrixMixer::inputBusCount() const {
    mustHaveValidAudioUnit(nullptr);
    return audioUnit()->elementCount(au::kScopeInput);
}

std::uint32_t QTRMatrixMixer::outputBusCount() const {
    mustHaveValidAudioUnit(nullptr);
    return audioUnit()->elementCount(au::kScopeOutput);
}

float QTRMatrixMixer::masterVolume() const {
    mustHaveValidAudioUnit(nullptr);
    float v = 0;
    checkError(audioUnit()->getParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, au::kMatrixMasterElement, v),
               "Cannot get volume");
    return v;
}

void QTRMatrixMixer::setMasterVolume(float volume) {
    mustHaveValidAudioUnit(nullptr);
    checkError(audioUnit()->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, au::kMatrixMasterElement, volume),
               fmt::format("Cannot set new master volume to {:2.2f}", volume));
}

bool QTRMatrixMixer::meteringEnabled() const {
    mustHaveValidAudioUnit(nullptr);
    auto* unit = matrixUnit(*this);
    if (!unit) checkError(au::kErrInvalidProperty, "Cannot get metering mode state");
    return unit->meteringEnabled();
}

void QTRMatrixMixer::setMeteringEnabled(bool on) {
    mustHaveValidAudioUnit(nullptr);
    auto* unit = matrixUnit(*this);
    if (!unit) checkError(au::kErrInvalidProperty, "Unable to enable metering");
    unit->setMeteringEnabled(on);
}

std::uint32_t QTRMatrixMixer::numberOfInputChannels() const {
    mustHaveValidAudioUnit(nullptr);
    auto* unit = matrixUnit(*this);
    if (!unit) checkError(au::kErrInvalidProperty, "Unable to get the number of input channels");
    std::uint32_t ins = 0, outs = 0;
    unit->matrixDimensions(ins, outs);
    return ins;
}

std::uint32_t QTRMatrixMixer::numberOfOutputChannels() const {
    mustHaveValidAudioUnit(nullptr);
    auto* unit = matrixUnit(*this);
    if (!unit) checkError(au::kErrInvalidProperty, "Unable to get the number of output channels");
    std::uint32_t ins = 0, outs = 0;
    unit->matrixDimensions(ins, outs);
    return outs;
}

bool QTRMatrixMixer::setInputBusCount(std::uint32_t count, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, caAudioUnit().SetElementCount(au::kScopeInput, count), "Unable to set the input bus count");
}

bool QTRMatrixMixer::setOutputBusCount(std::uint32_t count, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, caAudioUnit().SetElementCount(au::kScopeOutput, count), "Unable to set the output bus count");
}

float QTRMatrixMixer::getCrosspoint(std::uint32_t input, std::uint32_t output) const {
    if (!isAudioUnitValid() || input >= numberOfInputChannels() || output >= numberOfOutputChannels()) return 0.0f;
    float v = 0;
    const auto status =
        audioUnit()->getParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, au::crosspointElement(input, output), v);
    if (status != 0) {
        QTR_LOG_ERROR(audioLogger(), "Cannot get cross point input: {}, output: {}, error 0x{:x}", input, output,
                      static_cast<std::uint32_t>(status));
        return 0.0f;
    }
    return v;
}

void QTRMatrixMixer::setupCrosspoint(std::uint32_t input, std::uint32_t output, float volume) {
    if (!isAudioUnitValid() || input >= numberOfInputChannels() || output >= numberOfOutputChannels()) return;
    const float gain = std::isnan(volume) ? volume : clampGain(volume);
    const auto status =
        audioUnit()->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, au::crosspointElement(input, output), gain);
    if (status != 0)
        QTR_LOG_ERROR(audioLogger(), "Cannot set cross point input: {}, output: {}, volume {:2.2f}, error 0x{:x}", input,
                      output, volume, static_cast<std::uint32_t>(status));
}

bool QTRMatrixMixer::setInputVolume(std::uint32_t channel, float volume, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    const auto status = audioUnit()->setParameter(au::kMatrixMixerParamVolume, au::kScopeInput, channel, volume);
    return setError(error, status,
                    fmt::format("{} - Failed to set volume for channel {}, to {:2.2f} - err: {}", unitName(), channel,
                                volume, status));
}

void QTRMatrixMixer::setVolumesAndEnabledFrom(AudioDevice& device) {
    for (const auto& channel : device.recordChannels()) {
        if (!channel || channel->index() < 0) continue;
        const float volume = !channel->enabled() ? 0.0f : channel->canSetInputVolume() ? 1.0f : channel->volume();
        QTRError ignored;
        setInputVolume(static_cast<std::uint32_t>(channel->index()), volume, &ignored);
    }
}

bool QTRMatrixMixer::setMasterOutputVolume(float volume, std::uint32_t channel, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    const auto status = audioUnit()->setParameter(au::kMatrixMixerParamVolume, au::kScopeOutput, channel, volume);
    return setError(error, status,
                    fmt::format("{} - Failed to set volume for output channel {}, to {:2.2f} - err: {}", unitName(),
                                channel, volume, status));
}

void QTRMatrixMixer::applyMixerMap(const MatrixMixerMap& map, std::uint32_t channelStartOffset, bool mute) {
    if (!map.isPopulated()) return;
    for (std::uint32_t i = 0; i < map.inputChannels(); ++i)
        for (std::uint32_t j = 0; j < map.outputChannels(); ++j)
            setupCrosspoint(channelStartOffset + i, j, mute ? 0.0f : map.volumeFor(i, j));
}

std::string QTRMatrixMixer::describeBuses(au::AudioUnitScope scope, au::AudioUnitElement element) const {
    return MatrixMixerUtils::describeBuses(isAudioUnitValid() ? audioUnit() : nullptr, scope, element, unitName());
}

std::string QTRMatrixMixer::describeMixerVolumes(bool shortForm) const {
    return MatrixMixerUtils::describeMixerVolumes(isAudioUnitValid() ? audioUnit() : nullptr, shortForm, unitName());
}

void QTRMatrixMixer::dumpConfiguration() const {
    if (!isAudioUnitValid()) {
        QTR_LOG_ERROR(audioLogger(), "Cannot dump configuration, the audio unit is not valid (or is nil)");
        return;
    }
    QTR_LOG_INFO(audioLogger(), "{}", describeMixerVolumes());
}

AU_MatrixMixerBase::AU_MatrixMixerBase(std::string name) : name_(std::move(name)) {
    debugDeallocName = "AU_MatrixMixerBase";
    lastRenderTimestamp_.flags = ca::kTimeStampSampleTimeValid;
}

AU_MatrixMixerBase::~AU_MatrixMixerBase() {
    if (mixer_ && mixer_->isAudioUnitValid()) {
        QTRError error;
        if (!mixer_->removeRenderNotification(&renderNotification, this, &error))
            QTR_LOG_ERROR(audioLogger(), "Could not remove render notification: {}", error.localizedDescription());
        mixer_->setRenderCallback(nullptr, nullptr, nullptr);
    }
    mixer_.reset();
    delete renderObserver_.exchange(nullptr);
    delete pullBlock_.exchange(nullptr);
}

template <class T>
void AU_MatrixMixerBase::publish(std::atomic<T*>& slot, std::unique_ptr<T> value) {
    T* old = slot.exchange(value.release(), std::memory_order_acq_rel);
    if (old) {
        std::lock_guard lock(retiredMutex_);
        retired_.push_back(std::shared_ptr<void>(old, [](void* p) { delete static_cast<T*>(p); }));
    }
}

void AU_MatrixMixerBase::setRenderObserver(RenderObserver observer) {
    publish(renderObserver_, observer ? std::make_unique<RenderObserver>(std::move(observer)) : nullptr);
}

ca::OSStatus AU_MatrixMixerBase::renderNotification(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                                    std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* list) {
    if (!flags) return 0;
    auto* self = static_cast<AU_MatrixMixerBase*>(refCon);
    if (auto* observer = self->renderObserver_.load(std::memory_order_acquire)) (*observer)(*flags, timeStamp, frames, bus, list);
    return 0;
}

ca::OSStatus AU_MatrixMixerBase::renderInput(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                             std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* list) {
    auto* self = static_cast<AU_MatrixMixerBase*>(refCon);
    auto* block = self->pullBlock_.load(std::memory_order_acquire);
    if (!block) return 0;
    return (*block)(flags, timeStamp, bus, frames, list);
}

bool AU_MatrixMixerBase::initializeAU(const ca::AudioStreamDescription* outputFormat, const SetupBlock& block,
                                      QTRError* error) {
    if (!outputFormat) {
        QTRError::create(error, "No output format specific om mixer");
        return false;
    }
    try {
        // A unit already made is set up again in place: a running graph pulls it and holds
        // its connections, which a new unit would leave pointing at a freed one. The unit
        // renders silence while its structure changes.
        if (mixer_ && mixer_->isAudioUnitValid())
            mixer_->removeRenderNotification(&renderNotification, this, nullptr);
        else
            mixer_ = std::make_unique<QTRMatrixMixer>(name_);
    } catch (const QTRException& e) {
        QTRError::create(error, e.reason(), &e);
        return false;
    }
    if (!setNumberOfInputBuses(1, error) || !setupOutputFormat(*outputFormat, error)) return false;
    if (!mixer_->addRenderNotification(&renderNotification, this, error)) return false;
    if (block && !block(*this, error)) return false;
    if (!auInitialize(error)) return false;
    setInputOutputAndMasterVolume(1.0f, nullptr);
    return mixer_->defaultAfterInitialization(error);
}

bool AU_MatrixMixerBase::setupOutputFormat(const ca::AudioStreamDescription& format, QTRError* error) {
    return mixer_->setOutputBusCount(1, error) && mixer_->setOutputAudioFormat(format, 0, error);
}

bool AU_MatrixMixerBase::setNumberOfInputBuses(std::uint32_t count, QTRError* error) {
    return mixer_ && mixer_->setInputBusCount(count, error);
}

bool AU_MatrixMixerBase::setInputFormat(const ca::AudioStreamDescription& format, std::uint32_t bus, QTRError* error) {
    return mixer_ && mixer_->setInputAudioFormat(format, bus, error);
}

bool AU_MatrixMixerBase::setRenderPullInputBlock(PullInputBlock block, QTRError* error) {
    const bool installing = static_cast<bool>(block);
    publish(pullBlock_, installing ? std::make_unique<PullInputBlock>(std::move(block)) : nullptr);
    QTRError local;
    QTRError* e = error ? error : &local;
    const bool ok = mixer_ && mixer_->setRenderCallback(installing ? &renderInput : nullptr, this, e);
    if (!ok) {
        const char* message = installing ? "Could not set the render block" : "Could not clear out the input proc on the mixer";
        QTR_LOG_ERROR(audioLogger(), "{} {}", message, e->localizedDescription());
    }
    return ok;
}

ca::OSStatus AU_MatrixMixerBase::audioUnitRender(std::uint32_t frames, ca::AudioBufferList* list) {
    if (!list) return 1;
    if (list->numberBuffers == 0 || list->buffers[0].dataByteSize == 0) return 2;
    if (!mixer_ || !mixer_->isAudioUnitValid()) return au::kErrUninitialized;
    std::uint32_t flags = 0;
    const std::uint32_t renderFrames = std::min<std::uint32_t>(frames, list->buffers[0].dataByteSize / 4);
    const auto status = mixer_->audioUnit()->render(&flags, &lastRenderTimestamp_, 0, renderFrames, list);
    if (status != 0) return status;
    lastRenderTimestamp_.sampleTime += frames;
    return 0;
}

void AU_MatrixMixerBase::setVolume(std::uint32_t input, std::uint32_t output, float volume) {
    if (std::isnan(volume)) {
        QTR_LOG_ERROR(audioLogger(), "Refusing a crosspoint gain that is not a number ({}, {})", input, output);
        return;
    }
    if (mixer_) mixer_->setupCrosspoint(input, output, clampGain(volume));
}

bool AU_MatrixMixerBase::setInputOutputAndMasterVolume(float volume, QTRError* error) {
    if (!auInitialized()) {
        QTRError::create(error, "AU is not initialized");
        return false;
    }
    if (std::isnan(volume)) {
        QTRError::create(error, "A volume must be a number");
        return false;
    }
    const float gain = clampGain(volume);
    try {
        mixer_->setMasterVolume(gain);
    } catch (const QTRException& e) {
        QTRError::create(error, e.reason(), &e);
        return false;
    }
    const std::uint32_t ins = mixer_->numberOfInputChannels(), outs = mixer_->numberOfOutputChannels();
    for (std::uint32_t i = 0; i < ins; ++i)
        if (!mixer_->setInputVolume(i, gain, error)) return false;
    for (std::uint32_t j = 0; j < outs; ++j)
        if (!mixer_->setMasterOutputVolume(gain, j, error)) return false;
    return true;
}

void AU_MatrixMixerBase::applyAudioLayout(const MatrixMixerMap& map, std::uint32_t channelStartOffset, bool mute) {
    if (mixer_) mixer_->applyMixerMap(map, channelStartOffset, mute);
}

std::string AU_MatrixMixerBase::describeMatrixLayout() const {
    try {
        if (!mixer_) return "<uninitialized>";
        return mixer_->describeMixerVolumes(true);
    } catch (const QTRException&) {
        return "<uninitialized>";
    }
}

double AU_MatrixMixerBase::estimatedLatencyInSeconds() const {
    if (!mixer_) return 0;
    const double seconds = mixer_->estimatedLatencyInSeconds(nullptr);
    return std::round(seconds * 1000.0) / 1000.0;
}

}  // namespace qtr
