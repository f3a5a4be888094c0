#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "QTRShared2/Runtime/Executor.h"

namespace qtr {
namespace {

float peakOf(const ca::AudioBufferList* list) {
    float peak = 0;
    if (!list) return peak;
    for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
        const auto* s = static_cast<const float*>(list->buffers[b].data);
        if (!s) continue;
        for (std::uint32_t i = 0; i < list->buffers[b].dataByteSize / 4; ++i) peak = std::max(peak, std::fabs(s[i]));
    }
    return peak;
}

void zero(ca::AudioBufferList* list) {
    if (!list) return;
    for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
        if (list->buffers[b].data) std::memset(list->buffers[b].data, 0, list->buffers[b].dataByteSize);
    }
}

}  // namespace

std::shared_ptr<CoreAudioHALOutputNode> CoreAudioHALOutputNode::make() {
    return std::shared_ptr<CoreAudioHALOutputNode>(new CoreAudioHALOutputNode());
}

CoreAudioHALOutputNode::~CoreAudioHALOutputNode() {
    if (hal_) {
        hal_->removeAllPropertyListeners();
        if (renderBlock_) hal_->setRenderCallback(nullptr, nullptr, nullptr);
        QTRError error;
        if (!hal_->removeRenderNotification(&statsProc, this, &error))
            QTR_LOG_ERROR(audioLogger(), "Could not remove render notification: {}", error.localizedDescription());
    }
}

bool CoreAudioHALOutputNode::setupOutputFormat(const AVAudioFormat& format, const AudioDevicePtr& device,
                                               RenderBlock renderBlock, QTRError* error) {
    try {
        renderFormat_ = format;
        renderBlock_ = std::move(renderBlock);
        listenForChangesToDevice(device);
        hal_ = std::make_unique<QTRAUHal>(device);
        hal_->hal()->setPlaybackPaused(outputPaused_.load());
        if (!resetupHALAndInputAudioFormat(error)) return false;
        if (renderBlock_ && !hal_->setRenderCallback(&renderProc, this, error)) return false;
        if (!hal_->addRenderNotification(&statsProc, this, error)) return false;
        std::weak_ptr<AU_AbstractDeviceAU> weak = weak_from_this();
        hal_->addPropertyListener(au::kPropOutputIsRunning, nullptr, [weak](QTRAUClass&, au::AudioUnitPropertyID,
                                                                            au::AudioUnitScope, au::AudioUnitElement) {
            if (auto node = std::static_pointer_cast<CoreAudioHALOutputNode>(weak.lock())) node->runningChanged();
        });
        if (!auInitialize(error)) return false;
        markSetupAsDone();
        return true;
    } catch (const QTRException& e) {
        QTRError::create(error, "Could not setup preview for HAL based output", &e);
        return false;
    }
}

void CoreAudioHALOutputNode::setOutputPaused(bool paused) {
    outputPaused_.store(paused);
    if (hal_) hal_->hal()->setPlaybackPaused(paused);
}

bool CoreAudioHALOutputNode::resetupHALAndInputAudioFormat(QTRError* error) {
    if (!hal_->setupAudioUnitForRecording(false, error)) return false;
    if (!renderFormat_) return QTRError::create(error, "Odd. No ASBD in the render format. Cannot set form of input component") && false;
    QTR_LOG_INFO(audioLogger(), "Setup HAL Input to format: {}, layout: {}", renderFormat_->fullFormat(true, false),
                 renderFormat_->channelLayout() ? renderFormat_->channelLayout()->describeChannelDescriptions() : "none");
    return hal_->setInputAudioFormat(renderFormat_->streamDescription(), 0, error);
}

bool CoreAudioHALOutputNode::setNewOutputDevice(const AudioDevicePtr& device, QTRError* error) {
    if (!hal_->setCurrentDevice(device, error)) return false;
    listenForChangesToDevice(device);
    return true;
}

