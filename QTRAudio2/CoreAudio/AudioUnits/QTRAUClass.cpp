#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUClass.h"

#include <cmath>
#include <typeinfo>

#include <fmt/format.h>

namespace qtr {

QTRAUClass::QTRAUClass(const AudioComponentDescription& description, std::optional<std::string> name)
    : component_(std::make_unique<CAComponent>(description)), name_(std::move(name)) {
    component_->SetCompNames();
    componentUnitName_ = component_->UnitName().empty() ? component_->CompName() : component_->UnitName();
    checkError(CAAudioUnit::Open(*component_, audioUnit_), "Cannot open specified audio component");
    if (!audioUnit_.IsValid()) throw QTRAudioException("Audio unit invalid for some reason");
}

QTRAUClass::~QTRAUClass() {
    removeAllPropertyListeners();
    uninitialize();
    QTR_LOG_INFO(audioLogger(), "Deallocate {}", name());
}

std::string QTRAUClass::unitName() const { return componentUnitName_; }

void QTRAUClass::uninitialize() {
    if (!requiresUninit()) return;
    QTR_LOG_INFO(audioLogger(), "Uninitialize {}", name());
    try {
        if (!initFromGraph_) {
            audioUnitUnInitialize(nullptr);
            component_.reset();
        }
        audioUnit_.Close();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(audioLogger(), "{} during shutdown", e.what());
    }
}

bool QTRAUClass::mustHaveValidAudioUnit(QTRError* error) const {
    if (audioUnit_.IsValid()) return true;
    const std::string message = fmt::format("The audio unit for {} hasn't been initialized", name());
    if (!error) throw QTRAudioException(message);
    QTRError::create(error, message);
    return false;
}

bool QTRAUClass::audioUnitInitialize(QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    const bool ok = setError(error, audioUnit()->initialize(),
                             fmt::format("Couldn't initialize audio unit for {}", unitName()));
    if (ok) auInitialized_ = true;
    return ok;
}

bool QTRAUClass::audioUnitUnInitialize(QTRError* error) {
    auInitialized_ = false;
    if (!audioUnit_.IsValid()) return mustHaveValidAudioUnit(error);
    return setError(error, audioUnit()->uninitialize(), fmt::format("Couldn't unintialize audio unit for {}", unitName()));
}

bool QTRAUClass::audioUnitStart(QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, audioUnit()->start(), fmt::format("Couldn't start audio unit for {}", unitName()));
}

bool QTRAUClass::audioUnitStop(QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, audioUnit()->stop(), fmt::format("Couldn't stop audio unit for {}", unitName()));
}

bool QTRAUClass::isAudioUnitRunning() const { return audioUnit_.IsValid() && audioUnit()->isRunning(); }

std::string QTRAUClass::name() const {
    std::string text = "[";
    if (name_) text += *name_;
    if (audioUnit_.IsValid()) text += ":" + unitName();
    return text + "]";
}

bool QTRAUClass::isEqual(const QTRAUClass& other) const {
    if (this == &other) return true;
    return typeid(*this) == typeid(other) && component_ && component_.get() == other.component_.get() &&
           node_ == other.node_;
}

std::size_t QTRAUClass::hash() const {
    return reinterpret_cast<std::uintptr_t>(component_.get()) * 31 + static_cast<std::size_t>(node_);
}

bool QTRAUClass::setInputAudioFormat(const ca::AudioStreamDescription& format, au::AudioUnitElement element,
                                     QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    QTR_LOG_VERBOSE(audioLogger(), "Set input format of {} (bus {}) {}", name(), element, describeFormat(&format));
    return setError(error, audioUnit_.SetFormat(au::kScopeInput, element, format),
                    fmt::format("Unable to set input format on element {}", element));
}

bool QTRAUClass::setOutputAudioFormat(const ca::AudioStreamDescription& format, au::AudioUnitElement bus,
                                      QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    QTR_LOG_INFO(audioLogger(), "Set output format of {} (bus {}) to {}", name(), bus, describeFormat(&format));
    return setError(error, audioUnit_.SetFormat(au::kScopeOutput, bus, format), "Unable to set output format");
}

ca::AudioStreamDescription QTRAUClass::inputFormat(au::AudioUnitElement element) const {
    mustHaveValidAudioUnit(nullptr);
    ca::AudioStreamDescription format{};
    checkError(audioUnit_.GetFormat(au::kScopeInput, element, format), "Unable to get input format");
    return format;
}

