#include "platform/coreaudio/AudioUnitBase.h"

#include <algorithm>
#include <cstring>

namespace qtr::platform::au {

std::uint32_t framesInList(const AudioBufferList* list, const AudioStreamDescription& format) {
    if (!list || list->numberBuffers == 0) return 0;
    const std::uint32_t bytesPerFrame = format.bytesPerFrame ? format.bytesPerFrame : 4 * format.channelsPerBuffer();
    return bytesPerFrame ? list->buffers[0].dataByteSize / bytesPerFrame : 0;
}

AudioUnitBase::AudioUnitBase(const ComponentDescription& description, std::string name,
                             std::uint32_t inputElements, std::uint32_t outputElements)
    : description_(description), name_(std::move(name)) {
    for (std::uint32_t i = 0; i < inputElements; ++i) inputs_.push_back(std::make_unique<Element>());
    for (std::uint32_t i = 0; i < outputElements; ++i) outputs_.push_back(std::make_unique<Element>());
    // Every element starts in the canonical stereo float format at 44.1 kHz.
    for (auto& e : inputs_) e->format = AudioStreamDescription::float32(44100, 2);
    for (auto& e : outputs_) e->format = AudioStreamDescription::float32(44100, 2);
}

AudioUnitBase::~AudioUnitBase() = default;

std::vector<std::unique_ptr<AudioUnitBase::Element>>* AudioUnitBase::elementsFor(AudioUnitScope scope) {
    if (scope == kScopeInput) return &inputs_;
    if (scope == kScopeOutput) return &outputs_;
    return nullptr;
}

const std::vector<std::unique_ptr<AudioUnitBase::Element>>* AudioUnitBase::elementsFor(AudioUnitScope scope) const {
    return const_cast<AudioUnitBase*>(this)->elementsFor(scope);
}

OSStatus AudioUnitBase::initialize() {
    std::lock_guard lock(structureMutex_);
    if (initialized_.load()) return ca::kNoErr;
    if (OSStatus status = validateForInitialize(); status != ca::kNoErr) return status;
    const std::uint32_t frames = maximumFramesPerSlice();
    for (auto& input : inputs_) input->buffers = ca::AudioBufferListStorage(input->format, frames);
    if (OSStatus status = prepareToRender(); status != ca::kNoErr) return status;
    initialized_.store(true, std::memory_order_release);
    return ca::kNoErr;
}

OSStatus AudioUnitBase::uninitialize() {
    std::lock_guard lock(structureMutex_);
    if (!initialized_.load()) return ca::kNoErr;
    running_.store(false);
    initialized_.store(false, std::memory_order_release);
    releaseRenderResources();
    for (auto& input : inputs_) input->buffers = ca::AudioBufferListStorage();
    return ca::kNoErr;
}

OSStatus AudioUnitBase::start() { return kErrInvalidProperty; }
OSStatus AudioUnitBase::stop() { return kErrInvalidProperty; }

std::uint32_t AudioUnitBase::elementCount(AudioUnitScope scope) const {
    if (scope == kScopeGlobal) return 1;
    const auto* elements = elementsFor(scope);
    return elements ? static_cast<std::uint32_t>(elements->size()) : 0;
}

OSStatus AudioUnitBase::setElementCount(AudioUnitScope scope, std::uint32_t count) {
    auto* elements = elementsFor(scope);
    if (!elements) return kErrInvalidScope;
    if (!elementCountIsSettable(scope)) return count == elements->size() ? ca::kNoErr : kErrInvalidPropertyValue;
    if (count > 4096) return kErrInvalidPropertyValue;
    {
        std::lock_guard lock(structureMutex_);
        const bool wasInitialized = initialized_.load();
        const AudioStreamDescription like = elements->empty() ? AudioStreamDescription::float32(44100, 2)
                                                              : elements->back()->format;
        while (elements->size() > count) elements->pop_back();
        while (elements->size() < count) {
            auto e = std::make_unique<Element>();
            e->format = like;
            if (wasInitialized && scope == kScopeInput) {
                e->buffers = ca::AudioBufferListStorage(e->format, maximumFramesPerSlice());
            }
            elements->push_back(std::move(e));
        }
        if (wasInitialized) {
            if (OSStatus status = prepareToRender(); status != ca::kNoErr) return status;
        }
    }
    notifyPropertyChanged(kPropElementCount, scope, 0);
    return ca::kNoErr;
}

bool AudioUnitBase::acceptsFormat(AudioUnitScope, AudioUnitElement, const AudioStreamDescription& format) const {
    return format.isFloat32() && format.channelsPerFrame > 0 && format.channelsPerFrame <= 256 &&
           format.sampleRate > 0 && format.sampleRate <= 768000;
}

OSStatus AudioUnitBase::streamFormat(AudioUnitScope scope, AudioUnitElement element, AudioStreamDescription& out) const {
    const auto* elements = elementsFor(scope);
    if (!elements) return kErrInvalidScope;
    if (element >= elements->size()) return kErrInvalidElement;
    std::lock_guard lock(structureMutex_);
    out = (*elements)[element]->format;
    return ca::kNoErr;
}

OSStatus AudioUnitBase::setStreamFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) {
    auto* elements = elementsFor(scope);
    if (!elements) return kErrInvalidScope;
    if (element >= elements->size()) return kErrInvalidElement;
    if (!acceptsFormat(scope, element, format)) return kErrFormatNotSupported;
    {
        std::lock_guard lock(structureMutex_);
        auto& e = *(*elements)[element];
        if (initialized_.load() && !(e.format == format)) {
            // Changing a format while initialised needs new buffers and render state.
            e.format = format;
            if (scope == kScopeInput) e.buffers = ca::AudioBufferListStorage(format, maximumFramesPerSlice());
            if (OSStatus status = prepareToRender(); status != ca::kNoErr) return status;
        } else {
            e.format = format;
        }
    }
    notifyPropertyChanged(kPropStreamFormat, scope, element);
    return ca::kNoErr;
}

