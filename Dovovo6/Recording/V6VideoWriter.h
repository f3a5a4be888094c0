// The movie writer of one recording. The renderer creates it on a named file, starts it
// once and ends it with stopWriting() (normal end) or abortWriting() (failure). Between the
// two it owns the video library's movie writer and the recording's warm-up, receives every
// rendered texture through its converter (the periodic layer renderer's render delegate)
// and, when sound is recorded, every mixed buffer of the audio feed, and passes each buffer
// through sendNamedBufferToWriter(), which retimes it into recording time (pauses cut out)
// and appends it. It reports its life to a V6VideoWriterDelegate and every notable buffer
// event to a V6VideoWriterAuditingDelegate.
//
//   auto writer = V6VideoWriter::make(settings, environment, delegate);
//   co_await writer->startWriting(1.0);     // throws; the caller rolls back
//   ...
//   co_await writer->stopWriting();          // throws when the file cannot be finished
//
// Threads: start, stop and abort are called one at a time by the renderer. The renderer's
// frame thread hands each rendered texture over (handOverPicture): the texture waits in a
// short queue (kPicturesWaiting) for the picture consumer, which converts and appends it on
// the writer's own queue. While the queue has room the frame thread goes on at once; when
// it is full the frame thread waits for room (a slow writer slows the rendering), at most
// the picture wait limit (one frame interval by default), and only then drops the picture.
// The audio consumer (its own serial queue) and the picture consumer call
// sendNamedBufferToWriter concurrently, one buffer each at a time. A picture that cannot
// be handed over (the queue still full), converted or appended is counted (videoErrors)
// and reported to the auditing delegate as a writer error, whose rules end the recording.
// `mutex_` guards the movie writer, the warm-up pointer, the announced inputs, the picture
// feed and the last drift correction; `pictureRoomMutex_` the count of queued pictures;
// the pause record has its own lock and the counters and status are atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Recording/PauseRecords.h"
#include "Dovovo6/Recording/ProblemDetector.h"
#include "Dovovo6/Recording/VideoWritingWarmup.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "QTRVideo2/Composition/Rendering/TextureSinks.h"
#include "QTRVideo2/Metal/CALayerToMetalRenderer.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "QTRVideo2/Writing/AVideoWriter.h"
#include "QTRVideo2/Writing/AudioRecordingSettings.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {
class PeriodicLayerRenderer;
}

namespace dovovo {

using AssetWriterStatus = qtr::platform::AssetWriterStatus;
std::string statusText(AssetWriterStatus status);

// A buffer of one writer input.
using WriterBuffer = std::variant<qtr::platform::VideoSampleBuffer, qtr::platform::AudioSampleBuffer>;
MediaTime presentationTimeOf(const WriterBuffer& buffer);

// An error of the audio buffer pool; `noMoreBuffersAt` is set when the pool ran out of
// buffers (the host time of the buffer that could not be queued).
struct DOVOVO6_EXPORT AudioPoolError {
    std::string description;
    std::optional<MediaTime> noMoreBuffersAt;
};

// The mixed sound a recording writes: what the audio conductor's buffer pool offers.
class DOVOVO6_EXPORT RecordingAudioFeed {
public:
    virtual ~RecordingAudioFeed() = default;
    // The mixer's buffer providers; empty when there is nothing to record.
    virtual qtr::Task<std::vector<std::string>> namesOfBufferProviders() = 0;
    // Every mixed buffer, in order, with its host presentation time.
    virtual qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> sampleBuffers() = 0;
    virtual qtr::rx::Publisher<AudioPoolError> errors() = 0;
    // Frames captured so far by each microphone, by its device's name (empty: not known).
    virtual std::map<std::string, std::uint64_t> microphoneFramesCaptured() { return {}; }
};

class DOVOVO6_EXPORT V6VideoWriterDelegate {
public:
    virtual ~V6VideoWriterDelegate() = default;
    // Synchronous calls, made on the writer's calling thread.
    virtual void writerWillStart() = 0;
    virtual void writerRecordingStateChanged(RecordingStatus status) = 0;
    virtual void writerStartedWriting(MediaTime at) = 0;
    virtual qtr::Task<void> writerDidFinish(bool aborted, std::optional<std::string> message) = 0;
};

class DOVOVO6_EXPORT V6VideoWriterAuditingDelegate : public V6VideoWriterDelegate {
public:
    virtual qtr::Task<void> writerWarmingUp(std::string name, MediaTime time) = 0;
    virtual qtr::Task<void> writerWarmupComplete(std::string name, MediaTime time) = 0;
    virtual qtr::Task<void> writerHadError(std::string name, MediaTime time, AssetWriterStatus status,
                                           std::string message) = 0;
    virtual qtr::Task<void> writerWroteFirstFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) = 0;
    virtual qtr::Task<void> writerSkippedFrameWithoutRetimedTime(std::string name, MediaTime absoluteTime,
                                                                 RetimedTimeVerdict verdict) = 0;
    virtual qtr::Task<void> writerSkippedFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) = 0;
    virtual qtr::Task<void> writerSkippedBecauseWriterAsAWholeIsNotReady(std::string name, MediaTime time,
                                                                        AssetWriterStatus status) = 0;
    virtual qtr::Task<void> writerRanOutOfABLSpace(MediaTime absoluteTime, std::optional<MediaTime> retimedTime) = 0;
    // The audio waiting to be written grew past two seconds (once per such stretch).
    virtual qtr::Task<void> writerAudioBacklog(double seconds) = 0;
};

