// Output previews: whatever pulls a manually rendered engine (the engine mixer's) and plays
// it on an output device. Three kinds:
//   AVEngineBasedOutputPreview   a second, realtime engine on the device whose only source
//                                renders the source engine, one device cycle at a time;
//   AVSynchronizerOutputPreview  blocks of the source engine, wrapped as timed sample
//                                buffers, queued to a sample-buffer player on the device;
//   CoreAudioHALAVAEOutputPreview the HAL output node pulling the source engine.
//
//   AVEngineBasedOutputPreview preview;
//   preview.setupPreview(mixer->audioEngine(), sink);
//   preview.startPreview();
//
// A failed manual render is heard as silence, never as what the buffer held before.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "QTRAudio2/AudioSession/SimpleAudioSession.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioEngine.h"
#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AudioOutputPreview {
public:
    virtual ~AudioOutputPreview() = default;
    // The engine must be in manual rendering mode. Throws.
    virtual void setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine, const AudioDevicePtr& toDevice) = 0;
    virtual void startPreview() = 0;
    virtual void performFullEngineReset() noexcept = 0;
    virtual bool hasBeenSetup() const = 0;
    // How often the preview was rebuilt after its output changed.
    virtual std::uint64_t resetCount() const = 0;
};

// The manual render step the previews share: renders up to the buffer's capacity into the
// preview buffer. Answers the frame count; on failure the buffer holds silence and the
// failure is counted (the text is printed off the render thread by reportRenderFailures).
class QTR_AUDIO2_EXPORT ManualRenderStep {
public:
    std::int64_t doManualRenderToGetInputAudio(AbstractManualRendering& owner, AVAudioEngine* engine,
                                               std::uint32_t wantedFramesOnPreview) noexcept;
    std::uint64_t failures() const { return failures_.load(); }
    // "Failed to render N frames from inputs into our temporary preview buffer: R. Status: E"
    // for the last failure, with how many there were; nothing when none.
    std::optional<std::string> failureReport() const;

private:
    std::atomic<std::uint64_t> failures_{0};
    std::atomic<std::uint32_t> lastFrames_{0};
    std::atomic<std::int32_t> lastResult_{0}, lastStatus_{0};
};

class QTR_AUDIO2_EXPORT AVEngineBasedOutputPreview final : public AbstractManualRendering,
                                         public AudioOutputPreview,
                                         public Graphable,
                                         public std::enable_shared_from_this<AVEngineBasedOutputPreview> {
public:
    static std::shared_ptr<AVEngineBasedOutputPreview> make();
    ~AVEngineBasedOutputPreview() override;

    void setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine, const AudioDevicePtr& toDevice) override;
    void startPreview() override;
    void performFullEngineReset() noexcept override;
    bool hasBeenSetup() const override { return hasBeenSetup_.load(); }
    std::uint64_t resetCount() const override { return resets_.load(); }

    std::shared_ptr<AVAudioEngine> fromEngine() const { return fromEngine_; }
    std::shared_ptr<AVAudioEngine> outputEngine() const;
    std::shared_ptr<AVAudioSourceNode> bufferSourceNode() const { return bufferSourceNode_; }
    AudioStats stats;
    ManualRenderStep& renderStep() { return step_; }
    // The render step of one device cycle (the source node's block), for tests.
    ca::OSStatus renderCycle(bool& silence, std::uint32_t frames, ca::AudioBufferList* out) noexcept;

    GraphNodePtr addToGraph(AudioMixingGraph& amg) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string&) override { return addToGraph(amg); }

private:
    AVEngineBasedOutputPreview();
    void addEngineChangeObserver();
    void removeEngineChangeObserver();

    std::shared_ptr<AVAudioEngine> fromEngine_;
    std::shared_ptr<AVAudioEngine> outputEngine_;
    std::shared_ptr<AVAudioSourceNode> bufferSourceNode_;
    std::atomic<bool> hasBeenSetup_{false};
    std::atomic<std::uint64_t> resets_{0};
    std::uint64_t observerToken_ = 0;
    ManualRenderStep step_;
};

// Counters of the queued preview.
class QTR_AUDIO2_EXPORT SynchronizerStats : public AudioStats {
public:
    std::atomic<std::int64_t> numberOfMediaRequests{0};
    std::atomic<std::int64_t> numberOfEnqueues{0};
    std::atomic<std::int64_t> enqueuedTimestamp{0};
    // The render counters and the two counts; the last time stays.
    void reset();
};

// Plays queued sample buffers on one device, in order, from the first buffer's time on
// (its clock runs at rate 1 from the presentation time of the first buffer it plays). It
// asks for more on the given queue whenever less than the mark is queued.
class QTR_AUDIO2_EXPORT QueuedSampleBufferPlayer final : private platform::io::StreamClient {
public:
    enum class Status { unknown = 0, rendering = 1, failed = 2 };
    explicit QueuedSampleBufferPlayer(std::uint32_t readyMarkFrames = 4096);
    ~QueuedSampleBufferPlayer() override;

