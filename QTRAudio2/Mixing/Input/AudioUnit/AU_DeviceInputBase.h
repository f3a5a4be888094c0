// The mixing graph's hardware input: a hardware unit on one input device with an input
// procedure. Every I/O cycle renders the device's samples into the node's own PCM buffer
// and hands it to acceptRenderedInputBuffer, which subclasses override to queue the audio
// for the mixer. Starts and stops run on the node's own queue and are confirmed by the
// unit's running state, with a 2 s timeout; each completion is called exactly once.
//
// The I/O cycle neither allocates, locks nor logs: the buffer is made at set-up for the
// device's format and the largest quantum, and failures are counted
// (renderFailures(), lastRenderStatus()) rather than logged.
//
// Clean-up: the owner sets halPleaseCleanUp; the next cycle removes the input procedure
// on the I/O thread and sets halPleaseCleanUpStarted, then halPleaseCleanUpFinished.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRAudio2/Mixing/AudioUnit/IoBlockPolicy.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractDeviceAU.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_DeviceInputBase : public AU_AbstractDeviceAU {
public:
    using Completion = std::function<void(bool success, std::optional<QTRError> error)>;
    static constexpr double kStartStopTimeout = 2.0;

    AU_DeviceInputBase();
    ~AU_DeviceInputBase() override;

    QTRAUClass* auClassInstance() const override { return hal_.get(); }
    QTRAUHal* hal() const { return hal_.get(); }
    au::AudioUnitBase* inputAudioUnit() const { return hal_ ? hal_->audioUnit() : nullptr; }

    std::atomic<bool> halHasInputRenderProc{false};
    std::atomic<bool> halPleaseCleanUp{false};
    std::atomic<bool> halPleaseCleanUpStarted{false};
    std::atomic<bool> halPleaseCleanUpFinished{false};

    bool setInputDevice(const AudioDevicePtr& device, bool setupForInput, QTRError* error);
    // How many capture cycles the device should hand over per wake-up of its I/O thread
    // (au::HALUnit::setBlockQuanta); the device gathers what its ring has room for (see
    // IoBlockPolicy). Kept for a unit set up later; switchable while running.
    void setIoBlockQuanta(std::uint32_t quanta);
    std::uint32_t ioBlockQuanta() const { return ioBlockQuanta_.load(); }
    // What the device's unit gathers now.
    std::uint32_t deviceBlockQuanta() const { return hal_ && hal_->hal() ? hal_->hal()->blockQuanta() : 1; }
    bool applyInputFormatToOutputFormat(QTRError* error);
    ca::AudioStreamDescription deviceNativeInputFormatASBD() const;
    std::optional<AVAudioFormat> deviceNativeFormat(QTRError* error) const { return normalizedDeviceFormat(error); }
    std::optional<AVAudioFormat> normalizedDeviceFormat(QTRError* error) const;
    std::string deviceNativeFormatString() const;
    // The format of the buffers handed to acceptRenderedInputBuffer.
    std::optional<AVAudioFormat> clientFormat() const;

    void startAsync(Completion completion);
    void stopAsync(Completion completion);
    // Returns once the starts and stops asked for so far have run on the device's queue:
    // from then on that queue holds this input no longer.
    void waitForStartsAndStops() { asyncOperationsQueue_.sync([] {}); }
    void redoSetupBecauseDeviceHasChanged(Completion completion);
    // Called by that redo once the device's input has its new format and before it starts
    // again (the device is stopped): a subclass that keeps what depends on the format
    // makes it anew. False (and the error) fails the redo.
    virtual bool clientFormatDidChange(QTRError*) { return true; }
    void devicePropertiesChanged(std::uint32_t propertyID) override;

    bool halIsRequestingCleanup() const {
        return halPleaseCleanUp.load(std::memory_order_acquire) && !halPleaseCleanUpStarted.load(std::memory_order_acquire);
    }
    void performHALCleanup();
    bool removeInputRenderProc(QTRError* error);
    bool removeRenderCallback(QTRError* error);
    std::uint32_t bufferFrameSize(QTRError* error) const { return hal_ ? hal_->bufferFrameSize(error) : 0; }

    // One cycle's hook; the base accepts and drops the buffer.
    virtual ca::OSStatus acceptRenderedInputBuffer(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                                   std::uint32_t bus, std::uint32_t frames, AVAudioPCMBuffer& buffer);

    std::uint64_t renderFailures() const { return renderFailures_.load(std::memory_order_relaxed); }
    ca::OSStatus lastRenderStatus() const { return lastRenderStatus_.load(std::memory_order_relaxed); }

    // The cycle, as the input procedure runs it (public for tests that drive it by hand).
    ca::OSStatus inputRenderCallback(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp, std::uint32_t bus,
                                     std::uint32_t frames, ca::AudioBufferList* ioData);

protected:
    // Stops the device's unit and takes the input procedure and the listeners off it, so no
    // I/O cycle reaches this input any more; once only. A subclass whose cycle writes into
    // members of its own (a ring) calls it first in its destructor: the base's destructor
    // runs after those members are gone.
    void detachFromDevice();

private:
    struct Wait;
    static ca::OSStatus inputProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                  std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData);
    void runAsync(bool start, Completion completion);
    std::shared_ptr<Wait> waitForResult(bool running, double timeout, Completion handler);
    void runningChanged();
    bool allocatePcmBuffer(std::uint32_t frames, std::uint32_t channels, QTRError* error);
    std::string deviceName() const;

    std::unique_ptr<QTRAUHal> hal_;
    AVAudioPCMBufferPtr pcmBuffer_;
    std::optional<AVAudioFormat> clientFormat_;
    std::uint32_t clientChannels_ = 0;
    SerialQueue asyncOperationsQueue_{"com.qtr.audio.unit.q"};
    std::mutex waitMutex_;
    std::shared_ptr<Wait> wait_;
    std::atomic<std::uint64_t> renderFailures_{0};
    std::atomic<ca::OSStatus> lastRenderStatus_{0};
    std::atomic<bool> detached_{false};
    std::uint32_t fittedIoBlockQuanta(const AudioDevicePtr& device) const;
    std::atomic<std::uint32_t> ioBlockQuanta_{1};
    rx::Cancellable aliveAgainObserver_;
};

}  // namespace qtr