class V6VideoWriter;

// The texture sink of a recording: hands every rendered texture to its writer's picture
// queue and returns without waiting for the conversion or the append (at a full queue,
// after waiting for room: V6VideoWriter::handOverPicture).
class DOVOVO6_EXPORT ConvertMetalTextureToCMSampleBuffer final : public qtr::TextureSink {
public:
    std::weak_ptr<V6VideoWriter> writer;
    void didRenderTexture(const qtr::MetalTextureRef& texture) override;
};

struct DOVOVO6_EXPORT V6VideoWriterSettings {
    std::string path;
    qtr::VideoRenderSettings videoSettings;
    bool recordAudio = false;
    qtr::AudioFormat recordAudioFormat = qtr::AudioFormat::twoChannel48kStandardFormat();
    bool roundToMultipleOf = false;
    bool isAudioOnly = false;
    std::optional<qtr::NamedClock> clockToSyncTo;
    // Names the pictures' stream in frame-problem reports (the renderer: its preset's id).
    QUuid frameSourceID;
};

struct DOVOVO6_EXPORT V6VideoWriterEnvironment {
    using MovieWriterFactory = std::function<std::shared_ptr<qtr::AVideoWriter>(
        const std::string& path, qtr::platform::MovieFileType type, const qtr::AudioRecordingSettings& audio,
        const qtr::VideoRenderSettings& video, bool roundToMultipleOf16, std::optional<double> fragmentInterval)>;
    // Default: the queue form when "usesQueueBasedVideoWriter" is on (no width rounding),
    // otherwise the actor form.
    MovieWriterFactory makeMovieWriter;
    // The host clock (tests: a manual clock).
    std::function<MediaTime()> now;
    // Runs the warm-up's watchdog (default: real time).
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    // Where rendered textures come from; none: textures are handed in by the caller.
    std::shared_ptr<qtr::PeriodicLayerRenderer> periodicRenderer;
    // The mixed sound; none: no sound can be recorded.
    std::shared_ptr<RecordingAudioFeed> audio;
    // The clock of the rendered-frame watch, in nanoseconds (default: the host clock).
    ProblemDetector::Clock frameWatchClock;
    // Runs the rendered-frame watch's queues and its once-a-second check, and outlives the
    // writer (default: the shared pool on real time).
    qtr::Executor* frameWatchScheduler = nullptr;
    // The movie writer's folder check (default: create missing folders).
    std::function<void(const std::string& folder)> ensureFolderExists;
    // Turns a rendered picture into the buffer the movie writer appends; throws when it
    // cannot (tests: one that fails). Default: the writer's own converter and its bounded
    // pool of pixel buffers.
    std::function<qtr::platform::VideoSampleBuffer(const qtr::MetalTextureRef& texture, MediaTime time,
                                                   MediaTime duration)>
        convertPicture;
    // How long a hand-over waits for room in the full picture queue before it drops the
    // picture (default: one frame interval of the recording's frame rate, at most half a
    // second: below the renderer's stall limit for a sink).
    std::optional<std::chrono::nanoseconds> pictureWaitLimit;
};

class DOVOVO6_EXPORT V6VideoWriter : public std::enable_shared_from_this<V6VideoWriter> {
public:
    enum class VideoWriteErrorKind { moviePathAlreadyExists, canNotStartVideoWriter, writerAlreadyStarted, cantRecordNothing };
    class VideoWriteError : public std::runtime_error {
    public:
        VideoWriteError(VideoWriteErrorKind kind, std::string text) : std::runtime_error(std::move(text)), kind(kind) {}
        VideoWriteErrorKind kind;
    };

