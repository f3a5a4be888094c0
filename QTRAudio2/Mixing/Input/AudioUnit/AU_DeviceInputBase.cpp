#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"

#include <chrono>

#include <fmt/format.h>

#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

struct AU_DeviceInputBase::Wait {
    bool expected = false;
    std::atomic<bool> done{false};
    Completion handler;
    Timer timeout;
};

AU_DeviceInputBase::AU_DeviceInputBase() { debugDeallocName = "AU_DeviceInputBase"; }

AU_DeviceInputBase::~AU_DeviceInputBase() {
    QTR_LOG_INFO(audioLogger(), "Deallocating self: {}", deviceName());
    std::vector<std::shared_ptr<Wait>> waits;
    {
        std::lock_guard lock(waitMutex_);
        if (wait_) waits.push_back(std::move(wait_));
    }
    detachFromDevice();
}

void AU_DeviceInputBase::detachFromDevice() {
    if (!hal_ || detached_.exchange(true)) return;
    hal_->removeAllPropertyListeners();
    hal_->setInputCallback(nullptr, nullptr, nullptr);
    hal_->audioUnitStop(nullptr);
}

std::string AU_DeviceInputBase::deviceName() const {
    auto d = device();
    return d ? d->deviceName() : std::string("<no device>");
}

void AU_DeviceInputBase::setIoBlockQuanta(std::uint32_t quanta) {
    ioBlockQuanta_.store(quanta);
    if (hal_ && hal_->hal()) hal_->hal()->setBlockQuanta(fittedIoBlockQuanta(device()));
}

std::uint32_t AU_DeviceInputBase::fittedIoBlockQuanta(const AudioDevicePtr& device) const {
    const std::uint32_t wanted = ioBlockQuanta_.load();
    if (wanted <= 1 || !device) return 1;
    const std::uint32_t room = std::max(device->safetyOffset(), device->inputDeliveryFrames());
    const std::uint32_t quantum = hal_ && hal_->hal() ? hal_->hal()->bufferFrameSize() : au::HALUnit::kDefaultQuantum;
    return IoBlockPolicy::captureBlockQuanta(wanted, room, quantum);
}

bool AU_DeviceInputBase::setInputDevice(const AudioDevicePtr& device, bool setupForInput, QTRError* error) {
    if (!device) return QTRError::create(error, "No input device given. Abort.") && false;
    try {
        listenForChangesToDevice(device);
        hal_ = std::make_unique<QTRAUHal>(device);
        hal_->hal()->setBlockQuanta(fittedIoBlockQuanta(device));
        if (!hal_->setupAudioUnitForRecording(true, error)) return false;
        if (!hal_->setCurrentDevice(device, error)) return false;
        if (!applyInputFormatToOutputFormat(error)) return false;
        std::weak_ptr<AU_AbstractDeviceAU> weak = weak_from_this();
        hal_->addPropertyListener(au::kPropOutputIsRunning, nullptr,
                                  [weak](QTRAUClass&, au::AudioUnitPropertyID, au::AudioUnitScope, au::AudioUnitElement) {
                                      if (auto node = std::static_pointer_cast<AU_DeviceInputBase>(weak.lock()))
                                          node->runningChanged();
                                  });
        if (setupForInput && !hal_->setInputCallback(&inputProc, this, error)) return false;
        if (!auInitialize(error)) return false;
        // A device that went away and came back (same UID, new ID, perhaps another rate) has
        // changed as far as this node is concerned: its set-up is redone like for any change.
        aliveAgainObserver_ = NotificationCenter::defaultCenter().addObserver(
            kAudioDriverDeviceAliveAgain, nullptr, [weak](const Notification& n) {
                auto node = std::static_pointer_cast<AU_DeviceInputBase>(weak.lock());
                const auto* revived = std::any_cast<AudioDevicePtr>(&n.object);
                if (!node || !revived || !*revived || *revived != node->device()) return;
                QTR_LOG_INFO(audioLogger(), "{} is back; setting it up again", node->deviceName());
                node->devicePropertiesChanged(kAudioDevicePropertyDeviceHasChanged);
            });
        markSetupAsDone();
        return true;
    } catch (const QTRException& e) {
        QTRError::create(error, fmt::format("Failed to change vend format: {}", e.what()), &e);
        return false;
    }
}

ca::AudioStreamDescription AU_DeviceInputBase::deviceNativeInputFormatASBD() const {
    ca::AudioStreamDescription d{};
    if (hal_) hal_->audioUnit()->streamFormat(au::kScopeInput, 1, d);
    return d;
}

std::optional<AVAudioFormat> AU_DeviceInputBase::normalizedDeviceFormat(QTRError* error) const {
    const ca::AudioStreamDescription native = deviceNativeInputFormatASBD();
    auto d = device();
    if (d && d->deviceID() != 0) {
        if (auto f = AVAudioFormat::preferredFloat32FormatFromDevice(d->deviceID(), native,
                                                                    avCaptureDeviceDefaultChannelCreationMode, nullptr))
            return f;
    }
    // A device the model does not know (a null device): its own rate and channels.
    auto f = AVAudioFormat::standardFormat(native.sampleRate, native.channelsPerFrame);
    if (!f) QTRError::create(error, "Cannot make a float format for the device's input");
    return f;
}

