#include "platform/coreaudio/MatrixMixerUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qtr::platform::au {
namespace {

// The mixing loops run for every channel pair of every pass on the I/O thread, so they
// work four samples at a time (each sample gets the same arithmetic as one at a time).
// Overlapping buffers take the plain loop.
using Float4 = float __attribute__((vector_size(16)));

void addScaled(float* dst, const float* src, float gain, std::uint32_t frames) {
    std::uint32_t n = 0;
    if (dst >= src + frames || src >= dst + frames) {
        for (; n + 4 <= frames; n += 4) {
            Float4 d, s;
            std::memcpy(&d, dst + n, sizeof d);
            std::memcpy(&s, src + n, sizeof s);
            d += gain * s;
            std::memcpy(dst + n, &d, sizeof d);
        }
    }
    for (; n < frames; ++n) dst[n] += gain * src[n];
}

void scale(float* dst, float gain, std::uint32_t frames) {
    std::uint32_t n = 0;
    for (; n + 4 <= frames; n += 4) {
        Float4 d;
        std::memcpy(&d, dst + n, sizeof d);
        d *= gain;
        std::memcpy(dst + n, &d, sizeof d);
    }
    for (; n < frames; ++n) dst[n] *= gain;
}

}  // namespace

MatrixMixerUnit::MatrixMixerUnit(std::string name)
    : AudioUnitBase({kTypeMixer, kSubTypeMatrixMixer, kManufacturer}, std::move(name), 1, 1) {}

bool MatrixMixerUnit::acceptsFormat(AudioUnitScope, AudioUnitElement, const AudioStreamDescription& format) const {
    return format.isFloat32() && format.isNonInterleaved() && format.channelsPerFrame > 0 &&
           format.channelsPerFrame <= 256 && format.sampleRate > 0;
}

OSStatus MatrixMixerUnit::prepareToRender() {
    std::lock_guard lock(gainsMutex_);
    const std::uint32_t inBuses = elementCount(kScopeInput);
    const std::uint32_t outBuses = elementCount(kScopeOutput);
    std::vector<std::uint32_t> inOffsets(inBuses), outOffsets(outBuses);
    std::uint32_t ins = 0, outs = 0;
    for (std::uint32_t b = 0; b < inBuses; ++b) {
        inOffsets[b] = ins;
        ins += inputFormat(b).channelsPerFrame;
    }
    for (std::uint32_t b = 0; b < outBuses; ++b) {
        outOffsets[b] = outs;
        outs += outputFormat(b).channelsPerFrame;
    }
    if (static_cast<std::uint64_t>(ins) * outs > (1u << 20)) return kErrFormatNotSupported;

    Gains next;
    next.inputs = ins;
    next.outputs = outs;
    next.crosspoints.reset(new std::atomic<float>[std::max<std::size_t>(1, std::size_t{ins} * outs)]);
    next.inputVolumes.reset(new std::atomic<float>[std::max(1u, ins)]);
    next.outputVolumes.reset(new std::atomic<float>[std::max(1u, outs)]);
    // Keep the gains of channels that still exist; new ones start silent on crosspoints
    // and at unity on volumes.
    for (std::uint32_t i = 0; i < ins; ++i) {
        next.inputVolumes[i] = i < gains_.inputs ? gains_.inputVolumes[i].load() : 1.0f;
        for (std::uint32_t j = 0; j < outs; ++j) {
            next.crosspoints[std::size_t{i} * outs + j] =
                (i < gains_.inputs && j < gains_.outputs) ? gains_.crosspoints[std::size_t{i} * gains_.outputs + j].load() : 0.0f;
        }
    }
    for (std::uint32_t j = 0; j < outs; ++j) next.outputVolumes[j] = j < gains_.outputs ? gains_.outputVolumes[j].load() : 1.0f;
    gains_ = std::move(next);

    auto resizeEnables = [](std::vector<std::unique_ptr<std::atomic<float>>>& v, std::uint32_t n) {
        while (v.size() > n) v.pop_back();
        while (v.size() < n) v.push_back(std::make_unique<std::atomic<float>>(1.0f));
    };
    resizeEnables(inputEnable_, inBuses);
    resizeEnables(outputEnable_, outBuses);
    inputOffsets_ = std::move(inOffsets);
    outputOffsets_ = std::move(outOffsets);
    pulled_.assign(inBuses, nullptr);
    renderedThisPass_.assign(outBuses, false);
    pulledSampleTime_ = -1;
    return ca::kNoErr;
}

