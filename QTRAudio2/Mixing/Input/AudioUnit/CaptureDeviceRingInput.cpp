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
    input->estimatedPullFrameSize_ = estimatedPullFrameSize;
    if (!input->setInputDevice(device, true, error)) return nullptr;
    const auto format = input->clientFormat();
    if (!format) {
        QTRError::create(error, "No format for the device's input");
        return nullptr;
    }
    std::lock_guard lock(input->formatMutex_);
    input->makeRing(*format);
    return input;
}

// Under formatMutex_.
bool CaptureDeviceRingInput::makeRing(const AVAudioFormat& format) {
    QTRError latencyError;
    auto ring = QTRCircularBuffer2::makeForCaptureDevice(format.streamDescription(), device(), estimatedPullFrameSize_,
                                                         kRingFrames, nodeName_, &latencyError);
    if (!ring) {
        QTR_LOG_WARNING(Shared2::audio(), "Keeping the default ring latency for {}: {}", nodeName_,
                        latencyError.localizedDescription());
        ring = std::make_unique<QTRCircularBuffer2>(format.streamDescription(), kRingFrames, nodeName_);
    }
    format_ = format;
    rings_.push_back(std::move(ring));
    current_.store(rings_.back().get(), std::memory_order_release);
    return true;
}

bool CaptureDeviceRingInput::clientFormatDidChange(QTRError* error) {
    const auto format = clientFormat();
    if (!format) return QTRError::create(error, "No format for the device's input") && false;
    std::lock_guard lock(formatMutex_);
    if (format_ && format_->channelCount() == format->channelCount() && format_->sampleRate() == format->sampleRate()) {
        format_ = format;
        return true;
    }
    QTR_LOG_INFO(Shared2::audio(), "{}: the device now delivers {}; a new ring for it", nodeName_,
                 format->fullFormat(false, true));
    return makeRing(*format);
}

AVAudioFormat CaptureDeviceRingInput::producesAudioInFormat() const {
    std::lock_guard lock(formatMutex_);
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
    auto* ring = current_.load(std::memory_order_acquire);
    if (!ring || ring->storeSamplesCapturedAt(list, frames, captured) < 0)
        failedStores_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

ca::OSStatus CaptureDeviceRingInput::renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*,
                                                 std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    if (!ioData) return 0;
    auto* ring = current_.load(std::memory_order_acquire);
    if (!ring) return 0;
    const std::int32_t n = ring->fetchSamples(ioData, frames, static_cast<std::uint64_t>(monotonicNanoseconds()));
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
