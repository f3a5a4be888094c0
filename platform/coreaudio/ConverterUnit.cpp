#include "platform/coreaudio/ConverterUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <soxr.h>

#include "platform/coreaudio/SampleConversion.h"

namespace qtr::platform::au {

ConverterUnit::ConverterUnit(std::string name)
    : ConverterUnit({kTypeFormatConverter, kSubTypeConverter, kManufacturer}, std::move(name), false) {}

ConverterUnit::ConverterUnit(const ComponentDescription& description, std::string name, bool variableRate)
    : AudioUnitBase(description, std::move(name), 1, 1), variableRate_(variableRate) {}

ConverterUnit::~ConverterUnit() { destroyResampler(); }

bool ConverterUnit::acceptsFormat(AudioUnitScope, AudioUnitElement, const AudioStreamDescription& format) const {
    return isSupportedPCM(format);
}

double ConverterUnit::latencySeconds() const { return latency_.load(std::memory_order_relaxed); }

double ConverterUnit::heldSeconds() const {
    const double rate = outputFormat(0).sampleRate;
    if (!(rate > 0)) return 0;
    return fifoFrames_ / rate + (usesResampler() ? latency_.load(std::memory_order_relaxed) : 0.0);
}

void ConverterUnit::destroyResampler() {
    if (resampler_) soxr_delete(resampler_);
    resampler_ = nullptr;
    appliedRatio_ = 0;
}

void ConverterUnit::releaseRenderResources() {
    destroyResampler();
    fifoFrames_ = 0;
}

void ConverterUnit::resetRenderState() {
    if (resampler_) soxr_clear(resampler_);
    resamplerEngaged_ = false;
    appliedRatio_ = 0;  // the rate is given to the resampler again at the next pass
    fifoFrames_ = 0;
}

OSStatus ConverterUnit::prepareToRender() {
    destroyResampler();
    const auto& in = inputFormat(0);
    const auto& out = outputFormat(0);
    inChannels_ = in.channelsPerFrame;
    outChannels_ = out.channelsPerFrame;
    const std::uint32_t maxFrames = maximumFramesPerSlice();
    chunkFrames_ = maxFrames;
    // Room for one pass's worth of output at the highest ratio, plus resampler bursts.
    fifoCapacity_ = maxFrames * 2 + static_cast<std::uint32_t>(std::ceil(chunkFrames_ * (out.sampleRate / in.sampleRate) *
                                                                          (variableRate_ ? 1.0 / VarispeedUnit::kMinimumRate : 1.0))) + 1024;
    auto sized = [](std::vector<std::vector<float>>& v, std::uint32_t channels, std::uint32_t frames) {
        v.assign(channels, std::vector<float>(frames, 0.0f));
    };
    sized(inPlanar_, inChannels_, chunkFrames_);
    sized(mapped_, outChannels_, chunkFrames_);
    sized(fifo_, outChannels_, fifoCapacity_);
    sized(resampled_, outChannels_, fifoCapacity_);
    inPtrs_.resize(inChannels_);
    mappedPtrs_.resize(outChannels_);
    mappedConstPtrs_.resize(outChannels_);
    resampledPtrs_.resize(outChannels_);
    outPtrs_.resize(outChannels_);
    for (std::uint32_t c = 0; c < inChannels_; ++c) inPtrs_[c] = inPlanar_[c].data();
    for (std::uint32_t c = 0; c < outChannels_; ++c) {
        mappedPtrs_[c] = mapped_[c].data();
        mappedConstPtrs_[c] = mapped_[c].data();
    }
    fifoFrames_ = 0;
    inputSampleTime_ = 0;
    resamplerEngaged_ = false;
    bypassResampler_ = false;

    if (variableRate_ || in.sampleRate != out.sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        if (variableRate_) {
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
            resampler_ = soxr_create(VarispeedUnit::kMaximumRate * in.sampleRate / out.sampleRate, 1.0, outChannels_,
                                     &error, &io, &quality, &runtime);
        } else {
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            resampler_ = soxr_create(in.sampleRate, out.sampleRate, outChannels_, &error, &io, &quality, &runtime);
        }
        if (!resampler_ || error) {
            destroyResampler();
            return kErrFailedInitialization;
        }
        latency_.store(soxr_delay(resampler_) / out.sampleRate, std::memory_order_relaxed);
    } else {
        latency_.store(0, std::memory_order_relaxed);
    }
    return ca::kNoErr;
}

bool ConverterUnit::appendToFifo(std::uint32_t frames) {
    if (!usesResampler()) {
        const std::uint32_t n = std::min(frames, fifoCapacity_ - fifoFrames_);
        for (std::uint32_t c = 0; c < outChannels_; ++c) std::memcpy(fifo_[c].data() + fifoFrames_, mapped_[c].data(), n * 4);
        fifoFrames_ += n;
        return n == frames;
    }
    std::uint32_t consumed = 0;
    for (int guard = 0; guard < 8 && consumed < frames; ++guard) {
        for (std::uint32_t c = 0; c < outChannels_; ++c) {
            mappedConstPtrs_[c] = mapped_[c].data() + consumed;
            resampledPtrs_[c] = fifo_[c].data() + fifoFrames_;
        }
        std::size_t idone = 0, odone = 0;
        const std::size_t space = fifoCapacity_ - fifoFrames_;
        if (space == 0) return false;
        soxr_process(resampler_, mappedConstPtrs_.data(), frames - consumed, &idone, resampledPtrs_.data(), space, &odone);
        consumed += static_cast<std::uint32_t>(idone);
        fifoFrames_ += static_cast<std::uint32_t>(odone);
        if (idone == 0 && odone == 0) break;
    }
    return consumed == frames;
}

OSStatus ConverterUnit::processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t,
                                      std::uint32_t frames, AudioBufferList* ioData) {
    const auto& in = inputFormat(0);
    const auto& out = outputFormat(0);
    if (ioData->numberBuffers < out.buffersPerFrame()) return ca::kParamErr;

    double ratio = in.sampleRate / out.sampleRate;
    // A varispeed whose rate has not left 1 since it was prepared or reset passes its input
    // through untouched; the first other rate engages the resampler for good.
    if (variableRate_ && !resamplerEngaged_) {
        if (playbackRate() == 1.0 && in.sampleRate == out.sampleRate && fifoFrames_ == 0) {
            bypassResampler_ = true;
        } else {
            resamplerEngaged_ = true;
            bypassResampler_ = false;
            fifoFrames_ = 0;
        }
    }
    if (variableRate_ && resamplerEngaged_) {
        const double rate = playbackRate();
        if (rate != appliedRatio_) {
            soxr_set_io_ratio(resampler_, rate * in.sampleRate / out.sampleRate, 0);
            appliedRatio_ = rate;
        }
        ratio *= rate;
    }

    OSStatus status = ca::kNoErr;
    // The resampler gives its output in blocks: a pull that brought nothing out is
    // followed by larger ones until a block comes (the surplus waits in the fifo).
    double scale = 1;
    for (int pass = 0; pass < 32 && fifoFrames_ < frames; ++pass) {
        const double wanted = (std::ceil((frames - fifoFrames_) * ratio) + (usesResampler() ? 16 : 0)) * scale;
        const std::uint32_t pullFrames = static_cast<std::uint32_t>(std::clamp(wanted, 1.0, static_cast<double>(chunkFrames_)));
        const std::uint32_t fifoBefore = fifoFrames_;
        AudioTimeStamp inTime = timeStamp;
        inTime.sampleTime = inputSampleTime_;
        inTime.flags |= ca::kTimeStampSampleTimeValid;
        RenderActionFlags flags = 0;
        AudioBufferList* pulled = pullInput(0, &flags, inTime, pullFrames, status);
        if (!pulled) break;
        inputSampleTime_ += pullFrames;
        readPlanar(pulled, in, 0, pullFrames, inPtrs_.data());
        for (std::uint32_t c = 0; c < outChannels_; ++c) {
            if (inChannels_ == 1) {
                std::memcpy(mapped_[c].data(), inPlanar_[0].data(), pullFrames * 4);
            } else if (c < inChannels_) {
                std::memcpy(mapped_[c].data(), inPlanar_[c].data(), pullFrames * 4);
            } else {
                std::memset(mapped_[c].data(), 0, pullFrames * 4);
            }
        }
        if (!appendToFifo(pullFrames)) break;
        if (fifoFrames_ == fifoBefore) scale *= 2;
    }

    const std::uint32_t available = std::min(frames, fifoFrames_);
    for (std::uint32_t c = 0; c < outChannels_; ++c) {
        // Fill what we lack with silence; it only happens when the source fails.
        if (available < frames) std::memset(fifo_[c].data() + available, 0, (frames - available) * 4);
        outPtrs_[c] = fifo_[c].data();
    }
    setListFrames(ioData, out, frames);
    writePlanar(outPtrs_.data(), frames, ioData, out, 0);
    for (std::uint32_t c = 0; c < outChannels_; ++c) {
        std::memmove(fifo_[c].data(), fifo_[c].data() + available, (fifoFrames_ - available) * 4);
    }
    fifoFrames_ -= available;
    if (ioActionFlags && available == 0) *ioActionFlags |= ca::kRenderActionOutputIsSilence;
    return available == frames ? ca::kNoErr : status;
}

