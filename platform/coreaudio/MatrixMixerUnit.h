// A matrix mixer: every input channel reaches every output channel through its own
// crosspoint gain. Input channels are numbered across input buses in bus order, output
// channels across output buses. Each output sample is
//   master * outputVolume[j] * sum_i(inputVolume[i] * crosspoint[i][j] * input[i]).
// Disabled buses are neither pulled nor heard. Gains are atomics: they change while
// rendering without locks.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr::platform::au {

// Threads: configured (formats, bus counts, preparation) from the mixer's set-up thread and
// rendered on the I/O thread. Gains are atomics that any thread may set while rendering runs;
// `gainsMutex_` only keeps the gain table and its dimensions together across re-preparation.
class QTR_SHARED2_COREAUDIO_EXPORT MatrixMixerUnit final : public AudioUnitBase {
public:
    explicit MatrixMixerUnit(std::string name = "Matrix Mixer");

    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) const override;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value) override;
    // The master volume, then per side each bus's enable switch and each channel's volume
    // (channels once initialised). Crosspoints are left out: matrixLevels() has them.
    AUParameterGroupPtr parameterTree() const override;

    // (input channels, output channels) over all buses; (0, 0) before initialisation.
    void matrixDimensions(std::uint32_t& inputs, std::uint32_t& outputs) const;
    // (ins + 1) x (outs + 1) gains row by row: row i < ins holds input i's crosspoints then
    // its input volume; the last row holds the output volumes then the master volume.
    OSStatus matrixLevels(std::vector<float>& levels) const;
    // The levels block with the dimensions it was read with, under one lock: a mixer
    // reconfigured meanwhile never pairs one table with another's dimensions.
    OSStatus matrixLevels(std::vector<float>& levels, std::uint32_t& inputs, std::uint32_t& outputs) const;
    bool meteringEnabled() const { return metering_.load(); }
    void setMeteringEnabled(bool on) { metering_.store(on); }

protected:
    bool elementCountIsSettable(AudioUnitScope scope) const override { return scope != kScopeGlobal; }
    bool acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const override;
    OSStatus prepareToRender() override;
    void resetRenderState() override { pulledSampleTime_ = -1; }
    OSStatus processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                           std::uint32_t frames, AudioBufferList* ioData) override;

private:
    struct Gains {
        std::uint32_t inputs = 0, outputs = 0;
        std::unique_ptr<std::atomic<float>[]> crosspoints;  // inputs * outputs
        std::unique_ptr<std::atomic<float>[]> inputVolumes;
        std::unique_ptr<std::atomic<float>[]> outputVolumes;
    };

    std::atomic<float>* parameterSlot(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) const;

    mutable std::mutex gainsMutex_;  // only between configuration calls and re-preparation
    Gains gains_;
    mutable std::atomic<float> master_{1.0f};
    std::vector<std::unique_ptr<std::atomic<float>>> inputEnable_, outputEnable_;
    std::vector<std::uint32_t> inputOffsets_, outputOffsets_;  // first channel of each bus
    std::atomic<bool> metering_{false};

    // Render side: inputs pulled for the current time, reused by further output buses.
    std::vector<AudioBufferList*> pulled_;
    std::vector<bool> renderedThisPass_;
    double pulledSampleTime_ = -1;
    std::uint32_t pulledFrames_ = 0;
};

}  // namespace qtr::platform::au
