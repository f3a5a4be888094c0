#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "platform/clock/HostClock.h"

namespace qtr {

void AU_DeviceInput::setUp(const AudioDevicePtr& device, const std::string& nodeName, bool attachInputRenderProc) {
    deviceUID = device ? std::optional<std::string>(device->deviceUID()) : std::nullopt;
    QTRError error;
    if (!setInputDevice(device, attachInputRenderProc, &error)) throw AudioErrors::calling(error);
    halHasInputRenderProc.store(attachInputRenderProc);
    QTR_LOG_INFO(audioLogger(), "Created a HAL wrapper for '{}' around '{}'. Device native format: {}", nodeName,
                 device ? device->deviceName() : "<no device name>", deviceNativeFormatString());
    markSetupAsDone();
}

AVAudioFormat AU_DeviceInput::nativeAudioFormat() const { return producesAudioInFormatOfDevice(); }

AVAudioFormat AU_DeviceInput::producesAudioInFormatOfDevice() const {
    QTRError error;
    auto f = normalizedDeviceFormat(&error);
    if (!f) throw AudioErrors::calling(error);
    return *f;
}

bool AU_DeviceInput::disconnectAndCleanup(QTRError*) {
    halPleaseCleanUp.store(true, std::memory_order_release);
    return true;
}

bool AU_DeviceInput::readyToDisposeOfObject() const {
    if (!halHasInputRenderProc.load()) return true;
    if (!halPleaseCleanUp.load(std::memory_order_acquire)) return false;
    // A unit that no longer runs has no cycle left to do the removal.
    return halPleaseCleanUpFinished.load(std::memory_order_acquire) || !hal() || !hal()->isAudioUnitRunning();
}

std::shared_ptr<AU_BufferedDeviceInput> AU_BufferedDeviceInput::make(const AudioDevicePtr& device,
                                                                     const std::string& nodeName,
                                                                     std::uint32_t estimatedPullFrameSize,
                                                                     rx::PassthroughSubject<bool>* statistics) {
    return make(device, nodeName, estimatedPullFrameSize,
                statistics ? std::optional<rx::Publisher<bool>>(statistics->publisher()) : std::nullopt);
}

std::shared_ptr<AU_BufferedDeviceInput> AU_BufferedDeviceInput::make(const AudioDevicePtr& device,
                                                                     const std::string& nodeName,
                                                                     std::uint32_t estimatedPullFrameSize,
                                                                     std::optional<rx::Publisher<bool>> statistics) {
    std::shared_ptr<AU_BufferedDeviceInput> input(new AU_BufferedDeviceInput());
    input->nodeName_ = nodeName;
    input->estimatedPullFrameSize_ = estimatedPullFrameSize;
    input->statistics_ = std::move(statistics);
    input->setUp(device, nodeName, true);
    QTRError error;
    {
        std::lock_guard lock(input->formatMutex_);
        if (!input->makeRing(input->safeNormalizedDeviceFormat(), &error)) throw AudioErrors::calling(error);
    }
    QTR_LOG_INFO(audioLogger(), "Created a circular buffer to vend audio for {} / {}, {}, with latency: {}",
                 device ? fmt::format("Optional(\"{}\")", device->deviceName()) : "nil", nodeName,
                 input->producesAudioInFormat().fullFormat(true, true), input->buffer()->dequeueLatency());
    if (input->statistics_) {
        std::weak_ptr<AU_AbstractDeviceAU> weak = input->weak_from_this();
        input->subscriptions_.insert(input->statistics_->sink([weak](const bool& on) {
            if (auto self = std::static_pointer_cast<AU_BufferedDeviceInput>(weak.lock())) self->buffer()->setStatistics(on);
        }));
    }
    return input;
}

bool AU_BufferedDeviceInput::makeRing(const AVAudioFormat& format, QTRError* error) {
    auto ring = QTRCircularBuffer2::makeForCaptureDevice(format.streamDescription(), device(), estimatedPullFrameSize_,
                                                         kStandardRingFrames, nodeName_, error);
    if (!ring) return false;
    if (!rings_.empty()) ring->setStatistics(rings_.back()->statistics());
    format_ = format;
    channels_.store(format.channelCount(), std::memory_order_release);
    rings_.push_back(std::move(ring));
    current_.store(rings_.back().get(), std::memory_order_release);
    return true;
}

bool AU_BufferedDeviceInput::clientFormatDidChange(QTRError* error) {
    const auto format = clientFormat();
    if (!format) return QTRError::create(error, "No format for the device's input") && false;
    std::lock_guard lock(formatMutex_);
    if (format_.channelCount() == format->channelCount() && format_.sampleRate() == format->sampleRate()) {
        format_ = *format;
        return true;
    }
    QTR_LOG_INFO(audioLogger(), "{}: the device now delivers {}; a new ring for it", nodeName_, format->fullFormat(false, true));
    return makeRing(*format, error);
}

AVAudioFormat AU_BufferedDeviceInput::producesAudioInFormat() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

double AU_BufferedDeviceInput::estimatedLatencyInSeconds() const {
    return std::round(static_cast<double>(buffer()->dequeueLatency()) / producesAudioInFormat().sampleRate() * 1000) / 1000;
}

void AU_BufferedDeviceInput::reset() {
    QTR_LOG_INFO(audioLogger(), "Resetting {}", stoppableDeviceName());
    buffer()->reset();
}

bool AU_BufferedDeviceInput::disconnectAndCleanup(QTRError*) {
    // No log, lock or unit call here: the mixer calls this on its I/O thread.
    return AU_DeviceInput::disconnectAndCleanup(nullptr);
}

std::string AU_BufferedDeviceInput::stoppableDeviceName() const {
    auto d = device();
    return d ? d->deviceName() : "<no device name>";
}

ca::OSStatus AU_BufferedDeviceInput::acceptRenderedInputBuffer(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                                               std::uint32_t bus, std::uint32_t frames,
                                                               AVAudioPCMBuffer& buffer) {
    AU_DeviceInputBase::acceptRenderedInputBuffer(flags, timeStamp, bus, frames, buffer);
    if (halPleaseCleanUp.load(std::memory_order_acquire)) return 0;
    const ca::AudioBufferList* list = buffer.audioBufferList();
    auto* ring = current_.load(std::memory_order_acquire);
    if (!list || !ring || list->numberBuffers != channels_.load(std::memory_order_acquire)) {
        // Counted, never logged here: this is the capture device's I/O thread.
        channelMismatches_.fetch_add(1, std::memory_order_relaxed);
        return 2;
    }
    ring->storeSamplesCapturedAt(list, frames,
                                    timeStamp && (timeStamp->flags & ca::kTimeStampHostTimeValid) ? timeStamp->hostTime : 0);
    if (computePowerLevels_.load(std::memory_order_relaxed)) {
        if (auto d = device()) d->setNewFastMaxPowerInDBAcrossAllChannels(10.0f * std::log10(buffer.absolutePowerForBuffer()));
    }
    return 0;
}

std::int32_t AU_BufferedDeviceInput::readAudioIntoSuppliedBuffer(std::uint32_t frames, ca::AudioBufferList* abl) {
    return readAudioIntoSuppliedBuffer(frames, abl, static_cast<std::uint64_t>(monotonicNanoseconds()));
}

std::int32_t AU_BufferedDeviceInput::readAudioIntoSuppliedBuffer(std::uint32_t frames, ca::AudioBufferList* abl,
                                                                 std::uint64_t hostTimeNs) {
    return current_.load(std::memory_order_acquire)->fetchSamples(abl, frames, hostTimeNs);
}

void AU_BufferedDeviceInput::readAudioIntoSuppliedBuffer(std::uint32_t frames, AVAudioPCMBuffer& destination) {
    destination.setFrameLength(destination.frameCapacity());
    const std::int32_t r = readAudioIntoSuppliedBuffer(std::min(frames, destination.frameCapacity()),
                                                       destination.mutableAudioBufferList());
    if (r < 0) {
        QTR_LOG_WARNING(audioLogger(), "render returned code: {}", r);
        throw SourceOfAudioBuffersError(r);
    }
    destination.setFrameLength(static_cast<std::uint32_t>(r));
}

ca::OSStatus AU_BufferedDeviceInput::renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*,
                                                 std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    if (!ioData) return 0;
    const std::int32_t r = readAudioIntoSuppliedBuffer(frames, ioData);
    // A failed fetch leaves silence in the list; its code goes to the converter.
    return r < 0 ? r : 0;
}

std::shared_ptr<QTRAU_Renderable> makeBufferedDeviceInput(const AudioDevicePtr& device, const std::string& nodeName,
                                                          std::uint32_t estimatedPullFrameSize,
                                                          std::optional<rx::Publisher<bool>> sendBufferStatistics) {
    return AU_BufferedDeviceInput::make(device, nodeName, estimatedPullFrameSize, std::move(sendBufferStatistics));
}

}  // namespace qtr