std::atomic<float>* MatrixMixerUnit::parameterSlot(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) const {
    if (id == kMatrixMixerParamEnable) {
        if (scope == kScopeInput && element < inputEnable_.size()) return inputEnable_[element].get();
        if (scope == kScopeOutput && element < outputEnable_.size()) return outputEnable_[element].get();
        return nullptr;
    }
    if (id != kMatrixMixerParamVolume) return nullptr;
    switch (scope) {
        case kScopeGlobal:
            if (element == kMatrixMasterElement) return &master_;
            {
                const std::uint32_t i = element >> 16, j = element & 0xFFFF;
                if (i < gains_.inputs && j < gains_.outputs) return &gains_.crosspoints[std::size_t{i} * gains_.outputs + j];
            }
            return nullptr;
        case kScopeInput:
            return element < gains_.inputs ? &gains_.inputVolumes[element] : nullptr;
        case kScopeOutput:
            return element < gains_.outputs ? &gains_.outputVolumes[element] : nullptr;
    }
    return nullptr;
}

OSStatus MatrixMixerUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue& value) const {
    if (!isInitialized() && !(id == kMatrixMixerParamVolume && scope == kScopeGlobal && element == kMatrixMasterElement)) {
        return kErrUninitialized;
    }
    std::lock_guard lock(gainsMutex_);
    auto* slot = parameterSlot(id, scope, element);
    if (!slot) return id == kMatrixMixerParamVolume || id == kMatrixMixerParamEnable ? kErrInvalidElement : kErrInvalidParameter;
    value = slot->load(std::memory_order_relaxed);
    return ca::kNoErr;
}

OSStatus MatrixMixerUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue value) {
    if (!std::isfinite(value)) return kErrInvalidPropertyValue;
    if (!isInitialized() && !(id == kMatrixMixerParamVolume && scope == kScopeGlobal && element == kMatrixMasterElement)) {
        return kErrUninitialized;
    }
    std::lock_guard lock(gainsMutex_);
    auto* slot = parameterSlot(id, scope, element);
    if (!slot) return id == kMatrixMixerParamVolume || id == kMatrixMixerParamEnable ? kErrInvalidElement : kErrInvalidParameter;
    slot->store(value, std::memory_order_relaxed);
    return ca::kNoErr;
}

void MatrixMixerUnit::matrixDimensions(std::uint32_t& inputs, std::uint32_t& outputs) const {
    std::lock_guard lock(gainsMutex_);
    inputs = isInitialized() ? gains_.inputs : 0;
    outputs = isInitialized() ? gains_.outputs : 0;
}

OSStatus MatrixMixerUnit::matrixLevels(std::vector<float>& levels) const {
    std::uint32_t ins = 0, outs = 0;
    return matrixLevels(levels, ins, outs);
}

OSStatus MatrixMixerUnit::matrixLevels(std::vector<float>& levels, std::uint32_t& inputs, std::uint32_t& outputs) const {
    if (!isInitialized()) return kErrUninitialized;
    std::lock_guard lock(gainsMutex_);
    const std::uint32_t ins = gains_.inputs, outs = gains_.outputs;
    inputs = ins;
    outputs = outs;
    levels.assign(std::size_t{ins + 1} * (outs + 1), 0.0f);
    for (std::uint32_t i = 0; i < ins; ++i) {
        for (std::uint32_t j = 0; j < outs; ++j) levels[std::size_t{i} * (outs + 1) + j] = gains_.crosspoints[std::size_t{i} * outs + j];
        levels[std::size_t{i} * (outs + 1) + outs] = gains_.inputVolumes[i];
    }
    for (std::uint32_t j = 0; j < outs; ++j) levels[std::size_t{ins} * (outs + 1) + j] = gains_.outputVolumes[j];
    levels.back() = master_.load();
    return ca::kNoErr;
}

