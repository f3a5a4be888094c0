// The captured applications' sound as one mixer input: a ring of 16384 frames in the
// standard two-channel 48 kHz float format that the capture thread fills (storeBuffer) and
// the mixer's I/O thread reads one dequeue latency (2048 frames) behind (renderAudio).
//
// Who makes them:
// - each screen-capture layer whose stream carries sound has one (node name
//   "SCKit Audio for <layer name>", owner id = the layer's id), held by its frame source
//   and findable by layer id through LayerAudioSources below;
// - the shared application-sound stream (IndependentAudioStreamOwner) has one, node name
//   "All SCKit Audio", owner id = the owner's id.
//
// For the audio conductor:
//   if (auto source = LayerAudioSources::shared().find(layer.id)) {
//       setInputFromSCKitSource(*mixer, name, source, monitoring, volume);
//   }
//   auto sub = LayerAudioSources::shared().changes().sink([](QUuid layerID) { ... rebuild ... });
//
// Rendering starts only once the ring holds more than the fetch threshold, a little more
// than one stored buffer ((size + 256) x 1.2 frames), so the first reads do not run dry:
// the call that finds the threshold passed still delivers silence, the next one reads.
// The mixer releases a removed source only after a render pass has acknowledged the
// disconnect (AU_ManagedDisconnectable). While its meter runs, the stored sound's peak goes
// to the level table under the owner's id.
//
// Threads: storeBuffer on one producer thread, renderAudio on one consumer (I/O) thread;
// the ring is the only link between them. The I/O side neither locks, allocates nor logs:
// its one note ("Reached fetch threshold ...") leaves through the meter's queue. The node
// name and owner are fixed by setUp, before the source is shared.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"
#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "platform/media/SampleBuffer.h"

namespace dovovo {

class DOVOVO6_EXPORT SCKitFrameSource_Audio final : public qtr::QTRAU_RenderableWithCircularBuffer,
                                     public qtr::Graphable,
                                     public qtr::AU_ManagedDisconnectable {
public:
    static constexpr std::uint32_t kRingFrames = 16384;
    static constexpr std::uint32_t kDequeueLatency = 2048;
    static constexpr std::uint32_t kMovingAverageWindow = 250;
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // The plain source: no ring yet (renders silence, stores nothing) until setUp.
    SCKitFrameSource_Audio();
    SCKitFrameSource_Audio(const std::string& audioNodeName, const QUuid& ownerID);
    ~SCKitFrameSource_Audio() override;
    // Names the source and makes its ring and meter; once.
    void setUp(const std::string& audioNodeName, const QUuid& ownerID);

    const std::string& audioNodeName() const { return audioNodeName_; }
    const QUuid& ownerID() const { return ownerID_; }

    // Producer side: one buffer of interleaved float samples at 48 kHz stereo. Buffers of
    // another rate or channel count are refused (counted in failedStores). Never throws.
    void storeBuffer(const qtr::platform::AudioSampleBuffer& buffer);
    std::uint64_t storedBuffers() const { return storedBuffers_.load(); }
    std::uint64_t failedStores() const { return failedStores_.load(); }
    // The frame count of the latest stored buffer.
    std::int64_t bufferStoreSize() const { return bufferStoreSize_.load(); }
    // (bufferStoreSize + 256) x 1.2, truncated; 0 while nothing was stored.
    static std::int64_t fetchThresholdFor(std::int64_t bufferStoreSize);
    std::int64_t fetchThreshold() const { return fetchThresholdFor(bufferStoreSize()); }
    bool haveReachedFetchThreshold() const { return reachedThreshold_.load(); }

    // Consumer side (QTRAU_Renderable): the mixer's read; silence until the fetch threshold
    // has been passed.
    qtr::AVAudioFormat producesAudioInFormat() const override;
    qtr::ca::OSStatus renderAudio(qtr::QTRAU_Renderable& owner, std::uint32_t* flags, const qtr::ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, qtr::ca::AudioBufferList* ioData) override;
    qtr::QTRCircularBuffer2* circularBuffer() const override { return ring_.get(); }

    // The mixer's clean-up: the next render pass acknowledges and renders silence.
    bool disconnectAndCleanup(qtr::QTRError* error) override;
    bool readyToDisposeOfObject() const override { return disconnectComplete_.load(std::memory_order_relaxed); }

    // The audio-graph node: "SCKit: " + the node name, then the ring's and the source's
    // counters, one per line.
    qtr::GraphNodePtr addToGraph(qtr::AudioMixingGraph& amg) override;
    qtr::GraphNodePtr addToGraph(qtr::AudioMixingGraph& amg, const std::string& label) override;

    // Render calls and their outcomes, for the statistics views (the render count counts
    // stored buffers; the last result is the code of the last failed store).
    const qtr::AudioStats& audioStats() const { return stats_; }
    // The peak of every stored buffer while it runs (started and stopped by its user).
    qtr::AudioLevelPowerMonitor* peakPowerLevel() const { return meter_.get(); }

private:
    // On the meter's queue: the level table and the threshold note.
    void meterTick(float peak);

    std::string audioNodeName_;
    QUuid ownerID_;
    std::string ownerKey_;
    std::unique_ptr<qtr::QTRCircularBuffer2> ring_;
    std::unique_ptr<qtr::AudioLevelPowerMonitor> meter_;
    qtr::rx::CancellableSet subscriptions_;
    qtr::AudioStats stats_;
    std::atomic<std::uint64_t> storedBuffers_{0}, failedStores_{0};
    std::atomic<std::int64_t> bufferStoreSize_{0};
    std::atomic<bool> reachedThreshold_{false};
    std::atomic<bool> thresholdNotePending_{false};
    std::atomic<std::uint32_t> thresholdRequestFrames_{0};
    std::atomic<std::int64_t> lastStoreErrorMilliseconds_{0};
    std::atomic<bool> disconnecting_{false};
    std::atomic<bool> disconnectComplete_{false};
};

// The audio sources of the screen-capture layers that carry sound right now, by layer id.
// A frame source registers its source when its stream starts carrying sound and removes it
// when it stops doing so or goes away; each change is announced with the layer's id.
class DOVOVO6_EXPORT LayerAudioSources {
public:
    static LayerAudioSources& shared();

    std::shared_ptr<SCKitFrameSource_Audio> find(const QUuid& layerID) const;
    std::map<QUuid, std::shared_ptr<SCKitFrameSource_Audio>> all() const;
    // Announced on the registering thread, after the change.
    qtr::rx::PassthroughSubject<QUuid>& changes() { return changes_; }

    void add(const QUuid& layerID, std::shared_ptr<SCKitFrameSource_Audio> source);
    // Removes the entry only when it is still `source` (a newer source of the layer stays).
    void remove(const QUuid& layerID, const SCKitFrameSource_Audio* source);

private:
    mutable std::mutex mutex_;
    std::map<QUuid, std::shared_ptr<SCKitFrameSource_Audio>> sources_;
    qtr::rx::PassthroughSubject<QUuid> changes_;
};

}  // namespace dovovo