    void setOutputDeviceUniqueID(const std::optional<std::string>& uid) { deviceUID_ = uid; }
    const std::optional<std::string>& outputDeviceUniqueID() const { return deviceUID_; }
    // Starts playing at `rate` (0 stops pulling) from the first queued buffer's time.
    void setRate(double rate);
    bool isReadyForMoreMediaData() const;
    void enqueue(const platform::AudioSampleBuffer& buffer);
    // Calls `request` on `queue` while the player is ready for more (checked every 5 ms).
    void requestMediaDataWhenReady(SerialQueue& queue, std::function<void()> request);
    Status status() const { return status_.load(); }
    std::optional<std::string> error() const;
    std::uint64_t framesPlayed() const { return played_.load(); }
    platform::MediaTime timelineStart() const;

private:
    void ioPlayback(float* interleaved, std::uint32_t frames, const platform::io::IoTime& time) noexcept override;
    void ioCapture(const float*, std::uint32_t, const platform::io::IoTime&) noexcept override {}
    void stateChanged(platform::io::StreamState state, const std::string& error) noexcept override;
    void openLocked(int channels, int rate);

    std::uint32_t mark_;
    std::optional<std::string> deviceUID_;
    mutable std::mutex mutex_;
    std::unique_ptr<InterleavedFrameRing> ring_;
    std::unique_ptr<platform::io::Stream> stream_;
    int channels_ = 0, rate_ = 0;
    std::atomic<double> playRate_{0};
    std::atomic<Status> status_{Status::unknown};
    std::string error_;
    std::optional<platform::MediaTime> start_;
    std::atomic<std::uint64_t> played_{0};
    std::atomic<bool> quit_{false};
    std::thread pump_;
};

class QTR_AUDIO2_EXPORT AVSynchronizerOutputPreview final : public AbstractManualRendering,
                                          public AudioOutputPreview,
                                          public Graphable,
                                          public std::enable_shared_from_this<AVSynchronizerOutputPreview> {
public:
    static std::shared_ptr<AVSynchronizerOutputPreview> make();
    ~AVSynchronizerOutputPreview() override;

    void setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine, const AudioDevicePtr& toDevice) override;
    void startPreview() override;
    void performFullEngineReset() noexcept override {}
    bool hasBeenSetup() const override { return hasBeenSetup_.load(); }
    std::uint64_t resetCount() const override { return 0; }

    QueuedSampleBufferPlayer& audioRenderer() { return *renderer_; }
    SynchronizerStats stats;
    std::uint32_t maxFramesToRender() const { return maxFramesToRender_; }
    platform::MediaTime lastQueuedTime() const;
    ManualRenderStep& renderStep() { return step_; }
    // One media request (what the player's callback runs), for tests.
    void mediaRequest();
    void enqueueCopiedFrames2();

    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, "Preview Not Setup"); }
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override;

private:
    AVSynchronizerOutputPreview();
    SerialQueue queue_{"org.qtr.audio-preview.rendering"};  // outlives the player that posts to it
    std::unique_ptr<QueuedSampleBufferPlayer> renderer_;
    std::uint32_t maxFramesToRender_ = 0;
    std::atomic<bool> hasBeenSetup_{false};
    std::shared_ptr<AVAudioEngine> fromEngine_;
    mutable std::mutex timeMutex_;
    platform::MediaTime lastQueuedTime_ = platform::MediaTime::invalid();
    ManualRenderStep step_;
};

// The HAL output node, pulling an engine in manual rendering mode, as an output preview.
class QTR_AUDIO2_EXPORT CoreAudioHALAVAEOutputPreview final : public AudioOutputPreview {
public:
    CoreAudioHALAVAEOutputPreview() : node_(CoreAudioHALAVAEOutputNode::make()) {}
    void setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine, const AudioDevicePtr& toDevice) override;
    void startPreview() override;
    // Resets the engine, then the node; a failed node reset is logged.
    void performFullEngineReset() noexcept override;
    bool hasBeenSetup() const override { return node_->hasBeenSetup(); }
    std::uint64_t resetCount() const override { return resets_.load(); }
    const std::shared_ptr<CoreAudioHALAVAEOutputNode>& node() const { return node_; }

private:
    std::shared_ptr<CoreAudioHALAVAEOutputNode> node_;
    std::shared_ptr<AVAudioEngine> engine_;
    std::atomic<std::uint64_t> resets_{0};
};

// Notification name kept for observers of a HAL device reset.
const std::string& kHALDevicePerformedAReset();

}  // namespace qtr