VarispeedUnit::VarispeedUnit(std::string name)
    : ConverterUnit({kTypeFormatConverter, kSubTypeVarispeed, kManufacturer}, std::move(name), true) {}

OSStatus VarispeedUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterValue& value) const {
    if (id != kVarispeedParamPlaybackRate) return kErrInvalidParameter;
    if (scope != kScopeGlobal || element != 0) return kErrInvalidElement;
    value = rate_.load(std::memory_order_relaxed);
    return ca::kNoErr;
}

OSStatus VarispeedUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterValue value) {
    if (id != kVarispeedParamPlaybackRate) return kErrInvalidParameter;
    if (scope != kScopeGlobal || element != 0) return kErrInvalidElement;
    if (!std::isfinite(value) || value < kMinimumRate || value > kMaximumRate) return kErrInvalidPropertyValue;
    rate_.store(value, std::memory_order_relaxed);
    return ca::kNoErr;
}

AUParameterGroupPtr VarispeedUnit::parameterTree() const {
    auto group = std::make_shared<AUParameterGroup>();
    group->identifier = "varispeed";
    group->displayName = name();
    group->children.push_back(AUParameter{"playbackRate", "Playback Rate", kVarispeedParamPlaybackRate, kScopeGlobal, 0,
                                          kMinimumRate, kMaximumRate, rate_.load(std::memory_order_relaxed)});
    return group;
}

}  // namespace qtr::platform::au