ca::AudioStreamDescription QTRAUClass::outputFormat(au::AudioUnitElement element) const {
    mustHaveValidAudioUnit(nullptr);
    ca::AudioStreamDescription format{};
    checkError(audioUnit_.GetFormat(au::kScopeOutput, element, format), "Unable to get output format");
    return format;
}

std::uint32_t QTRAUClass::numberOfChannels(au::AudioUnitScope scope, au::AudioUnitElement element,
                                           QTRError* error) const {
    if (!mustHaveValidAudioUnit(error)) return 0;
    ca::AudioStreamDescription format{};
    const auto status = audioUnit_.GetFormat(scope, element, format);
    if (!setError(error, status,
                  fmt::format("Could not get the number of channels for au: {}, scope: {}, element: {}", name(),
                              static_cast<int>(scope), element)))
        return 0;
    return format.channelsPerFrame;
}

bool QTRAUClass::connect(QTRAUClass* source, std::uint32_t sourceBus, std::uint32_t destinationBus, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    au::AudioUnitBase* sourceUnit = source ? source->audioUnit() : nullptr;
    const auto status = audioUnit()->makeConnection(destinationBus, sourceUnit, sourceBus);
    return setError(error, status,
                    fmt::format("Could not connect '{}' to input bus {}. Code: {}", source ? source->name() : "",
                                destinationBus, status));
}

bool QTRAUClass::disconnectInputBus(std::uint32_t bus, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    const auto status = audioUnit()->makeConnection(bus, nullptr, 0);
    return setError(error, status, fmt::format("Could not disconnect from input bus {}. Code: {}", bus, status));
}

bool QTRAUClass::connectTo(QTRAUClass& destination, std::uint32_t destinationBus, QTRError* error) {
    if (!mustHaveValidAudioUnit(error) || !destination.mustHaveValidAudioUnit(error)) return false;
    QTR_LOG_INFO(audioLogger(), "Connecting: {}:{} -> {}:{}", name(), sourceOutputNumber(), destination.name(),
                 destinationBus);
    const auto status = destination.audioUnit()->makeConnection(destinationBus, audioUnit(), sourceOutputNumber());
    return setError(error, status,
                    fmt::format("Unable to connect {} to {}, srcBus:{}, destBus:{} error {}", name(),
                                destination.name(), sourceOutputNumber(), destinationBus, status));
}

bool QTRAUClass::setRenderCallback(au::AURenderCallback proc, void* refCon, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, audioUnit()->setRenderCallback(0, proc, proc ? refCon : nullptr),
                    "Cannot set render proc on input");
}

bool QTRAUClass::addRenderNotification(au::AURenderCallback proc, void* refCon, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, audioUnit()->addRenderNotify(proc, refCon), "Unable to add the render notification callback");
}

bool QTRAUClass::removeRenderNotification(au::AURenderCallback proc, void* refCon, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, audioUnit()->removeRenderNotify(proc, refCon),
                    "Unable to remove the render notification callback");
}

void QTRAUClass::propertyListenerProc(void* userData, au::AudioUnitBase* unit, au::AudioUnitPropertyID id,
                                      au::AudioUnitScope scope, au::AudioUnitElement element) {
    static_cast<QTRAUClass*>(userData)->handleAudioUnitPropertyNotification(unit, id, scope, element);
}

void QTRAUClass::handleAudioUnitPropertyNotification(au::AudioUnitBase* unit, au::AudioUnitPropertyID id,
                                                     au::AudioUnitScope scope, au::AudioUnitElement element) {
    if (unit != audioUnit()) {
        QTR_LOG_ERROR(audioLogger(), "Audio Ignored");
        return;
    }
    PropertyCallback callback;
    {
        std::lock_guard lock(listenerMutex_);
        const auto it = listenerMapTable_.find(std::to_string(id));
        if (it != listenerMapTable_.end()) callback = it->second;
    }
    if (callback) callback(*this, id, scope, element);
}

bool QTRAUClass::addPropertyListener(au::AudioUnitPropertyID id, QTRError* error, PropertyCallback callback) {
    if (!mustHaveValidAudioUnit(error)) return false;
    {
        std::lock_guard lock(listenerMutex_);
        listenerMapTable_[std::to_string(id)] = std::move(callback);
    }
    return setError(error, audioUnit()->addPropertyListener(id, &propertyListenerProc, this),
                    "Couldnt add property listener");
}