    static constexpr double kWarmupTimeout = 3.0;
    // How long the stop waits at most for sound that still comes in to reach the end of
    // the pictures (a microphone read seconds behind, see stopWriting).
    static constexpr std::chrono::milliseconds kLongestSoundWait{6000};
    // Rendered pictures that may wait for the picture consumer; one more waits for room (at
    // most the picture wait limit) and is dropped when none comes. With the movie writer's
    // own queue behind it this covers a writer that stalls for a while.
    static constexpr std::size_t kPicturesWaiting = 4;

    // Touches no file and starts nothing.
    static std::shared_ptr<V6VideoWriter> make(V6VideoWriterSettings settings, V6VideoWriterEnvironment environment,
                                               std::weak_ptr<V6VideoWriterDelegate> delegate);
    ~V6VideoWriter();

    qtr::Task<void> startWriting(std::optional<double> fragmentInterval);
    // Finishes the file; nothing when the writer never started. Throws when finishing fails
    // (the state is notRecording all the same). A recording that keeps no movie ends as
    // failed instead: one of pictures stopped before its first picture was written (the
    // file would hold no picture and not play: kStoppedBeforeFirstPicture), one whose finish
    // failed with nothing that plays in the file, and one whose movie was removed or
    // replaced under it (what lies at its name now is left alone). The file of ours is
    // removed, the delegate is told (writerDidFinish aborted, with what happened) and
    // keptNoMovie() becomes true; a failure to finish is only logged then.
    qtr::Task<void> stopWriting();
    // Stops, tells the delegate (aborted) whether the file was kept, and removes it unless
    // `keepFile` or media reached it (the movie writer's fileHoldsMedia; without an answer,
    // wroteAnything()). A removed or replaced movie is never kept and what lies at its name
    // never removed.
    qtr::Task<void> abortWriting(std::string message, bool keepFile = false);

    // From the renderer's frame thread: queues the picture for the picture consumer and
    // returns, at once while the queue has room, else once room comes or the wait limit
    // passed (the picture dropped). Nothing before the start, after the stop began, or when
    // no picture is recorded; a stop during the wait ends it.
    void handOverPicture(qtr::MetalTextureRef texture);
    // Converts and writes one picture now (the picture consumer's step; tests call it).
    qtr::Task<void> sendVideoTexture(qtr::MetalTextureRef texture);
    qtr::Task<void> sendNamedBufferToWriter(std::string name, WriterBuffer buffer, bool allowedToSkip = false);

    const std::string& path() const { return settings_.path; }
    const V6VideoWriterSettings& settings() const { return settings_; }
    RecordingStatus recordingState() const { return recordingState_.load(); }
    std::vector<std::string> expectedInputs() const;
    std::string primaryInput() const;
    std::shared_ptr<VideoWritingWarmup> warmup() const;
    std::shared_ptr<qtr::AVideoWriter> movieWriter() const;
    MediaTime lastAdjustment() const;
    // Watches the rendered pictures while a picture is recorded: settled, or stopped for
    // more than 5 s. Replays the latest value.
    qtr::rx::Publisher<FrameProblem> frameProblems() const;
    // Video buffers appended to the movie writer.
    std::int64_t videoFramesAppended() const { return videoAppended_.load(); }
    // Of those, the pictures of which only the rows that changed since the picture before
    // were converted (kept after the movie is finished).
    std::uint64_t picturesConvertedInPart() const;
    std::int64_t audioBuffersAppended() const { return audioAppended_.load(); }
    // Pictures lost to a failure: dropped at the hand-over, not converted, or refused by the
    // movie writer (it threw, its input was not ready, or it had failed).
    std::int64_t videoErrors() const { return videoErrors_.load(); }
    std::int64_t picturesDropped() const { return picturesDropped_.load(); }
    // Hand-overs that found the picture queue full and waited (dropped or not).
    std::int64_t pictureWaits() const { return pictureWaits_.load(); }
    // How long a hand-over waits for room in the full picture queue.
    std::chrono::nanoseconds pictureWaitLimit() const { return pictureWaitLimit_; }
    // Sound buffers the movie writer refused.
    std::int64_t audioErrors() const { return audioErrors_.load(); }
    // A buffer was handed to the movie writer (which may never have reached the file).
    bool wroteAnything() const { return videoAppended_.load() + audioAppended_.load() > 0; }
    // The stop kept no movie (see stopWriting) and removed the file of ours.
    bool keptNoMovie() const { return keptNoMovie_.load(); }
    // Sound was to be recorded beside the picture, and none came: the movie holds the
    // picture alone. Read after the stop.
    bool soundNeverCame() const;
    static constexpr const char* kStoppedBeforeFirstPicture =
        "The recording was stopped before its first picture, so no movie was kept.";