OSStatus AudioUnitBase::setMaximumFramesPerSlice(std::uint32_t frames) {
    if (frames == 0 || frames > kLargestMaximumFramesPerSlice) return kErrInvalidPropertyValue;
    if (isInitialized()) return kErrCannotDoInCurrentContext;
    maxFrames_.store(frames, std::memory_order_release);
    notifyPropertyChanged(kPropMaximumFramesPerSlice, kScopeGlobal, 0);
    return ca::kNoErr;
}

OSStatus AudioUnitBase::makeConnection(AudioUnitElement inputElement, AudioUnitBase* source, std::uint32_t sourceOutputBus) {
    if (inputElement >= inputs_.size()) return kErrInvalidElement;
    if (source == this) return kErrInvalidPropertyValue;
    if (source && sourceOutputBus >= source->elementCount(kScopeOutput)) return kErrInvalidElement;
    auto& e = *inputs_[inputElement];
    e.sourceBus.store(sourceOutputBus, std::memory_order_relaxed);
    e.source.store(source, std::memory_order_release);
    notifyPropertyChanged(kPropMakeConnection, kScopeInput, inputElement);
    return ca::kNoErr;
}

OSStatus AudioUnitBase::setRenderCallback(AudioUnitElement inputElement, AURenderCallback proc, void* refCon) {
    if (inputElement >= inputs_.size()) return kErrInvalidElement;
    auto& e = *inputs_[inputElement];
    e.callbackRefCon.store(refCon, std::memory_order_relaxed);
    e.callback.store(proc, std::memory_order_release);
    notifyPropertyChanged(kPropSetRenderCallback, kScopeInput, inputElement);
    return ca::kNoErr;
}

