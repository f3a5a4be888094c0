#include "Dovovo6/FrameSources/SCKitFrameSource_Audio.h"

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "platform/media/MediaTime.h"

namespace dovovo {

void SCKitFrameSource_Audio::setUp(const std::string& audioNodeName, const QUuid& ownerID) {
    if (ring_) return;
    audioNodeName_ = audioNodeName;
    ownerID_ = ownerID;
    const auto format = qtr::AVAudioFormat::standardFormat(kSampleRate, kChannels);
    ring_ = std::make_unique<qtr::QTRCircularBuffer2>(format->streamDescription(), kRingFrames, audioNodeName,
                                                      kDequeueLatency, kMovingAverageWindow);
    meter_ = std::make_unique<qtr::AudioLevelPowerMonitor>(audioNodeName);
}

void SCKitFrameSource_Audio::storeBuffer(const qtr::platform::AudioSampleBuffer& buffer) {
    if (!ring_ || buffer.channels() != kChannels || buffer.sampleRate() != kSampleRate || buffer.empty()) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (meter_ && meter_->isRunning()) meter_->computeNewPowerFor(buffer);
    if (ring_->storeSamples(buffer) < 0)
        failedStores_.fetch_add(1, std::memory_order_relaxed);
    else
        storedBuffers_.fetch_add(1, std::memory_order_relaxed);
}

qtr::AVAudioFormat SCKitFrameSource_Audio::producesAudioInFormat() const {
    auto format = qtr::AVAudioFormat::standardFormat(kSampleRate, kChannels);
    if (!format) throw qtr::AudioErrors(qtr::AudioErrors::doesNotImplementNativeAudioFormat);
    return *format;
}

qtr::ca::OSStatus SCKitFrameSource_Audio::renderAudio(qtr::QTRAU_Renderable&, std::uint32_t*, const qtr::ca::AudioTimeStamp*,
                                                 std::uint32_t, std::uint32_t frames, qtr::ca::AudioBufferList* ioData) {
    stats_.audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
    stats_.numFramesRequested.store(frames, std::memory_order_relaxed);
    if (!ioData) return 0;
    if (!ring_) {
        qtr::QTRCircularBuffer2::clear(ioData);
        stats_.audioCallNumberOfSilentFetches.fetch_add(1, std::memory_order_relaxed);
        stats_.audioLastCallWasKnownSilence.store(true, std::memory_order_relaxed);
        return 0;
    }
    const std::int32_t result = ring_->fetchSamples(ioData, frames);
    if (result < 0) {
        stats_.audioLastPostRenderError.store(result, std::memory_order_relaxed);
        stats_.audioLastPostRenderErrorSet.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    stats_.audioCallCopied.fetch_add(frames, std::memory_order_relaxed);
    stats_.audioCallLastSuccess.store(static_cast<std::uint64_t>(qtr::platform::hostTimeNanoseconds()),
                                      std::memory_order_relaxed);
    stats_.audioLastCallWasKnownSilence.store(false, std::memory_order_relaxed);
    return 0;
}

LayerAudioSources& LayerAudioSources::shared() {
    static auto* sources = new LayerAudioSources();  // never destroyed: sources may unregister at exit
    return *sources;
}

std::shared_ptr<SCKitFrameSource_Audio> LayerAudioSources::find(const QUuid& layerID) const {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(layerID);
    return it == sources_.end() ? nullptr : it->second;
}

std::map<QUuid, std::shared_ptr<SCKitFrameSource_Audio>> LayerAudioSources::all() const {
    std::lock_guard lock(mutex_);
    return sources_;
}

void LayerAudioSources::add(const QUuid& layerID, std::shared_ptr<SCKitFrameSource_Audio> source) {
    {
        std::lock_guard lock(mutex_);
        auto& slot = sources_[layerID];
        if (slot == source) return;
        slot = std::move(source);
    }
    changes_.send(layerID);
}

void LayerAudioSources::remove(const QUuid& layerID, const SCKitFrameSource_Audio* source) {
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(layerID);
        if (it == sources_.end() || it->second.get() != source) return;
        sources_.erase(it);
    }
    changes_.send(layerID);
}

}  // namespace dovovo