bool QTRAUClass::removePropertyListener(au::AudioUnitPropertyID id, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    const bool ok = setError(error, audioUnit()->removePropertyListener(id, &propertyListenerProc, this),
                             "Couldn't remove property listener");
    std::lock_guard lock(listenerMutex_);
    listenerMapTable_.erase(std::to_string(id));
    return ok;
}

void QTRAUClass::removeAllPropertyListeners() {
    std::vector<std::string> keys;
    {
        std::lock_guard lock(listenerMutex_);
        for (const auto& [key, _] : listenerMapTable_) keys.push_back(key);
    }
    for (const auto& key : keys) {
        QTRError error;
        const auto id = static_cast<au::AudioUnitPropertyID>(std::stoul(key));
        const bool ok = audioUnit_.IsValid() &&
                        setError(&error, audioUnit()->removePropertyListener(id, &propertyListenerProc, this),
                                 "Couldn't remove property listener");
        if (!ok)
            QTR_LOG_INFO(audioLogger(), "QTRAUClass::removeAllPropertyListeners: {}", error.localizedDescription());
    }
}

std::size_t QTRAUClass::listenerCount() const {
    std::lock_guard lock(listenerMutex_);
    return listenerMapTable_.size();
}

bool QTRAUClass::bypassed() const {
    mustHaveValidAudioUnit(nullptr);
    return audioUnit()->bypassed();
}

void QTRAUClass::setBypassed(bool bypass) {
    mustHaveValidAudioUnit(nullptr);
    audioUnit()->setBypassed(bypass);
}

ca::OSStatus QTRAUClass::getLastRenderError(QTRError* error) const {
    if (!mustHaveValidAudioUnit(error)) return 0;
    return audioUnit()->lastRenderError();
}

double QTRAUClass::estimatedLatencyInSeconds(QTRError* error) const {
    if (!mustHaveValidAudioUnit(error)) return 0;
    return audioUnit()->latencySeconds();
}

std::uint32_t QTRAUClass::maximumFramesToRender(QTRError* error) const {
    if (!mustHaveValidAudioUnit(error)) return 0;
    return audioUnit()->maximumFramesPerSlice();
}

bool QTRAUClass::setBusCount(au::AudioUnitScope scope, std::uint32_t count, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    return setError(error, audioUnit_.SetElementCount(scope, count),
                    fmt::format("Could not set bus count to {} for scope: {}", count, static_cast<int>(scope)));
}

bool QTRAUClass::setMaxFramesToRender(std::uint32_t frames, QTRError* error) {
    if (!mustHaveValidAudioUnit(error)) return false;
    QTR_LOG_DEBUG(audioLogger(), "{} Trying to set the max frames per slice to {}", name(), frames);
    if (!setError(error, audioUnit_.SetMaxFramesPerSlice(frames),
                  fmt::format("Could not set max frames per slice to {}", frames)))
        return false;
    QTR_LOG_INFO(audioLogger(), "{} Set the max frames per slice to {}", name(), frames);
    return true;
}

bool QTRAUClass::setMaxFramesPerSliceForMicRecording(QTRAUClass& unit, std::uint32_t mfps, QTRError* error) {
    if (!unit.mustHaveValidAudioUnit(error)) return false;
    const auto status = unit.caAudioUnit().SetMaxFramesPerSlice(std::max<std::uint32_t>(mfps, 1024));
    const auto& d = unit.caAudioUnit().AU()->componentDescription();
    return setError(error, status,
                    fmt::format("Could not set max frames per slice for {}/{} - {}. Error code: {}",
                                ca::fourCCString(d.type), ca::fourCCString(d.subType),
                                ca::fourCCString(d.manufacturer), status));
}

float QTRVarispeed::rate() const {
    if (!isAudioUnitValid()) return 1.0f;
    float value = 1.0f;
    if (audioUnit()->getParameter(au::kVarispeedParamPlaybackRate, au::kScopeGlobal, 0, value) != 0) return 1.0f;
    return value;
}

void QTRVarispeed::setRate(float newRate) {
    if (!isAudioUnitValid() || newRate == rate()) return;
    const auto status = audioUnit()->setParameter(au::kVarispeedParamPlaybackRate, au::kScopeGlobal, 0, newRate);
    if (status != 0)
        QTR_LOG_ERROR(audioLogger(), "Unable to change the playback rate to {:2.2f}, err: {}", newRate, status);
}

}  // namespace qtr
