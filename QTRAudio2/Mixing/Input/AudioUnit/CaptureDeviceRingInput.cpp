#include "QTRAudio2/Mixing/Input/AudioUnit/CaptureDeviceRingInput.h"

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/clock/HostClock.h"

namespace qtr {

std::shared_ptr<CaptureDeviceRingInput> CaptureDeviceRingInput::make(const AudioDevicePtr& device,
                                                                     const std::string& nodeName,
                                                                     std::uint32_t estimatedPullFrameSize,
                                                                     QTRError* error) {
    std::shared_ptr<CaptureDeviceRingInput> input(new CaptureDeviceRingInput());
    input->nodeName_ = nodeName;
    if (!input->setInputDevice(device, true, error)) return nullptr;
    input->format_ = input->clientFormat();
    if (!input->format_) {
        QTRError::create(error, "No format for the device's input");
        return nullptr;
    }
    QTRError latencyError;
    input->ring_ = QTRCircularBuffer2::makeForCaptureDevice(input->format_->streamDescription(), device,
                                                            estimatedPullFrameSize, kRingFrames, nodeName, &latencyError);
    if (!input->ring_) {
        QTR_LOG_WARNING(Shared2::audio(), "Keeping the default ring latency for {}: {}", nodeName,
                        latencyError.localizedDescription());
        input->ring_ = std::make_unique<QTRCircularBuffer2>(input->format_->streamDescription(), kRingFrames, nodeName);
    }
    return input;
}

AVAudioFormat CaptureDeviceRingInput::producesAudioInFormat() const {
    if (!format_) throw AudioErrors(AudioErrors::doesNotImplementNativeAudioFormat);
    return *format_;
}

ca::OSStatus CaptureDeviceRingInput::acceptRenderedInputBuffer(std::uint32_t*, const ca::AudioTimeStamp* timeStamp,
                                                               std::uint32_t, std::uint32_t frames, AVAudioPCMBuffer& buffer) {
    const auto* list = buffer.audioBufferList();
    if (computePowerLevels_.load(std::memory_order_relaxed)) {
        if (auto* monitor = monitor_.load(std::memory_order_acquire)) monitor->computeNewPowerFor(list);
    }
    // The capture's own time travels with the frames: the mixer stamps the recording's
    // sound with the time it entered the microphone, not the time it was read.
    const std::uint64_t captured =
        timeStamp && (timeStamp->flags & ca::kTimeStampHostTimeValid) ? timeStamp->hostTime : 0;
    if (ring_->storeSamplesCapturedAt(list, frames, captured) < 0) failedStores_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

ca::OSStatus CaptureDeviceRingInput::renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*,
                                                 std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    if (!ioData) return 0;
    const std::int32_t n = ring_->fetchSamples(ioData, frames, static_cast<std::uint64_t>(monotonicNanoseconds()));
    return n < 0 ? n : 0;
}

bool CaptureDeviceRingInput::readyToDisposeOfObject() const {
    if (halPleaseCleanUpFinished.load(std::memory_order_acquire)) return true;
    auto* unit = inputAudioUnit();
    return !unit || !unit->isRunning();
}

bool CaptureDeviceRingInput::disconnectAndCleanup(QTRError*) {
    // Runs on the output's I/O thread: only a flag; the capture thread does the rest.
    halPleaseCleanUp.store(true, std::memory_order_release);
    return true;
}

std::shared_ptr<QTRAU_Renderable> makeCaptureDeviceRingInput(const AudioDevicePtr& device, const std::string& nodeName,
                                                             std::uint32_t estimatedPullFrameSize,
                                                             std::optional<rx::Publisher<bool>>) {
    QTRError error;
    auto input = CaptureDeviceRingInput::make(device, nodeName, estimatedPullFrameSize, &error);
    if (!input) throw AudioErrors::calling(error);
    return input;
}

}  // namespace qtr