OSStatus AudioUnitBase::addRenderNotify(AURenderCallback proc, void* refCon) {
    if (!proc) return ca::kParamErr;
    std::lock_guard lock(structureMutex_);
    const std::size_t n = notifyCount_.load();
    if (n >= kMaxNotifies) return kErrCannotDoInCurrentContext;
    notifies_[n] = {proc, refCon};
    notifyCount_.store(n + 1, std::memory_order_release);
    return ca::kNoErr;
}

OSStatus AudioUnitBase::removeRenderNotify(AURenderCallback proc, void* refCon) {
    std::lock_guard lock(structureMutex_);
    const std::size_t n = notifyCount_.load();
    for (std::size_t i = 0; i < n; ++i) {
        if (notifies_[i].proc == proc && notifies_[i].refCon == refCon) {
            for (std::size_t j = i + 1; j < n; ++j) notifies_[j - 1] = notifies_[j];
            notifyCount_.store(n - 1, std::memory_order_release);
            return ca::kNoErr;
        }
    }
    return ca::kParamErr;
}

OSStatus AudioUnitBase::addPropertyListener(AudioUnitPropertyID id, AUPropertyListenerProc proc, void* userData) {
    if (!proc) return ca::kParamErr;
    std::lock_guard lock(listenerMutex_);
    listeners_.push_back({id, proc, userData});
    return ca::kNoErr;
}

OSStatus AudioUnitBase::removePropertyListener(AudioUnitPropertyID id, AUPropertyListenerProc proc, void* userData) {
    std::lock_guard lock(listenerMutex_);
    const auto before = listeners_.size();
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const Listener& l) { return l.id == id && l.proc == proc && l.userData == userData; }),
                     listeners_.end());
    return listeners_.size() == before ? ca::kParamErr : ca::kNoErr;
}

void AudioUnitBase::notifyPropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    std::vector<Listener> toCall;
    {
        std::lock_guard lock(listenerMutex_);
        for (const auto& l : listeners_) {
            if (l.id == id) toCall.push_back(l);
        }
    }
    for (const auto& l : toCall) l.proc(l.userData, this, id, scope, element);
}

OSStatus AudioUnitBase::getParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue&) const {
    return kErrInvalidParameter;
}

OSStatus AudioUnitBase::setParameter(AudioUnitParameterID, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue) {
    return kErrInvalidParameter;
}

void AudioUnitBase::zeroList(AudioBufferList* list, std::uint32_t frames, const AudioStreamDescription& format) {
    if (!list) return;
    const std::uint32_t bytesPerFrame = format.bytesPerFrame ? format.bytesPerFrame : 4;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
        auto& b = list->buffers[i];
        if (!b.data) continue;
        std::memset(b.data, 0, std::min<std::size_t>(b.dataByteSize, static_cast<std::size_t>(frames) * bytesPerFrame));
    }
}

void AudioUnitBase::zeroBuffers(AudioBufferList* list) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
        auto& b = list->buffers[i];
        if (b.data) std::memset(b.data, 0, b.dataByteSize);
    }
}

bool AudioUnitBase::inputHasSource(AudioUnitElement inputElement) const {
    if (inputElement >= inputs_.size()) return false;
    const auto& e = *inputs_[inputElement];
    return e.source.load(std::memory_order_acquire) || e.callback.load(std::memory_order_acquire);
}

AudioBufferList* AudioUnitBase::pullInput(AudioUnitElement inputElement, RenderActionFlags* ioActionFlags,
                                          const AudioTimeStamp& timeStamp, std::uint32_t frames, OSStatus& status) {
    if (inputElement >= inputs_.size()) {
        status = kErrInvalidElement;
        return nullptr;
    }
    auto& e = *inputs_[inputElement];
    AudioBufferList* list = e.buffers.list();
    if (!list || frames > e.buffers.capacityFrames()) {
        status = kErrTooManyFramesToProcess;
        return nullptr;
    }
    e.buffers.setFrameLength(frames);
    RenderActionFlags flags = ioActionFlags ? *ioActionFlags & ~ca::kRenderActionOutputIsSilence : 0;
    if (AudioUnitBase* source = e.source.load(std::memory_order_acquire)) {
        status = source->render(&flags, &timeStamp, e.sourceBus.load(std::memory_order_relaxed), frames, list);
    } else if (AURenderCallback proc = e.callback.load(std::memory_order_acquire)) {
        status = proc(e.callbackRefCon.load(std::memory_order_relaxed), &flags, &timeStamp, inputElement, frames, list);
    } else {
        status = kErrNoConnection;
        return nullptr;
    }
    return status == ca::kNoErr ? list : nullptr;
}