bool CoreAudioHALOutputNode::reset(QTRError* error) {
    AudioDevicePtr device = currentOutputDevice();
    QTR_LOG_INFO(audioLogger(), "Begin reset of output HAL for device {}", device ? device->deviceName() : "<none>");
    stopRequested_.store(true);
    if (!hal_->audioUnitStop(error)) return false;
    if (!hal_->audioUnitUnInitialize(error)) return false;
    if (!resetupHALAndInputAudioFormat(error)) return false;
    if (!setNewOutputDevice(device, error)) return false;
    if (!hal_->audioUnitInitialize(error)) return false;
    const bool result = start(error);
    QTR_LOG_INFO(audioLogger(), "Finished reset of output HAL for device {} (result: {}, error: {})",
                 device ? device->deviceName() : "<none>", result, error ? error->localizedDescription() : "");
    return result;
}

bool CoreAudioHALOutputNode::tearDown(QTRError* error) {
    listenForChangesToDevice(nullptr);
    if (!hal_) return true;
    stopRequested_.store(true);
    hal_->audioUnitStop(nullptr);
    if (!hal_->audioUnitUnInitialize(error)) return false;
    if (!hal_->removeRenderNotification(&statsProc, this, error)) return false;
    if (renderBlock_ && !hal_->setRenderCallback(nullptr, nullptr, error)) return false;
    hal_->removeAllPropertyListeners();
    hal_.reset();
    return true;
}

void CoreAudioHALOutputNode::removeRenderCallback() {
    if (hal_) hal_->setRenderCallback(nullptr, nullptr, nullptr);
}

void CoreAudioHALOutputNode::setLastErrorOnStats() {
    QTRError error;
    const ca::OSStatus status = hal_ ? hal_->getLastRenderError(&error) : 0;
    if (status != 0) {
        stats().setPostRenderError(status);
        stats().setAudioLastPostRenderErrorString(std::string_view());
    } else if (!error.domain.empty()) {
        stats().setAudioLastPostRenderErrorString(error.localizedDescription());
    }
}

bool CoreAudioHALOutputNode::start(QTRError* error) {
    stopRequested_.store(false);
    return AU_AbstractConnectableAU::start(error);
}

bool CoreAudioHALOutputNode::stop(QTRError* error) {
    stopRequested_.store(true);
    return AU_AbstractConnectableAU::stop(error);
}

void CoreAudioHALOutputNode::runningChanged() {
    const bool running = hal_ && hal_->isAudioUnitRunning();
    const bool was = wasRunning_.exchange(running);
    if (was && !running && !stopRequested_.load()) {
        const std::string reason = hal_ ? hal_->hal()->lastStreamError() : std::string("no unit");
        QTR_LOG_ERROR(audioLogger(), "The output device stopped: {}", reason);
        if (auto* d = delegate_.load()) d->outputStopped(reason);
    }
}

ca::OSStatus CoreAudioHALOutputNode::renderProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* ts,
                                                std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) {
    auto* self = static_cast<CoreAudioHALOutputNode*>(refCon);
    const ca::OSStatus status = self->renderCallback(flags, ts, bus, frames, ioData);
    if (self->computePowerInRenderProcCallback.load(std::memory_order_relaxed)) {
        std::printf("_HALBasedRenderProcCallback: power: %2.2f\n", ioData ? peakOf(ioData) : 0.0f);
    }
    if (flags) {
        const bool silent = (*flags & ca::kRenderActionOutputIsSilence) != 0;
        if (silent) self->stats().audioCallNumberOfSilentFetches.fetch_add(1, std::memory_order_relaxed);
        self->stats().audioLastCallWasKnownSilence.store(silent, std::memory_order_relaxed);
    }
    self->stats().audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
    return status;
}

