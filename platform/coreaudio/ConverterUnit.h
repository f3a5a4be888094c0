// Format conversion between an input and an output element: sample format, interleaving,
// channel count (mono spreads to every output channel, otherwise channels map in order
// and missing ones are silent) and sample rate (libsoxr). The varispeed is the same
// machine with a variable playback rate: it consumes `rate` input frames per output
// frame, so a tone comes out `rate` times higher. Memory is made when the unit is
// prepared; rendering does not allocate.
//
// Threads: set-up (formats, initialise, uninitialise) on the graph's control thread;
// rendering on the render thread, which alone touches the resampler and the buffers.
// latency_ (written when prepared, read by latencySeconds()) and the varispeed rate_
// (setParameter from any thread, read while rendering) are the only values shared.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitBase.h"

struct soxr;

namespace qtr::platform::au {

class QTR_SHARED2_COREAUDIO_EXPORT ConverterUnit : public AudioUnitBase {
public:
    explicit ConverterUnit(std::string name = "Converter");
    ~ConverterUnit() override;

    double latencySeconds() const override;
    // The render thread's: how long the sound pulled from the input and not yet handed on
    // waits in this unit (its fifo, and the resampler's delay while it resamples), seconds.
    double heldSeconds() const;
    // The render thread's: whether the unit resamples (a varispeed at rate 1 passes through).
    bool resampling() const { return usesResampler(); }

protected:
    ConverterUnit(const ComponentDescription& description, std::string name, bool variableRate);

    bool acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const override;
    OSStatus prepareToRender() override;
    void releaseRenderResources() override;
    void resetRenderState() override;
    OSStatus processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                           std::uint32_t frames, AudioBufferList* ioData) override;

    // Playback rate for the varispeed; 1 for the plain converter.
    virtual double playbackRate() const { return 1.0; }

private:
    void destroyResampler();
    bool appendToFifo(std::uint32_t frames);

    const bool variableRate_;
    soxr* resampler_ = nullptr;
    double appliedRatio_ = 0;
    std::uint32_t inChannels_ = 0, outChannels_ = 0;
    std::uint32_t chunkFrames_ = 0, fifoCapacity_ = 0, fifoFrames_ = 0;
    std::vector<std::vector<float>> inPlanar_, mapped_, fifo_, resampled_;
    std::vector<float*> inPtrs_, mappedPtrs_, resampledPtrs_, outPtrs_;
    std::vector<const float*> mappedConstPtrs_;
    double inputSampleTime_ = 0;
    bool resamplerEngaged_ = false;  // varispeed: the rate has left 1
    bool bypassResampler_ = false;   // varispeed at rate 1 so far: input passes through
    bool usesResampler() const { return resampler_ && !(variableRate_ && bypassResampler_); }
    std::atomic<double> latency_{0};
};

class QTR_SHARED2_COREAUDIO_EXPORT VarispeedUnit final : public ConverterUnit {
public:
    explicit VarispeedUnit(std::string name = "Varispeed");

    static constexpr float kMinimumRate = 0.25f;
    static constexpr float kMaximumRate = 4.0f;

    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) const override;
    // Rates outside [0.25, 4] and non-finite values are refused.
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value) override;
    // The playback rate.
    AUParameterGroupPtr parameterTree() const override;

protected:
    double playbackRate() const override { return rate_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> rate_{1.0f};
};

}  // namespace qtr::platform::au