OSStatus AudioUnitBase::render(RenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, std::uint32_t outputBus,
                               std::uint32_t frames, AudioBufferList* ioData) {
    if (!timeStamp || !ioData) return ca::kParamErr;
    if (!initialized_.load(std::memory_order_acquire)) return kErrUninitialized;
    if (frames > maximumFramesPerSlice()) return kErrTooManyFramesToProcess;
    if (outputBus >= outputs_.size()) return kErrInvalidElement;

    std::unique_lock lock(structureMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !initialized_.load(std::memory_order_acquire)) {
        // The structure is being changed: give silence rather than wait.
        zeroBuffers(ioData);
        if (ioActionFlags) *ioActionFlags |= ca::kRenderActionOutputIsSilence;
        return ca::kNoErr;
    }
    if (resetRequested_.exchange(false, std::memory_order_acq_rel)) resetRenderState();
    // The observers are copied: the post-render ones run after the lock is released, and
    // may reconfigure (even uninitialise) this very unit.
    const std::size_t notifyCount = notifyCount_.load(std::memory_order_acquire);
    Notify notifies[kMaxNotifies];
    for (std::size_t i = 0; i < notifyCount; ++i) notifies[i] = notifies_[i];
    const AudioTimeStamp stamp = *timeStamp;
    RenderActionFlags localFlags = 0;
    RenderActionFlags* flags = ioActionFlags ? ioActionFlags : &localFlags;
    for (std::size_t i = 0; i < notifyCount; ++i) {
        RenderActionFlags pre = *flags | ca::kRenderActionPreRender;
        notifies[i].proc(notifies[i].refCon, &pre, &stamp, outputBus, frames, ioData);
    }
    OSStatus status = processOutput(flags, stamp, outputBus, frames, ioData);
    if (status != ca::kNoErr) lastRenderError_.store(status, std::memory_order_relaxed);
    lock.unlock();
    // From here on nothing of the unit is touched.
    for (std::size_t i = 0; i < notifyCount; ++i) {
        RenderActionFlags post = (*flags & ~ca::kRenderActionPreRender) | ca::kRenderActionPostRender |
                                 (status != ca::kNoErr ? ca::kRenderActionPostRenderError : 0u);
        notifies[i].proc(notifies[i].refCon, &post, &stamp, outputBus, frames, ioData);
    }
    return status;
}

OSStatus AudioUnitBase::reset() {
    std::unique_lock lock(structureMutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        resetRequested_.store(false, std::memory_order_release);
        if (initialized_.load()) resetRenderState();
        return ca::kNoErr;
    }
    // Rendering or being configured: the next render pass resets first.
    resetRequested_.store(true, std::memory_order_release);
    return ca::kNoErr;
}

}  // namespace qtr::platform::au

namespace qtr::platform::au {

std::string AUParameter::description() const {
    auto number = [](AudioUnitParameterValue v) {
        std::string text = std::to_string(v);
        // 0.500000 -> 0.5, 1.000000 -> 1
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    };
    return "<AUParameter: '" + identifier + "' \"" + displayName + "\", id " + std::to_string(id) + ", scope " +
           std::to_string(scope) + ", element " + std::to_string(element) + ", range " + number(minValue) + "..." +
           number(maxValue) + ", value " + number(value) + ">";
}

}  // namespace qtr::platform::au