ca::OSStatus CoreAudioHALOutputNode::renderCallback(std::uint32_t* ioActionFlags, const ca::AudioTimeStamp*,
                                                    std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    const auto silence = [&] {
        if (ioActionFlags) *ioActionFlags = ca::kRenderActionOutputIsSilence;
    };
    if (!ioData) {
        silence();
        return 0;
    }
    if (ignoreFrames_.load(std::memory_order_relaxed) || !ioActionFlags || frames == 0) {
        zero(ioData);
        silence();
        return 0;
    }
    if (renderFormat_) {
        const AVAudioFormat current = currentRenderingFormat();
        if (!(current == *renderFormat_)) {
            if (!formatDiffers_.exchange(true))
                QTR_LOG_WARNING(audioLogger(), "Render format has changed from {} -> {}. Not pulling",
                                renderFormat_->fullFormat(false, true), current.fullFormat(false, true));
            zero(ioData);
            silence();
            return 0;
        }
        formatDiffers_.store(false, std::memory_order_relaxed);
    }
    stats().numFramesRequested.store(frames, std::memory_order_relaxed);
    if (renderBlock_) {
        const ca::OSStatus status = renderBlock_(frames, ioData);
        if (status != 0) {
            stats().audioCallCopied.store(0, std::memory_order_relaxed);
            zero(ioData);
            silence();
            return status;
        }
    }
    stats().audioCallCopied.store(frames, std::memory_order_relaxed);
    stats().audioCallLastSuccess.store(static_cast<std::uint64_t>(monotonicNanoseconds()), std::memory_order_relaxed);
    return 0;
}

ca::OSStatus CoreAudioHALOutputNode::statsProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp*,
                                               std::uint32_t, std::uint32_t frames, ca::AudioBufferList* ioData) {
    auto* self = static_cast<CoreAudioHALOutputNode*>(refCon);
    if (!self->renderBlock_) {
        self->stats().audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
        self->stats().numFramesRequested.store(frames, std::memory_order_relaxed);
    }
    const std::uint32_t f = flags ? *flags : 0;
    if (self->computePowerInStatsCallback.load(std::memory_order_relaxed)) {
        self->statsPowers_[self->statsPowerCount_++] = peakOf(ioData);
        if (self->statsPowerCount_ == self->statsPowers_.size()) {
            std::printf("_HALStatsRenderCallback power:");
            for (float p : self->statsPowers_) std::printf(" %2.2f", p);
            std::printf("\n");
            self->statsPowerCount_ = 0;
        }
    }
    auto* delegate = self->delegate_.load(std::memory_order_acquire);
    if (f & ca::kRenderActionPreRender) {
        if (delegate) delegate->preRender();
    }
    if (f & ca::kRenderActionPostRender) {
        if (delegate) delegate->postRender();
        self->stats().audioCallLastSuccess.store(static_cast<std::uint64_t>(monotonicNanoseconds()), std::memory_order_relaxed);
        if (!self->renderBlock_ && ioData && ioData->numberBuffers >= 1)
            self->stats().audioCallCopied.store(ioData->buffers[0].dataByteSize / 4, std::memory_order_relaxed);
    }
    if (f & ca::kRenderActionPostRenderError) self->setLastErrorOnStats();
    return 0;
}

std::shared_ptr<CoreAudioHALAVAEOutputNode> CoreAudioHALAVAEOutputNode::make() {
    return std::shared_ptr<CoreAudioHALAVAEOutputNode>(new CoreAudioHALAVAEOutputNode());
}

AVAudioFormat CoreAudioHALAVAEOutputNode::currentRenderingFormat() const {
    return engine_ ? engine_->manualRenderingFormat() : CoreAudioHALOutputNode::currentRenderingFormat();
}

bool CoreAudioHALAVAEOutputNode::setupAVAEPreview(std::shared_ptr<ManualRenderingEngine> engine,
                                                  const AudioDevicePtr& device, QTRError* error) {
    if (!engine || !engine->isInManualRenderingMode())
        return QTRError::create(error, "Engine not in manual rendering mode. Cannot handle this case") && false;
    engine_ = std::move(engine);
    ManualRenderingEngine* raw = engine_.get();
    return setupOutputFormat(engine_->manualRenderingFormat(), device,
                             [raw](std::uint32_t frames, ca::AudioBufferList* list) {
                                 ca::OSStatus status = 0;
                                 const ca::OSStatus rendered = raw->renderManually(frames, list, &status);
                                 return status != 0 ? status : rendered;
                             },
                             error);
}

}  // namespace qtr
