#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource_Audio.h"

#include <chrono>
#include <cmath>

#include <QDateTime>
#include <QTimeZone>
#include <fmt/format.h>

#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Models/Preferences/PreferencePublishers.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "platform/media/MediaTime.h"

namespace dovovo {

namespace {
qtr::LoggerPtr audioLog() { return qtr::Logging::loggerWithID("audio"); }

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string nameOrNotSet(const std::string& name) { return name.empty() ? "<not set>" : name; }
}  // namespace

SCKitFrameSource_Audio::SCKitFrameSource_Audio() = default;

SCKitFrameSource_Audio::SCKitFrameSource_Audio(const std::string& audioNodeName, const QUuid& ownerID) {
    setUp(audioNodeName, ownerID);
}

SCKitFrameSource_Audio::~SCKitFrameSource_Audio() {
    subscriptions_.cancelAll();
    if (meter_) meter_->stop();
}

void SCKitFrameSource_Audio::setUp(const std::string& audioNodeName, const QUuid& ownerID) {
    if (ring_) return;
    audioNodeName_ = audioNodeName;
    ownerID_ = ownerID;
    ownerKey_ = ownerID.toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto& prefs = Preferences::shared();
    const auto format = qtr::AVAudioFormat::standardFormat(kSampleRate, kChannels);
    ring_ = std::make_unique<qtr::QTRCircularBuffer2>(format->streamDescription(), kRingFrames, audioNodeName,
                                                      kDequeueLatency, kMovingAverageWindow, prefs.circularBufferStats());
    meter_ = std::make_unique<qtr::AudioLevelPowerMonitor>(audioNodeName);
    // The subscriptions end in the destructor, before the ring and the meter go.
    subscriptions_.insert(boolPublisher(prefs.circularBufferStatsRecord()).sink([this](bool on) {
        ring_->setStatistics(on);
    }));
    subscriptions_.insert(meter_->peakPower.publisher().sink([this](float peak) { meterTick(peak); }));
}

void SCKitFrameSource_Audio::meterTick(float peak) {
    if (std::isnan(peak) || ownerID_.isNull()) return;
    Audio2ConductorAudioLevels::shared().setLevel(ownerKey_, qtr::AudioLevel(peak, false));
}

std::int64_t SCKitFrameSource_Audio::fetchThresholdFor(std::int64_t storeSize) {
    if (storeSize < 1) return 0;
    return static_cast<std::int64_t>((static_cast<double>(storeSize) + 256.0) * 1.2);
}

void SCKitFrameSource_Audio::storeBuffer(const qtr::platform::AudioSampleBuffer& buffer) {
    if (!ring_) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::int32_t result = qtr::kCircularNoSampleList;
    if (buffer.channels() == kChannels && buffer.sampleRate() == kSampleRate && !buffer.empty()) {
        if (meter_ && meter_->isRunning()) meter_->computeNewPowerFor(buffer);
        result = ring_->storeSamples(buffer);
    }
    const auto frames = buffer.frameCount();
    if (frames != bufferStoreSize_.load()) {
        qtr::globalQueue().post([frames, name = nameOrNotSet(audioNodeName_)] {
            QTR_LOG_INFO(audioLog(), "Seen new buffer store size of {} to buffer for {}", frames, name);
        });
        bufferStoreSize_.store(frames);
    }
    if (result < 0) {
        failedStores_.fetch_add(1, std::memory_order_relaxed);
        QTR_LOG_ERROR(audioLog(), "Error storing audio data in buffer for {}", nameOrNotSet(audioNodeName_));
        lastStoreErrorMilliseconds_.store(nowMilliseconds());
        stats_.audioLastPostRenderErrorSet.store(static_cast<std::uint64_t>(nowMilliseconds()), std::memory_order_relaxed);
        stats_.audioLastPostRenderError.store(result, std::memory_order_relaxed);
    } else {
        storedBuffers_.fetch_add(1, std::memory_order_relaxed);
    }
    stats_.audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
    // The I/O side only marks the threshold; the note is written here.
    if (thresholdNotePending_.exchange(false)) {
        QTR_LOG_INFO(audioLog(), "Reached fetch threshold of {} for SCKit audio source: {}. Request is for {} frames.",
                     fetchThreshold(), nameOrNotSet(audioNodeName_), thresholdRequestFrames_.load());
    }
}

qtr::AVAudioFormat SCKitFrameSource_Audio::producesAudioInFormat() const {
    auto format = qtr::AVAudioFormat::standardFormat(kSampleRate, kChannels);
    if (!format) throw qtr::AudioErrors(qtr::AudioErrors::doesNotImplementNativeAudioFormat);
    return *format;
}

qtr::ca::OSStatus SCKitFrameSource_Audio::renderAudio(qtr::QTRAU_Renderable&, std::uint32_t* flags, const qtr::ca::AudioTimeStamp*,
                                                 std::uint32_t, std::uint32_t frames, qtr::ca::AudioBufferList* ioData) {
    stats_.numFramesRequested.store(frames, std::memory_order_relaxed);
    if (!ioData) return 0;
    if (!ring_) {
        qtr::QTRCircularBuffer2::clear(ioData);
        stats_.audioCallNumberOfSilentFetches.fetch_add(1, std::memory_order_relaxed);
        stats_.audioLastCallWasKnownSilence.store(true, std::memory_order_relaxed);
        return 0;
    }
    if (disconnecting_.load(std::memory_order_relaxed)) {
        // The acknowledgement: silence, and the ring is not read again.
        if (flags) *flags |= qtr::ca::kRenderActionOutputIsSilence;
        qtr::QTRCircularBuffer2::clear(ioData);
        disconnecting_.store(false, std::memory_order_release);
        disconnectComplete_.store(true, std::memory_order_release);
        return 0;
    }
    if (!reachedThreshold_.load(std::memory_order_relaxed)) {
        const auto size = bufferStoreSize_.load(std::memory_order_relaxed);
        if (size >= 1 && fetchThresholdFor(size) < ring_->numberOfFramesInBuffer()) {
            reachedThreshold_.store(true, std::memory_order_relaxed);
            thresholdRequestFrames_.store(frames, std::memory_order_relaxed);
            thresholdNotePending_.store(true, std::memory_order_release);
        }
        // Still waiting (also on the call that passed the threshold): silence rather than
        // whatever the caller's buffers held.
        qtr::QTRCircularBuffer2::clear(ioData);
        stats_.audioCallNumberOfSilentFetches.fetch_add(1, std::memory_order_relaxed);
        stats_.audioLastCallWasKnownSilence.store(true, std::memory_order_relaxed);
        return 0;
    }
    const std::int32_t result = ring_->fetchSamples(ioData, frames);
    if (result < 0) return result;
    if (result >= 1 && static_cast<std::uint32_t>(result) < frames) {
        stats_.audioCallNumTooSmallFetches.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    stats_.audioCallCopied.fetch_add(frames, std::memory_order_relaxed);
    stats_.audioCallLastSuccess.store(static_cast<std::uint64_t>(qtr::platform::hostTimeNanoseconds()),
                                      std::memory_order_relaxed);
    stats_.audioLastCallWasKnownSilence.store(false, std::memory_order_relaxed);
    return 0;
}

bool SCKitFrameSource_Audio::disconnectAndCleanup(qtr::QTRError*) {
    if (disconnecting_.load(std::memory_order_relaxed)) return true;
    disconnectComplete_.store(false, std::memory_order_release);
    disconnecting_.store(true, std::memory_order_release);
    return true;
}

qtr::GraphNodePtr SCKitFrameSource_Audio::addToGraph(qtr::AudioMixingGraph& amg) {
    return addToGraph(amg, "SCKit: " + nameOrNotSet(audioNodeName_));
}

qtr::GraphNodePtr SCKitFrameSource_Audio::addToGraph(qtr::AudioMixingGraph&, const std::string& label) {
    auto node = std::make_shared<qtr::GraphNode>(nameOrNotSet(audioNodeName_));
    node->label = label;
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Render Count: {}", stats_.audioRenderCallCount.load()));
    if (ring_) {
        const auto& b = *ring_;
        lines.push_back(fmt::format("Buffered: {}/{}. Num Frames MA: {}, Ptr Dist MA: {}", b.numberOfFramesInBuffer(),
                                    b.capacityInFrames(), b.numberOfFramesInBufferMA(), b.pointerDistanceMA()));
        lines.push_back(std::string("Reached Fetch Threshold: ") + (reachedThreshold_.load() ? "Y" : "N"));
        lines.push_back(fmt::format("Comp DeqLatency: {}, Actual DeqLatency: {}", fetchThreshold(), b.dequeueLatency()));
        lines.push_back(fmt::format("Failed Fetch #: {}", b.failedFetches()));
        lines.push_back(fmt::format("Failed Store #: {}", b.failedStores()));
        lines.push_back(fmt::format("Last Stored #: {}", b.lastStoredFrameNumber()));
        lines.push_back(fmt::format("Managed Dequeue #: {}", b.managedDequeueFrameNumber()));
        const double rate = kSampleRate;
        const double latency = rate > 0 ? static_cast<double>(b.pointerDistance()) / rate : 0.0;
        lines.push_back(fmt::format("Ptr Distance #: {}, Est Latency: {:.2f} s", b.pointerDistance(), latency));
        lines.push_back(fmt::format("Reset Count (lag): {}", b.numberOfAutomaticResetsLagging()));
        lines.push_back(fmt::format("Reset Count (too fast): {}", b.numberOfAutomaticResetsTooFast()));
        lines.push_back(fmt::format("Reset Count (bad dq): {}", b.numberOfAutomaticResetsBadDequeueNum()));
    }
    lines.push_back(fmt::format("Small Fetch #: {}", stats_.audioCallNumTooSmallFetches.load()));
    const auto last = stats_.audioLastPostRenderError.load();
    lines.push_back(fmt::format("Last Result: {}", last));
    if (last < 0) {
        const auto when = lastStoreErrorMilliseconds_.load();
        lines.push_back("Error On: " + (when == 0 ? std::string("no error")
                                                  : QDateTime::fromMSecsSinceEpoch(when, QTimeZone::utc())
                                                        .toString("yyyy-MM-dd HH:mm:ss +0000")
                                                        .toStdString()));
    }
    node->addTo(&qtr::GraphNode::label, lines, "\n");
    return node;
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
