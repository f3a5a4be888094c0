// A capture device brought into the mixing graph: the hardware unit's input renders every
// I/O cycle into a ring, which the mixer reads on the output device's I/O thread. The ring
// is the only hand-over between the two device clocks; the mixer's rate control (the
// source reads out of a ring) absorbs their drift.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_DeviceInput : public AU_DeviceInputBase,
                                         public AU_ManagedDisconnectable,
                                         public GraphNodeIdentifiable {
public:
    // Its device's name ("<unknown>" without one) and its unique ID in the diagram.
    std::string labelForGraphNode() const override {
        auto d = device();
        return d ? d->deviceName() : std::string("<unknown>");
    }
    std::string identifierForGraphNode() const override { return uniqueID(); }
    std::optional<std::string> deviceUID;
    std::uint32_t outputBusNumber() const { return 1; }
    au::AudioUnitBase* audioUnit() const { return inputAudioUnit(); }
    // Throw AudioErrors::errorCallingAudioMethod when the device's format cannot be read.
    AVAudioFormat nativeAudioFormat() const;
    AVAudioFormat producesAudioInFormatOfDevice() const;

    // Asks the I/O thread to remove the input procedure at its next cycle.
    bool disconnectAndCleanup(QTRError* error) override;
    bool readyToDisposeOfObject() const override;

protected:
    AU_DeviceInput() = default;
    // Sets the device up (throws its error), as the construction of the Part does.
    void setUp(const AudioDevicePtr& device, const std::string& nodeName, bool attachInputRenderProc);
};

class QTR_AUDIO2_EXPORT AU_BufferedDeviceInput final : public AU_DeviceInput,
                                     public QTRAU_RenderableWithCircularBuffer,
                                     public SourceOfAVAudioBuffers,
                                     public CaptureDeviceInputSource,
                                     public AsyncStoppableSource,
                                     public PowerComputingSource,
                                     public LatencyInSeconds {
public:
    // The ring of a device that delivers its sound in small steps (see
    // QTRCircularBuffer2::makeForCaptureDevice); larger blocks get a larger ring.
    static constexpr std::uint32_t kStandardRingFrames = 4096;
    // Throws the set-up error of the device or the ring's latency.
    static std::shared_ptr<AU_BufferedDeviceInput> make(const AudioDevicePtr& device, const std::string& nodeName,
                                                        std::uint32_t estimatedPullFrameSize,
                                                        rx::PassthroughSubject<bool>* sendCircularBufferStatistics = nullptr);
    // The same with any publisher of the statistics switch (the mixer's form).
    static std::shared_ptr<AU_BufferedDeviceInput> make(const AudioDevicePtr& device, const std::string& nodeName,
                                                        std::uint32_t estimatedPullFrameSize,
                                                        std::optional<rx::Publisher<bool>> sendCircularBufferStatistics);

    // CaptureDeviceInputSource: what the mixer starts and watches.
    AudioDevicePtr inputDevice() const override { return device(); }
    void startCaptureAsync(std::function<void(bool, std::optional<QTRError>)> completion) override {
        startAsync(std::move(completion));
    }

    QTRCircularBuffer2* circularBuffer() const override { return current_.load(std::memory_order_acquire); }
    QTRCircularBuffer2* buffer() const { return circularBuffer(); }
    AVAudioFormat safeNormalizedDeviceFormat() const { return producesAudioInFormatOfDevice(); }
    AVAudioFormat producesAudioInFormat() const override;
    double estimatedLatencyInSeconds() const override;
    void reset();
    // Called by the mixer on the output's I/O thread: only raises the clean-up flag; the
    // capture I/O thread removes its input procedure at its next cycle.
    bool disconnectAndCleanup(QTRError* error) override;

    bool computePowerLevels() const { return computePowerLevels_.load(); }
    void setComputePowerLevels(bool on) override { computePowerLevels_.store(on); }

    // Capture side (the capture device's I/O thread).
    ca::OSStatus acceptRenderedInputBuffer(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp, std::uint32_t bus,
                                           std::uint32_t frames, AVAudioPCMBuffer& buffer) override;
    // Buffers of another channel count: refused (status 2), nothing stored.
    std::uint64_t channelMismatches() const { return channelMismatches_.load(std::memory_order_relaxed); }

    // Mixer side (the output device's I/O thread).
    ca::OSStatus renderAudio(QTRAU_Renderable& owner, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) override;
    // The frames read, or the ring's negative code.
    std::int32_t readAudioIntoSuppliedBuffer(std::uint32_t frames, ca::AudioBufferList* abl);
    // The same read at `hostTimeNs` (the host clock's now, which the read above takes).
    std::int32_t readAudioIntoSuppliedBuffer(std::uint32_t frames, ca::AudioBufferList* abl, std::uint64_t hostTimeNs);
    // Not for the I/O thread: the frame length becomes the frames read; a ring failure is
    // logged ("render returned code: ") and thrown as SourceOfAudioBuffersError with the
    // frame length left at the capacity.
    void readAudioIntoSuppliedBuffer(std::uint32_t frames, AVAudioPCMBuffer& destination) override;

    std::string stoppableDeviceName() const override;
    void stopAsync(std::function<void(bool, std::optional<QTRError>)> completion) override {
        AU_DeviceInputBase::stopAsync(std::move(completion));
    }
    // The device stops before the ring goes: its I/O thread writes into the ring.
    ~AU_BufferedDeviceInput() override { detachFromDevice(); }

protected:
    // The device came back or changed with another channel count or rate: a ring of the
    // new format takes over (the mixer then sets its converter up for it).
    bool clientFormatDidChange(QTRError* error) override;

private:
    AU_BufferedDeviceInput() = default;
    // A ring for `format`, made current (under formatMutex_); false with the ring's error.
    bool makeRing(const AVAudioFormat& format, QTRError* error);

    std::string nodeName_;
    std::uint32_t estimatedPullFrameSize_ = 0;
    std::optional<rx::Publisher<bool>> statistics_;
    mutable std::mutex formatMutex_;
    AVAudioFormat format_ = *AVAudioFormat::standardFormat(48000, 1);  // guarded by formatMutex_
    // Every ring made so far stays until the input goes: the two I/O threads may still
    // hold the one before a format change while the new one takes over.
    std::vector<std::unique_ptr<QTRCircularBuffer2>> rings_;  // guarded by formatMutex_
    std::atomic<QTRCircularBuffer2*> current_{nullptr};
    std::atomic<std::uint32_t> channels_{1};
    std::atomic<bool> computePowerLevels_{false};
    std::atomic<std::uint64_t> channelMismatches_{0};
    rx::CancellableSet subscriptions_;
};

// The mixer's default factory for capture-device inputs.
std::shared_ptr<QTRAU_Renderable> makeBufferedDeviceInput(const AudioDevicePtr& device, const std::string& nodeName,
                                                          std::uint32_t estimatedPullFrameSize,
                                                          std::optional<rx::Publisher<bool>> sendBufferStatistics);

}  // namespace qtr
