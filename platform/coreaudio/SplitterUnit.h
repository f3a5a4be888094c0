// Copies one input to two outputs. The input is pulled once per render time; the
// second output rendered for the same time gets the same samples.
#pragma once

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr::platform::au {

class QTR_SHARED2_COREAUDIO_EXPORT SplitterUnit final : public AudioUnitBase {
public:
    explicit SplitterUnit(std::string name = "Splitter");

protected:
    bool elementCountIsSettable(AudioUnitScope scope) const override { return scope == kScopeOutput; }
    bool acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const override;
    OSStatus validateForInitialize() override;
    OSStatus processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                           std::uint32_t frames, AudioBufferList* ioData) override;

private:
    AudioBufferList* pulled_ = nullptr;
    double pulledSampleTime_ = -1;
    std::uint32_t pulledFrames_ = 0;
    std::uint64_t renderedBuses_ = 0;
};

// An output unit that renders its input on request: whoever drives it (a device
// stream, an offline renderer) calls render() on bus 0. start/stop only flip running.
class QTR_SHARED2_COREAUDIO_EXPORT GenericOutputUnit : public AudioUnitBase {
public:
    explicit GenericOutputUnit(std::string name = "Generic Output");
    OSStatus start() override;
    OSStatus stop() override;

protected:
    GenericOutputUnit(const ComponentDescription& description, std::string name);
    OSStatus validateForInitialize() override;
    OSStatus processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                           std::uint32_t frames, AudioBufferList* ioData) override;
};

}  // namespace qtr::platform::au
