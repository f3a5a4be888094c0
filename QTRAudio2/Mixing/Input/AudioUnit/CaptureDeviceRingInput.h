// The least a capture device needs to be a mixer input: the device's HAL input stores
// every captured buffer in a ring on the capture I/O thread, and the mixer reads the ring
// on the output's I/O thread (the two device clocks meet only there). Optionally a peak
// monitor measures every captured buffer.
//
//   auto input = CaptureDeviceRingInput::make(device, "layer-Mic", 512, &error);
//   input->startCaptureAsync([](bool ok, auto error) { ... });
#pragma once

#include <mutex>
#include <vector>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class AudioLevelPowerMonitor;

class QTR_AUDIO2_EXPORT CaptureDeviceRingInput final : public AU_DeviceInputBase,
                                     public QTRAU_RenderableWithCircularBuffer,
                                     public CaptureDeviceInputSource,
                                     public PowerComputingSource,
                                     public AU_ManagedDisconnectable {
public:
    // The ring of a device that delivers its sound in small steps; one that hands over
    // larger blocks gets a larger ring (QTRCircularBuffer2::makeForCaptureDevice).
    static constexpr std::uint32_t kRingFrames = 4096;

    // Nothing (and the error) when the device cannot be set up for input.
    static std::shared_ptr<CaptureDeviceRingInput> make(const AudioDevicePtr& device, const std::string& nodeName,
                                                        std::uint32_t estimatedPullFrameSize, QTRError* error);

    const std::string& nodeName() const { return nodeName_; }
    // The ring of the device's current format (another one after a change of its channels
    // or rate; the rings before it live as long as the input, for a reader still on one).
    QTRCircularBuffer2* circularBuffer() const override { return current_.load(std::memory_order_acquire); }

    // QTRAU_Renderable: the mixer's read (silence until the ring holds its latency).
    AVAudioFormat producesAudioInFormat() const override;
    ca::OSStatus renderAudio(QTRAU_Renderable& owner, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) override;

    // CaptureDeviceInputSource
    AudioDevicePtr inputDevice() const override { return device(); }
    void startCaptureAsync(std::function<void(bool, std::optional<QTRError>)> completion) override {
        startAsync(std::move(completion));
    }

    // Metering: while on, every captured buffer's peak goes to the monitor (if one is set).
    void setComputePowerLevels(bool on) override { computePowerLevels_.store(on); }
    bool computePowerLevels() const { return computePowerLevels_.load(); }
    // The input keeps every monitor it was given until it goes: its capture thread may be
    // measuring into the one it had when another is given.
    void setPowerMonitor(std::shared_ptr<AudioLevelPowerMonitor> monitor) {
        std::lock_guard lock(formatMutex_);
        monitor_.store(monitor.get());
        if (monitor) monitors_.push_back(std::move(monitor));
    }

    // AU_ManagedDisconnectable: the input procedure is removed on the capture I/O thread
    // at its next cycle (at once when the device no longer runs).
    bool readyToDisposeOfObject() const override;
    bool disconnectAndCleanup(QTRError* error) override;
    // The device came back in another format: the format and the ring follow it.
    bool clientFormatDidChange(QTRError* error) override;

    ca::OSStatus acceptRenderedInputBuffer(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp, std::uint32_t bus,
                                           std::uint32_t frames, AVAudioPCMBuffer& buffer) override;
    std::uint64_t failedStores() const { return failedStores_.load(); }
    // The device stops before the ring goes: its I/O thread writes into the ring.
    ~CaptureDeviceRingInput() override { detachFromDevice(); }

private:
    CaptureDeviceRingInput() = default;
    bool makeRing(const AVAudioFormat& format);
    std::string nodeName_;
    std::uint32_t estimatedPullFrameSize_ = 0;
    mutable std::mutex formatMutex_;  // format_, the rings and the monitors
    std::optional<AVAudioFormat> format_;
    std::vector<std::unique_ptr<QTRCircularBuffer2>> rings_;  // the last one is current_
    std::atomic<QTRCircularBuffer2*> current_{nullptr};
    std::atomic<bool> computePowerLevels_{false};
    std::atomic<AudioLevelPowerMonitor*> monitor_{nullptr};
    std::vector<std::shared_ptr<AudioLevelPowerMonitor>> monitors_;  // under formatMutex_
    std::atomic<std::uint64_t> failedStores_{0};
};

// The factory the mixer uses when no other is installed.
QTR_AUDIO2_EXPORT std::shared_ptr<QTRAU_Renderable> makeCaptureDeviceRingInput(const AudioDevicePtr& device, const std::string& nodeName,
                                                             std::uint32_t estimatedPullFrameSize,
                                                             std::optional<rx::Publisher<bool>> sendBufferStatistics);

}  // namespace qtr