    GuardedPauseInfo pauseInfo;
    const std::shared_ptr<ConvertMetalTextureToCMSampleBuffer> converter;

private:
    V6VideoWriter(V6VideoWriterSettings settings, V6VideoWriterEnvironment environment,
                  std::weak_ptr<V6VideoWriterDelegate> delegate);
    qtr::Task<std::vector<std::string>> determineExpectedInputs();
    // Ends the writing and finishes the file, whatever was written (the stop and the abort).
    qtr::Task<void> finishMovie();
    void setState(RecordingStatus status);
    void publishRecordingState();
    std::shared_ptr<V6VideoWriterAuditingDelegate> auditor() const;
    qtr::Task<void> reportWriterError(std::string name, std::string message, MediaTime time);
    void countFailure(const std::string& name);
    // The buffer path; `handedOverBeforeStop`: a picture handed over before the stop began,
    // which is still written.
    qtr::Task<void> writeBuffer(std::string name, WriterBuffer buffer, bool handedOverBeforeStop);
    qtr::Task<void> writePicture(qtr::MetalTextureRef texture, bool handedOverBeforeStop);
    qtr::Task<void> reportDroppedPictures();
    void receivePictures();
    qtr::Task<void> stopReceivingPictures();
    void receiveBuffersFromMixer();
    void watchRenderedFrames();
    qtr::Task<void> stopWatchingRenderedFrames();
    qtr::Task<void> ranOutOfBuffers(MediaTime time);

    const V6VideoWriterSettings settings_;
    V6VideoWriterEnvironment env_;
    std::weak_ptr<V6VideoWriterDelegate> delegate_;
    qtr::MTLTextureToCMSampleBufferConverter textureConverter_;

    mutable std::mutex mutex_;
    std::shared_ptr<qtr::AVideoWriter> writer_;
    std::shared_ptr<VideoWritingWarmup> warmup_;
    std::vector<std::string> expectedInputs_;
    std::set<std::string> warmupsSent_;
    MediaTime lastAdjustment_ = MediaTime::zero(1000);
    std::vector<qtr::rx::Cancellable> subscriptions_;
    std::shared_ptr<qtr::SerialQueue> audioQueue_;
    std::optional<qtr::AsyncStream<qtr::MetalTextureRef>::Continuation> pictureFeed_;
    std::shared_ptr<qtr::SerialQueue> pictureQueue_;
    std::chrono::nanoseconds pictureWaitLimit_{0};
    std::mutex pictureRoomMutex_;
    std::condition_variable pictureRoom_;  // a queued picture was taken, or the stop began
    std::size_t picturesQueued_ = 0;       // handed over, not yet taken (under pictureRoomMutex_)
    std::shared_ptr<ProblemDetector> frameWatch_;
    qtr::rx::Cancellable frameWatchReports_;
    std::optional<qtr::TextureSinks::Token> sinkToken_;  // while the renderer hands it pictures
    qtr::rx::CurrentValueSubject<FrameProblem> frameProblems_{FrameProblem::none()};

    std::atomic<RecordingStatus> recordingState_{RecordingStatus::notRecording};
    std::atomic<std::int64_t> videoAppended_{0};
    std::atomic<std::uint64_t> convertedInPartAtFinish_{0};  // read from the movie writer as it let go
    std::atomic<std::int64_t> audioAppended_{0};
    std::atomic<std::int64_t> audioBacklogFrames_{0};
    // Where the written pictures and sound end, in movie time (ns): the stop waits for the
    // sound to reach the pictures' end.
    std::atomic<std::int64_t> videoEndNs_{INT64_MIN};
    std::atomic<std::int64_t> audioEndNs_{INT64_MIN};
    std::atomic<bool> backlogReported_{false};
    std::atomic<int> buffersInFlight_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> startedWriting_{false};  // the start went through
    std::atomic<bool> keptNoMovie_{false};
    std::atomic<bool> audioConsumerRunning_{false};
    std::atomic<bool> pictureConsumerRunning_{false};
    std::atomic<std::int64_t> videoErrors_{0};
    std::atomic<std::int64_t> audioErrors_{0};
    std::atomic<std::int64_t> picturesDropped_{0};
    std::atomic<std::int64_t> dropsReported_{0};  // the picture consumer only
    std::atomic<std::int64_t> pictureWaits_{0};
    std::atomic<bool> dropLogged_{false};
};

}  // namespace dovovo
