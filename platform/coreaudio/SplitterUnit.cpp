#include "platform/coreaudio/SplitterUnit.h"

#include <algorithm>
#include <cstring>

#include "platform/coreaudio/SampleConversion.h"

namespace qtr::platform::au {

namespace {

// Copies a pulled list into the caller's list of the same format.
OSStatus copyList(const AudioBufferList* from, AudioBufferList* to, const AudioStreamDescription& format, std::uint32_t frames) {
    const std::uint32_t buffers = format.buffersPerFrame();
    if (!from || !to || to->numberBuffers < buffers || from->numberBuffers < buffers) return ca::kParamErr;
    const std::size_t bytes = std::size_t{frames} * format.bytesPerFrame;
    for (std::uint32_t i = 0; i < buffers; ++i) {
        auto& dst = to->buffers[i];
        if (!dst.data || dst.dataByteSize < bytes) return ca::kParamErr;
        const auto& src = from->buffers[i];
        const std::size_t n = std::min<std::size_t>(bytes, src.data ? src.dataByteSize : 0);
        if (n) std::memcpy(dst.data, src.data, n);
        if (n < bytes) std::memset(static_cast<std::uint8_t*>(dst.data) + n, 0, bytes - n);
        dst.dataByteSize = static_cast<std::uint32_t>(bytes);
    }
    return ca::kNoErr;
}

}  // namespace

SplitterUnit::SplitterUnit(std::string name)
    : AudioUnitBase({kTypeMixer, kSubTypeSplitter, kManufacturer}, std::move(name), 1, 2) {}

bool SplitterUnit::acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const {
    return AudioUnitBase::acceptsFormat(scope, element, format);
}

OSStatus SplitterUnit::validateForInitialize() {
    for (std::uint32_t b = 0; b < elementCount(kScopeOutput); ++b) {
        if (!(outputFormat(b) == inputFormat(0))) return kErrFormatNotSupported;
    }
    return ca::kNoErr;
}

OSStatus SplitterUnit::processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                                     std::uint32_t frames, AudioBufferList* ioData) {
    // Outputs rendered for the same time share one pull; a bus rendered twice starts anew.
    const std::uint64_t busBit = outputBus < 64 ? (1ull << outputBus) : 0;
    if (timeStamp.sampleTime != pulledSampleTime_ || frames != pulledFrames_ || !pulled_ || (renderedBuses_ & busBit)) {
        renderedBuses_ = 0;
        OSStatus status = ca::kNoErr;
        pulled_ = pullInput(0, ioActionFlags, timeStamp, frames, status);
        pulledSampleTime_ = timeStamp.sampleTime;
        pulledFrames_ = frames;
        if (!pulled_) return status;
    }
    renderedBuses_ |= busBit;
    return copyList(pulled_, ioData, inputFormat(0), frames);
}

GenericOutputUnit::GenericOutputUnit(std::string name)
    : GenericOutputUnit({kTypeOutput, kSubTypeGenericOutput, kManufacturer}, std::move(name)) {}

GenericOutputUnit::GenericOutputUnit(const ComponentDescription& description, std::string name)
    : AudioUnitBase(description, std::move(name), 1, 1) {}

OSStatus GenericOutputUnit::start() {
    if (!isInitialized()) return kErrUninitialized;
    running_.store(true, std::memory_order_release);
    return ca::kNoErr;
}

OSStatus GenericOutputUnit::stop() {
    running_.store(false, std::memory_order_release);
    return ca::kNoErr;
}

OSStatus GenericOutputUnit::validateForInitialize() {
    const auto& in = inputFormat(0);
    const auto& out = outputFormat(0);
    // The output passes samples through; only the sample layout may differ.
    return in.sampleRate == out.sampleRate && in.channelsPerFrame == out.channelsPerFrame ? ca::kNoErr : kErrFormatNotSupported;
}

OSStatus GenericOutputUnit::processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t,
                                          std::uint32_t frames, AudioBufferList* ioData) {
    OSStatus status = ca::kNoErr;
    AudioBufferList* pulled = pullInput(0, ioActionFlags, timeStamp, frames, status);
    if (!pulled) return status;
    const auto& in = inputFormat(0);
    const auto& out = outputFormat(0);
    if (in == out) return copyList(pulled, ioData, out, frames);
    // Layouts differ (interleaving): go through planar floats on the stack in slices.
    constexpr std::uint32_t kSlice = 256;
    float scratch[8][kSlice];
    if (out.channelsPerFrame > 8) return kErrFormatNotSupported;
    float* planes[8];
    for (std::uint32_t c = 0; c < 8; ++c) planes[c] = scratch[c];
    setListFrames(ioData, out, frames);
    for (std::uint32_t offset = 0; offset < frames; offset += kSlice) {
        const std::uint32_t n = std::min(kSlice, frames - offset);
        readPlanar(pulled, in, offset, n, planes);
        writePlanar(planes, n, ioData, out, offset);
    }
    return ca::kNoErr;
}

}  // namespace qtr::platform::au
