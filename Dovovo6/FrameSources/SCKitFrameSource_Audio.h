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
//       // add `source` to the mixer as a ring-fed input named source->audioNodeName();
//       // meter it with source->peakPowerLevel() (start/stop it around use).
//   }
//   auto sub = LayerAudioSources::shared().changes().sink([](QUuid layerID) { ... rebuild ... });
//
// Threads: storeBuffer on one producer thread, renderAudio on one consumer (I/O) thread;
// the ring is the only link between them. Neither locks, allocates (once the first buffer
// of the largest size has been stored) nor logs. The node name and owner are fixed by
// setUp, before the source is shared.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QUuid>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"
#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "platform/media/SampleBuffer.h"

namespace dovovo {

class SCKitFrameSource_Audio final : public qtr::QTRAU_RenderableWithCircularBuffer {
public:
    static constexpr std::uint32_t kRingFrames = 16384;
    static constexpr std::uint32_t kDequeueLatency = 2048;
    static constexpr std::uint32_t kMovingAverageWindow = 250;
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // The plain source: no ring yet (renders silence, stores nothing) until setUp.
    SCKitFrameSource_Audio() = default;
    SCKitFrameSource_Audio(const std::string& audioNodeName, const QUuid& ownerID) { setUp(audioNodeName, ownerID); }
    // Names the source and makes its ring and meter; once.
    void setUp(const std::string& audioNodeName, const QUuid& ownerID);

    const std::string& audioNodeName() const { return audioNodeName_; }
    const QUuid& ownerID() const { return ownerID_; }

    // Producer side: one buffer of interleaved float samples at 48 kHz stereo. Buffers of
    // another rate or channel count are refused (counted in failedStores). Never throws.
    void storeBuffer(const qtr::platform::AudioSampleBuffer& buffer);
    std::uint64_t storedBuffers() const { return storedBuffers_.load(); }
    std::uint64_t failedStores() const { return failedStores_.load(); }

    // Consumer side (QTRAU_Renderable): the mixer's read; silence until the ring holds its
    // dequeue latency.
    qtr::AVAudioFormat producesAudioInFormat() const override;
    qtr::ca::OSStatus renderAudio(qtr::QTRAU_Renderable& owner, std::uint32_t* flags, const qtr::ca::AudioTimeStamp* timeStamp,
                             std::uint32_t bus, std::uint32_t frames, qtr::ca::AudioBufferList* ioData) override;
    qtr::QTRCircularBuffer2* circularBuffer() const override { return ring_.get(); }

    // Render calls and their outcomes, for the statistics views.
    const qtr::AudioStats& audioStats() const { return stats_; }
    // The peak of every stored buffer while it runs (started and stopped by its user).
    qtr::AudioLevelPowerMonitor* peakPowerLevel() const { return meter_.get(); }

private:
    std::string audioNodeName_;
    QUuid ownerID_;
    std::unique_ptr<qtr::QTRCircularBuffer2> ring_;
    std::unique_ptr<qtr::AudioLevelPowerMonitor> meter_;
    qtr::AudioStats stats_;
    std::atomic<std::uint64_t> storedBuffers_{0}, failedStores_{0};
};

// The audio sources of the screen-capture layers that carry sound right now, by layer id.
// A frame source registers its source when its stream starts carrying sound and removes it
// when it stops doing so or goes away; each change is announced with the layer's id.
class LayerAudioSources {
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