OSStatus MatrixMixerUnit::processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp,
                                        std::uint32_t outputBus, std::uint32_t frames, AudioBufferList* ioData) {
    const auto& outFormat = outputFormat(outputBus);
    const std::uint32_t outChannels = outFormat.channelsPerFrame;
    if (ioData->numberBuffers < outChannels) return ca::kParamErr;
    for (std::uint32_t c = 0; c < outChannels; ++c) {
        auto& b = ioData->buffers[c];
        if (!b.data || b.dataByteSize < frames * 4) return ca::kParamErr;
        std::memset(b.data, 0, std::size_t{frames} * 4);
        b.dataByteSize = frames * 4;
    }

    // Pull every enabled input with a source once per render time.
    // Output buses rendered for the same time share one pull of the inputs; rendering a
    // bus a second time for that time starts a new pass.
    const bool samePass = timeStamp.sampleTime == pulledSampleTime_ && frames == pulledFrames_ &&
                          outputBus < renderedThisPass_.size() && !renderedThisPass_[outputBus];
    if (!samePass) {
        renderedThisPass_.assign(elementCount(kScopeOutput), false);
        for (std::uint32_t bus = 0; bus < pulled_.size(); ++bus) {
            pulled_[bus] = nullptr;
            if (inputEnable_[bus]->load(std::memory_order_relaxed) == 0.0f || !inputHasSource(bus)) continue;
            OSStatus status = ca::kNoErr;
            RenderActionFlags flags = ioActionFlags ? *ioActionFlags : 0;
            pulled_[bus] = pullInput(bus, &flags, timeStamp, frames, status);
        }
        pulledSampleTime_ = timeStamp.sampleTime;
        pulledFrames_ = frames;
    }
    if (outputBus < renderedThisPass_.size()) renderedThisPass_[outputBus] = true;

    bool silent = true;
    if (outputEnable_[outputBus]->load(std::memory_order_relaxed) != 0.0f) {
        const std::uint32_t outBase = outputOffsets_[outputBus];
        for (std::uint32_t bus = 0; bus < pulled_.size(); ++bus) {
            const AudioBufferList* in = pulled_[bus];
            if (!in) continue;
            const std::uint32_t inChannels = std::min(inputFormat(bus).channelsPerFrame, in->numberBuffers);
            for (std::uint32_t c = 0; c < inChannels; ++c) {
                const std::uint32_t i = inputOffsets_[bus] + c;
                const float inVolume = gains_.inputVolumes[i].load(std::memory_order_relaxed);
                const auto* src = static_cast<const float*>(in->buffers[c].data);
                if (inVolume == 0.0f || !src) continue;
                for (std::uint32_t oc = 0; oc < outChannels; ++oc) {
                    const float g = inVolume * gains_.crosspoints[std::size_t{i} * gains_.outputs + outBase + oc].load(std::memory_order_relaxed);
                    if (g == 0.0f) continue;
                    addScaled(static_cast<float*>(ioData->buffers[oc].data), src, g, frames);
                    silent = false;
                }
            }
        }
        const float master = master_.load(std::memory_order_relaxed);
        for (std::uint32_t oc = 0; oc < outChannels; ++oc) {
            const float g = master * gains_.outputVolumes[outBase + oc].load(std::memory_order_relaxed);
            if (g == 1.0f) continue;
            scale(static_cast<float*>(ioData->buffers[oc].data), g, frames);
        }
    }
    if (ioActionFlags) {
        if (silent) *ioActionFlags |= ca::kRenderActionOutputIsSilence;
        else *ioActionFlags &= ~ca::kRenderActionOutputIsSilence;
    }
    return ca::kNoErr;
}

AUParameterGroupPtr MatrixMixerUnit::parameterTree() const {
    auto tree = std::make_shared<AUParameterGroup>();
    tree->identifier = "matrixMixer";
    tree->displayName = name();
    std::lock_guard lock(gainsMutex_);
    tree->children.push_back(AUParameter{"masterVolume", "Master Volume", kMatrixMixerParamVolume, kScopeGlobal,
                                         kMatrixMasterElement, 0, 1, master_.load(std::memory_order_relaxed)});
    const bool initialized = isInitialized();
    for (const AudioUnitScope scope : {kScopeInput, kScopeOutput}) {
        const bool input = scope == kScopeInput;
        const std::string side = input ? "input" : "output", Side = input ? "Input" : "Output";
        auto group = std::make_shared<AUParameterGroup>();
        group->identifier = side;
        group->displayName = Side;
        const auto& enables = input ? inputEnable_ : outputEnable_;
        for (std::size_t bus = 0; bus < enables.size(); ++bus) {
            group->children.push_back(AUParameter{side + "Enable" + std::to_string(bus),
                                                  Side + " " + std::to_string(bus) + " Enable", kMatrixMixerParamEnable,
                                                  scope, static_cast<AudioUnitElement>(bus), 0, 1,
                                                  enables[bus]->load(std::memory_order_relaxed)});
        }
        const std::uint32_t channels = initialized ? (input ? gains_.inputs : gains_.outputs) : 0;
        const auto& volumes = input ? gains_.inputVolumes : gains_.outputVolumes;
        for (std::uint32_t c = 0; c < channels; ++c) {
            group->children.push_back(AUParameter{side + "Volume" + std::to_string(c),
                                                  Side + " Channel " + std::to_string(c) + " Volume",
                                                  kMatrixMixerParamVolume, scope, c, 0, 1,
                                                  volumes[c].load(std::memory_order_relaxed)});
        }
        tree->children.push_back(std::move(group));
    }
    return tree;
}

}  // namespace qtr::platform::au