std::string AU_DeviceInputBase::deviceNativeFormatString() const {
    return QTRAudioUtils::shortDescribeFormat(deviceNativeInputFormatASBD());
}

std::optional<AVAudioFormat> AU_DeviceInputBase::clientFormat() const { return clientFormat_; }

bool AU_DeviceInputBase::applyInputFormatToOutputFormat(QTRError* error) {
    auto format = normalizedDeviceFormat(error);
    if (!format) return false;
    QTR_LOG_INFO(audioLogger(), "Set the output format of the HAL (output scope, bus 1) to: {}", format->fullFormat(true, true));
    try {
        hal_->setOutputFormat(format->streamDescription(), 1);
    } catch (const QTRException& e) {
        QTRError::create(error, e.what(), &e);
        return false;
    }
    // The cycle's buffer, made here for the largest quantum: the I/O thread never makes one.
    clientFormat_ = format;
    clientChannels_ = format->channelCount();
    return allocatePcmBuffer(std::max<std::uint32_t>(4096, au::HALUnit::kMaximumQuantum), clientChannels_, error);
}

bool AU_DeviceInputBase::allocatePcmBuffer(std::uint32_t frames, std::uint32_t channels, QTRError* error) {
    if (pcmBuffer_ && pcmBuffer_->frameCapacity() >= frames && pcmBuffer_->format().channelCount() == channels) return true;
    if (!clientFormat_) return QTRError::create(error, "No format for the device's input") && false;
    pcmBuffer_ = clientFormat_->allocateBufferMatchingFormat(pcmBuffer_, std::max<std::uint32_t>(4096, frames));
    return pcmBuffer_ != nullptr || (QTRError::create(error, "Cannot allocate the input buffer") && false);
}

// ---- start and stop ----------------------------------------------------------------------

std::shared_ptr<AU_DeviceInputBase::Wait> AU_DeviceInputBase::waitForResult(bool running, double timeout,
                                                                            Completion handler) {
    auto w = std::make_shared<Wait>();
    w->expected = running;
    w->handler = std::move(handler);
    std::weak_ptr<Wait> weak = w;
    w->timeout = Timer::oneShot(mainQueue(), std::chrono::nanoseconds(static_cast<std::int64_t>(timeout * 1e9)), [weak, running] {
        auto wait = weak.lock();
        if (!wait || wait->done.exchange(true)) return;
        QTRError error;
        QTRError::create(&error, fmt::format("Timed out while waiting for the result of '{}' from AU 'IsRunning'", running ? 1 : 0));
        wait->handler(false, error);
    });
    std::shared_ptr<Wait> previous;
    {
        std::lock_guard lock(waitMutex_);
        previous = std::move(wait_);
        wait_ = w;
    }
    return w;
}

void AU_DeviceInputBase::runningChanged() {
    const bool running = hal_ && hal_->isAudioUnitRunning();
    QTR_LOG_DEBUG(audioLogger(), "Received notification re kAudioOutputUnitProperty_IsRunning. Is running? {}", running);
    std::shared_ptr<Wait> w;
    {
        std::lock_guard lock(waitMutex_);
        if (!wait_ || wait_->expected != running) return;
        w = std::move(wait_);  // the wait ends here: later notices reach nobody
    }
    if (!w->done.exchange(true)) w->handler(true, std::nullopt);
}

void AU_DeviceInputBase::runAsync(bool start, Completion completion) {
    if (!hal_) {
        QTRError error;
        QTRError::create(&error, fmt::format("Could not {} the HAL for {}", start ? "async start" : "stop", deviceName()));
        mainQueue().post([completion, error] { completion(false, error); });
        return;
    }
    if (hal_->isAudioUnitRunning() == start) {
        completion(true, std::nullopt);
        return;
    }
    QTR_LOG_INFO(audioLogger(), "Async {} the audio unit: HAL for {}", start ? "Starting" : "Stopping", deviceName());
    auto wait = waitForResult(start, kStartStopTimeout, std::move(completion));
    std::weak_ptr<AU_AbstractDeviceAU> weak = weak_from_this();
    asyncOperationsQueue_.async([weak, wait, start] {
        auto node = std::static_pointer_cast<AU_DeviceInputBase>(weak.lock());
        if (!node) return;
        QTRError error;
        const bool ok = start ? node->hal_->audioUnitStart(&error) : node->hal_->audioUnitStop(&error);
        if (ok) {
            // A state reached before the listener could hear it counts too.
            node->runningChanged();
            return;
        }
        if (wait->done.exchange(true)) return;
        wait->timeout = Timer();
        mainQueue().post([wait, error] { wait->handler(false, error); });
    });
}

void AU_DeviceInputBase::startAsync(Completion completion) { runAsync(true, std::move(completion)); }
void AU_DeviceInputBase::stopAsync(Completion completion) { runAsync(false, std::move(completion)); }

void AU_DeviceInputBase::redoSetupBecauseDeviceHasChanged(Completion completion) {
    QTR_LOG_INFO(audioLogger(), "Begin reconfiguration of {}", deviceName());
    std::weak_ptr<AU_AbstractDeviceAU> weak = weak_from_this();
    stopAsync([weak, completion](bool stopped, std::optional<QTRError> stopError) {
        auto node = std::static_pointer_cast<AU_DeviceInputBase>(weak.lock());
        if (!node) return;
        if (!stopped) {
            completion(false, stopError);
            return;
        }
        QTRError error;
        const bool ok = node->auUninitialize(&error) && node->applyInputFormatToOutputFormat(&error) &&
                        node->hal_->ensureMaximumFramesPerSliceIsLargeEnough(&error) && node->auInitialize(&error) &&
                        node->clientFormatDidChange(&error);
        if (!ok) {
            completion(false, error);
            return;
        }
        // The changed device may keep less room for blocks.
        node->hal_->hal()->setBlockQuanta(node->fittedIoBlockQuanta(node->device()));
        node->startAsync([weak, completion](bool started, std::optional<QTRError> startError) {
            auto n = std::static_pointer_cast<AU_DeviceInputBase>(weak.lock());
            QTR_LOG_INFO(audioLogger(), "Finished reconfiguration of {} (result: {}, error: {})",
                         n ? n->deviceName() : "<gone>", started, startError ? startError->localizedDescription() : "nil");
            completion(started, startError);
        });
    });
}

void AU_DeviceInputBase::devicePropertiesChanged(std::uint32_t propertyID) {
    AU_AbstractDeviceAU::devicePropertiesChanged(propertyID);
    if (propertyID != kAudioDevicePropertyActualSampleRate && propertyID != kAudioDevicePropertyDeviceHasChanged &&
        propertyID != kAudioDevicePropertyStreamConfiguration)
        return;
    QTR_LOG_INFO(audioLogger(), "Properties for {} have changed (ID: {})", deviceName(), ca::fourCCString(propertyID));
    NotificationCenter::defaultCenter().post(kNotification_AU_NeedsReconfiguration,
                                             NeedsReconfigurationNotice{this, propertyID});
}

// ---- the I/O cycle -----------------------------------------------------------------------

ca::OSStatus AU_DeviceInputBase::inputProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                           std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) {
    auto* node = static_cast<AU_DeviceInputBase*>(refCon);
    if (!node) return 0;
    if (node->halIsRequestingCleanup()) {
        node->performHALCleanup();
        return 0;
    }
    const ca::OSStatus status = node->inputRenderCallback(flags, timeStamp, bus, frames, ioData);
    if (status == 0) node->stats().audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
    return status;
}

ca::OSStatus AU_DeviceInputBase::inputRenderCallback(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                                     std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList*) {
    if (!hasBeenSetup()) return 1;
    if (halPleaseCleanUp.load(std::memory_order_acquire)) return 0;
    // The buffer was made at set-up for the device's channels and the largest quantum.
    if (!pcmBuffer_ || pcmBuffer_->frameCapacity() < frames || pcmBuffer_->format().channelCount() != clientChannels_) {
        renderFailures_.fetch_add(1, std::memory_order_relaxed);
        lastRenderStatus_.store(2, std::memory_order_relaxed);
        return 2;
    }
    pcmBuffer_->setFrameLength(frames);
    ca::AudioBufferList* list = pcmBuffer_->mutableAudioBufferList();
    std::uint32_t renderFlags = flags ? *flags : 0;
    const ca::OSStatus status = hal_->audioUnit()->render(&renderFlags, timeStamp, 1, frames, list);
    if (status != 0) {
        renderFailures_.fetch_add(1, std::memory_order_relaxed);
        lastRenderStatus_.store(status, std::memory_order_relaxed);
        return 2;
    }
    return acceptRenderedInputBuffer(flags, timeStamp, bus, frames, *pcmBuffer_);
}

ca::OSStatus AU_DeviceInputBase::acceptRenderedInputBuffer(std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t,
                                                           std::uint32_t, AVAudioPCMBuffer&) {
    return 0;
}

void AU_DeviceInputBase::performHALCleanup() {
    halPleaseCleanUpStarted.store(true, std::memory_order_release);
    QTRError error;
    if (!removeInputRenderProc(&error)) {
        QTR_LOG_ERROR(audioLogger(), "Could not remove the input render proc for {}, {}", deviceName(),
                      error.localizedDescription());
    }
    halPleaseCleanUpFinished.store(true, std::memory_order_release);
    QTR_LOG_ERROR(audioLogger(), "Marking device input-proc for {} as cleaned up", deviceName());
}

bool AU_DeviceInputBase::removeInputRenderProc(QTRError* error) {
    return hal_ ? hal_->setInputCallback(nullptr, nullptr, error) : true;
}

bool AU_DeviceInputBase::removeRenderCallback(QTRError* error) {
    return hal_ ? hal_->setRenderCallback(nullptr, nullptr, error) : true;
}

}  // namespace qtr
