#include "Dovovo6/Recording/V6VideoWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Dovovo6/Recording/RecordingLogging.h"
#include "Dovovo6/Recording/RecordingProblems.h"
#include "QTRShared2/Extensions/FileManager.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"
#include "QTRVideo2/Writing/VideoWriter.h"
#include "QTRVideo2/Writing/VideoWriterAsActor.h"
#include "QTRVideo2/Writing/VideoWriterErrors.h"

namespace dovovo {

namespace {
using recording::appLog;
using recording::audioLog;
using recording::errorText;
using recording::videoLog;

void setTime(qtr::platform::VideoSampleBuffer& b, MediaTime t) { b.presentationTime = t; }
void setTime(qtr::platform::AudioSampleBuffer& b, MediaTime t) { b.setPresentationTime(t); }
MediaTime timeOf(const qtr::platform::VideoSampleBuffer& b) { return b.presentationTime; }
MediaTime timeOf(const qtr::platform::AudioSampleBuffer& b) { return b.presentationTime(); }

void withPresentationTime(WriterBuffer& buffer, MediaTime time) {
    std::visit([&](auto& b) { setTime(b, time); }, buffer);
}

constexpr double kBacklogReportSeconds = 2.0;

// The buffer without its first `frames` frames (fewer than it has), timed from there.
qtr::platform::AudioSampleBuffer trimmedFront(const qtr::platform::AudioSampleBuffer& sound, std::int64_t frames) {
    const int channels = sound.channels();
    qtr::platform::AudioSampleBuffer rest(channels, sound.sampleRate(), sound.frameCount() - frames,
                                          sound.presentationTime() + MediaTime{frames, sound.sampleRate()});
    for (int c = 0; c < channels; ++c)
        std::copy_n(sound.channelData(c) + frames, rest.frameCount(), rest.mutableChannelData(c));
    return rest;
}

// Counts a buffer out of the writer's in-flight count when its hand-over ends.
struct InFlight {
    std::atomic<int>& count;
    ~InFlight() { count.fetch_sub(1); }
};
}  // namespace

std::string statusText(AssetWriterStatus status) {
    switch (status) {
        case AssetWriterStatus::writing: return "writing";
        case AssetWriterStatus::completed: return "completed";
        case AssetWriterStatus::failed: return "failed";
        case AssetWriterStatus::cancelled: return "cancelled";
        case AssetWriterStatus::unknown: break;
    }
    return "unknown";
}

MediaTime presentationTimeOf(const WriterBuffer& buffer) {
    return std::visit([](const auto& b) { return timeOf(b); }, buffer);
}

// ---------------------------------------------------------------- converter

void ConvertMetalTextureToCMSampleBuffer::didRenderTexture(const qtr::MetalTextureRef& texture) {
    if (auto w = writer.lock()) w->handOverPicture(texture);
}

// ---------------------------------------------------------------- writer

std::shared_ptr<V6VideoWriter> V6VideoWriter::make(V6VideoWriterSettings settings, V6VideoWriterEnvironment environment,
                                                   std::weak_ptr<V6VideoWriterDelegate> delegate) {
    auto writer = std::shared_ptr<V6VideoWriter>(
        new V6VideoWriter(std::move(settings), std::move(environment), std::move(delegate)));
    writer->converter->writer = writer;
    return writer;
}

V6VideoWriter::V6VideoWriter(V6VideoWriterSettings settings, V6VideoWriterEnvironment environment,
                             std::weak_ptr<V6VideoWriterDelegate> delegate)
    : converter(std::make_shared<ConvertMetalTextureToCMSampleBuffer>()),
      settings_(std::move(settings)),
      env_(std::move(environment)),
      delegate_(std::move(delegate)) {
    if (!env_.now) env_.now = [] { return MediaTime::hostNow(); };
    if (!env_.makeMovieWriter) {
        env_.makeMovieWriter = [](const std::string& path, qtr::platform::MovieFileType type,
                                  const qtr::AudioRecordingSettings& audio, const qtr::VideoRenderSettings& video,
                                  bool round, std::optional<double> fragment) -> std::shared_ptr<qtr::AVideoWriter> {
            if (qtr::UserDefaults::standard().boolForKey("usesQueueBasedVideoWriter"))
                return qtr::VideoWriter::create(path, type, audio, video, false, fragment);
            return qtr::VideoWriterAsActor::create(path, type, audio, video, round, fragment);
        };
    }
    if (!env_.ensureFolderExists) env_.ensureFolderExists = [](const std::string& folder) {
        qtr::FileManager::ensureFolderExists(folder);
    };
    if (env_.pictureWaitLimit) {
        pictureWaitLimit_ = *env_.pictureWaitLimit;
    } else {
        const double rate = settings_.videoSettings.targetFrameRate();
        const std::chrono::nanoseconds interval(
            static_cast<std::int64_t>(std::llround(1e9 / (rate > 0 && std::isfinite(rate) ? rate : 30.0))));
        pictureWaitLimit_ = std::min<std::chrono::nanoseconds>(interval, std::chrono::milliseconds(500));
    }
    if (!env_.convertPicture) {
        // The writer outlives every call: only its own picture path converts.
        env_.convertPicture = [this](const qtr::MetalTextureRef& texture, MediaTime time, MediaTime duration) {
            return textureConverter_.convertToCMSampleBuffer(texture, time, duration);
        };
    }
}

V6VideoWriter::~V6VideoWriter() {
    std::lock_guard lock(mutex_);
    subscriptions_.clear();
    // The picture stream ends while its queue is still there to resume the consumer on (the
    // sound's ends with its subscriptions above, its queue alive too).
    pictureFeed_.reset();
}

std::vector<std::string> V6VideoWriter::expectedInputs() const {
    std::lock_guard lock(mutex_);
    return expectedInputs_;
}

std::string V6VideoWriter::primaryInput() const {
    if (settings_.isAudioOnly) return "audio";
    return settings_.videoSettings.recordVideo() ? "video" : "audio";
}

std::shared_ptr<VideoWritingWarmup> V6VideoWriter::warmup() const {
    std::lock_guard lock(mutex_);
    return warmup_;
}

std::shared_ptr<qtr::AVideoWriter> V6VideoWriter::movieWriter() const {
    std::lock_guard lock(mutex_);
    return writer_;
}

std::uint64_t V6VideoWriter::picturesConvertedInPart() const {
    if (const auto movie = movieWriter()) return movie->videoFramesConvertedInPart();
    return convertedInPartAtFinish_.load();
}

bool V6VideoWriter::soundNeverCame() const {
    const auto expected = expectedInputs();
    const bool withSound = std::find(expected.begin(), expected.end(), "audio") != expected.end();
    return withSound && primaryInput() == "video" && audioAppended_.load() == 0 && videoAppended_.load() > 0;
}

MediaTime V6VideoWriter::lastAdjustment() const {
    std::lock_guard lock(mutex_);
    return lastAdjustment_;
}

qtr::rx::Publisher<FrameProblem> V6VideoWriter::frameProblems() const { return frameProblems_.publisher(); }

void V6VideoWriter::watchRenderedFrames() {
    auto watch = ProblemDetector::make(settings_.frameSourceID, 2.0, 5.0, env_.frameWatchClock, env_.frameWatchScheduler);
    std::weak_ptr<V6VideoWriter> weak = weak_from_this();
    auto reports = watch->problems().sink([weak](const FrameProblem& problem) {
        auto self = weak.lock();
        if (!self || problem.problem == FrameProblem::Problem::unknown) return;
        if (problem.problem == FrameProblem::Problem::stoppedSendingFrames)
            QTR_LOG_WARNING(videoLog(), "Rendered pictures stopped coming: {}", problem.description());
        else
            QTR_LOG_INFO(videoLog(), "Rendered pictures are coming steadily: {}", problem.description());
        self->frameProblems_.send(problem);
    });
    {
        std::lock_guard lock(mutex_);
        frameWatch_ = watch;
        frameWatchReports_ = std::move(reports);
    }
    watch->startChecking();
}

qtr::Task<void> V6VideoWriter::stopWatchingRenderedFrames() {
    std::shared_ptr<ProblemDetector> watch;
    qtr::rx::Cancellable reports;
    {
        std::lock_guard lock(mutex_);
        watch = std::move(frameWatch_);
        reports = std::move(frameWatchReports_);
    }
    reports.cancel();
    if (!watch) co_return;
    co_await watch->restart();
    // Off the watch's queue before letting the watch go: that queue goes with it.
    co_await qtr::on(qtr::globalQueue());
}

std::shared_ptr<V6VideoWriterAuditingDelegate> V6VideoWriter::auditor() const {
    return std::dynamic_pointer_cast<V6VideoWriterAuditingDelegate>(delegate_.lock());
}

void V6VideoWriter::setState(RecordingStatus status) {
    recordingState_.store(status);
    publishRecordingState();
}

void V6VideoWriter::publishRecordingState() {
    if (auto d = delegate_.lock()) d->writerRecordingStateChanged(recordingState_.load());
}

qtr::Task<std::vector<std::string>> V6VideoWriter::determineExpectedInputs() {
    std::vector<std::string> inputs;
    if (settings_.recordAudio && env_.audio) {
        auto names = co_await env_.audio->namesOfBufferProviders();
        if (!names.empty()) inputs.push_back("audio");
    }
    if (settings_.videoSettings.recordVideo()) inputs.push_back("video");
    co_return inputs;
}

qtr::Task<void> V6VideoWriter::startWriting(std::optional<double> fragmentInterval) {
    if (movieWriter()) throw VideoWriteError(VideoWriteErrorKind::writerAlreadyStarted, "writerAlreadyStarted");
    if (!settings_.videoSettings.recordVideo() && !settings_.recordAudio)
        throw VideoWriteError(VideoWriteErrorKind::cantRecordNothing, "cantRecordNothing");
    QTR_LOG_INFO(videoLog(), "Starting writing video to: {}", settings_.path);
    std::error_code ec;
    if (std::filesystem::exists(settings_.path, ec))
        throw VideoWriteError(VideoWriteErrorKind::moviePathAlreadyExists, "moviePathAlreadyExists: " + settings_.path);
    auto expected = co_await determineExpectedInputs();
    auto warmup = VideoWritingWarmup::make(expected, env_.now, env_.scheduler);
    // The sound may join late or never (a sound server whose streams do not start): the
    // picture is recorded from its first frame all the same, and the sound joins at its time.
    if (std::find(expected.begin(), expected.end(), "video") != expected.end()) warmup->allowLateInput("audio");
    {
        std::lock_guard lock(mutex_);
        expectedInputs_ = expected;
        warmup_ = warmup;
        warmupsSent_.clear();
    }
    env_.ensureFolderExists(std::filesystem::path(settings_.path).parent_path().string());
    const bool withAudio = std::find(expected.begin(), expected.end(), "audio") != expected.end();
    qtr::AudioSettingsImpl audioSettings(withAudio, settings_.recordAudioFormat);
    const auto fragment = fragmentInterval && *fragmentInterval > 0 ? fragmentInterval : std::nullopt;
    auto movie = env_.makeMovieWriter(settings_.path, settings_.videoSettings.finalCodecType(), audioSettings,
                                      settings_.videoSettings, settings_.roundToMultipleOf, fragment);
    if (!movie) {
        QTR_LOG_ERROR(videoLog(), "Cannot construct a video writer - recording aborted");
        throw VideoWriteError(VideoWriteErrorKind::canNotStartVideoWriter, "canNotStartVideoWriter");
    }
    {
        std::lock_guard lock(mutex_);
        writer_ = movie;
    }
    if (auto d = delegate_.lock()) d->writerWillStart();
    setState(RecordingStatus::starting);
    warmup->reset();

    co_await movie->startWriter(MediaTime::zero());
    if (auto d = delegate_.lock()) d->writerStartedWriting(env_.now());

    warmup->reset();
    std::weak_ptr<V6VideoWriter> weak = weak_from_this();
    warmup->setHandlers(
        []() -> qtr::Task<void> {
            QTR_LOG_INFO(videoLog(), "Video writer warmed up ...");
            co_return;
        },
        [weak](std::string message, std::exception_ptr error) -> qtr::Task<void> {
            const std::string text = "No frames received in 3 seconds - aborting recording: " + message + ", " +
                                     (error ? errorText(error) : std::string("<no error>"));
            QTR_LOG_ERROR(videoLog(), "{}", text);
            if (auto self = weak.lock()) co_await self->abortWriting(text);
        });
    warmup->beginAbortTimer(kWarmupTimeout);
    if (!settings_.isAudioOnly && settings_.videoSettings.recordVideo()) {
        watchRenderedFrames();
        receivePictures();
    }
    if (env_.periodicRenderer) {
        const auto token = env_.periodicRenderer->addTextureSink(converter, "recording writer");
        std::lock_guard lock(mutex_);
        sinkToken_ = token;
    }
    if (withAudio) receiveBuffersFromMixer();
    startedWriting_.store(true);
}

void V6VideoWriter::handOverPicture(qtr::MetalTextureRef texture) {
    if (!texture || stopping_.load()) return;
    std::optional<qtr::AsyncStream<qtr::MetalTextureRef>::Continuation> feed;
    {
        std::lock_guard lock(mutex_);
        feed = pictureFeed_;
    }
    if (!feed) return;
    std::unique_lock lock(pictureRoomMutex_);
    if (picturesQueued_ >= kPicturesWaiting) {
        // The consumer is kPicturesWaiting pictures behind: the render waits for it, so a
        // briefly slow writer slows the rendering instead of losing pictures.
        pictureWaits_.fetch_add(1);
        const bool room = pictureRoom_.wait_for(lock, pictureWaitLimit_, [&] {
            return picturesQueued_ < kPicturesWaiting || stopping_.load();
        });
        if (stopping_.load()) return;  // handed over after the stop began: not written
        if (!room) {
            // Still behind: this picture is lost, and the consumer reports it with its next
            // picture (or as it ends).
            lock.unlock();
            picturesDropped_.fetch_add(1);
            videoErrors_.fetch_add(1);
            if (!dropLogged_.exchange(true))
                QTR_LOG_ERROR(videoLog(),
                              "A rendered picture was dropped: the writer stayed {} pictures behind for {} ms "
                              "(later drops are counted, not logged)",
                              kPicturesWaiting, std::chrono::duration<double, std::milli>(pictureWaitLimit_).count());
            return;
        }
    }
    // Under the room's lock: the count and the queue agree for the consumer.
    if (feed->yield(std::move(texture)) == qtr::YieldResult::enqueued) ++picturesQueued_;
}

void V6VideoWriter::receivePictures() {
    // The hand-over keeps the queue to kPicturesWaiting pictures (it waits for room).
    auto [stream, feed] = qtr::AsyncStream<qtr::MetalTextureRef>::make(qtr::Buffering::unbounded());
    {
        std::lock_guard lock(mutex_);
        if (!pictureQueue_) pictureQueue_ = std::make_shared<qtr::SerialQueue>("com.qtr.writer.pictures");
        pictureFeed_ = feed;
    }
    auto consume = [](qtr::AsyncStream<qtr::MetalTextureRef> pictures, std::weak_ptr<V6VideoWriter> weak) -> qtr::Task<void> {
        struct Running {
            std::weak_ptr<V6VideoWriter> writer;
            ~Running() {
                if (auto w = writer.lock()) w->pictureConsumerRunning_.store(false);
            }
        } running{weak};
        while (auto texture = co_await pictures.next()) {
            auto self = weak.lock();
            if (!self) co_return;
            {
                std::lock_guard lock(self->pictureRoomMutex_);
                --self->picturesQueued_;
            }
            self->pictureRoom_.notify_all();
            co_await self->reportDroppedPictures();
            co_await self->writePicture(std::move(*texture), true);
        }
        if (auto self = weak.lock()) co_await self->reportDroppedPictures();
    };
    pictureConsumerRunning_.store(true);
    qtr::spawn(*pictureQueue_, consume(std::move(stream), weak_from_this()));
}

qtr::Task<void> V6VideoWriter::reportDroppedPictures() {
    const auto dropped = picturesDropped_.load();
    const auto reported = dropsReported_.exchange(dropped);
    if (dropped == reported) co_return;
    const auto n = dropped - reported;
    co_await reportWriterError("video",
                               std::to_string(n) + " rendered picture(s) dropped: the writer fell " +
                                   std::to_string(kPicturesWaiting) + " pictures behind",
                               env_.now());
}

// The pictures handed over before the stop are still written; the wait is bounded, so a
// stuck movie writer does not hold the stop.
qtr::Task<void> V6VideoWriter::stopReceivingPictures() {
    std::optional<qtr::AsyncStream<qtr::MetalTextureRef>::Continuation> feed;
    {
        std::lock_guard lock(mutex_);
        feed.swap(pictureFeed_);
    }
    if (!feed) co_return;
    feed->finish();
    for (int i = 0; i < 400 && pictureConsumerRunning_.load(); ++i)
        co_await qtr::sleepFor(std::chrono::milliseconds(5));
    if (pictureConsumerRunning_.load())
        QTR_LOG_WARNING(videoLog(), "The pictures handed over before the stop were not all written within 2 s");
}

void V6VideoWriter::receiveBuffersFromMixer() {
    auto feed = env_.audio;
    if (!feed) return;
    auto [stream, input] = qtr::AsyncStream<qtr::platform::AudioSampleBuffer>::make(qtr::Buffering::unbounded());
    std::weak_ptr<V6VideoWriter> weak = weak_from_this();
    auto buffers = feed->sampleBuffers().sink(
        [input, weak](const qtr::platform::AudioSampleBuffer& buffer) {
            if (auto self = weak.lock()) self->audioBacklogFrames_.fetch_add(buffer.frameCount());
            input.yield(buffer);
        },
        [input](qtr::rx::Completion) {
            QTR_LOG_DEBUG(videoLog(), "Audio stream cancelled (via receiveCompletion:)");
            input.finish();
        });
    qtr::rx::Cancellable finishOnCancel([input] {
        QTR_LOG_DEBUG(videoLog(), "Audio stream cancelled (via receiveCancel:)");
        input.finish();
    });
    auto errors = feed->errors().sink([weak](const AudioPoolError& error) {
        auto self = weak.lock();
        if (!self) return;
        QTR_LOG_ERROR(videoLog(), "ABL Buffer pool error: {}", error.description);
        if (error.noMoreBuffersAt && self->auditor())
            qtr::spawn(*self->audioQueue_, self->ranOutOfBuffers(*error.noMoreBuffersAt));
    });
    {
        std::lock_guard lock(mutex_);
        if (!audioQueue_) audioQueue_ = std::make_shared<qtr::SerialQueue>("com.qtr.MixerActor.writer");
        subscriptions_.push_back(std::move(buffers));
        subscriptions_.push_back(std::move(finishOnCancel));
        subscriptions_.push_back(std::move(errors));
    }
    auto consume = [](qtr::AsyncStream<qtr::platform::AudioSampleBuffer> buffers,
                      std::weak_ptr<V6VideoWriter> weak) -> qtr::Task<void> {
        struct Running {
            std::weak_ptr<V6VideoWriter> writer;
            ~Running() {
                if (auto w = writer.lock()) w->audioConsumerRunning_.store(false);
            }
        } running{weak};
        while (auto buffer = co_await buffers.next()) {
            auto self = weak.lock();
            if (!self) co_return;
            const auto frames = buffer->frameCount();
            const double rate = buffer->sampleRate() > 0 ? buffer->sampleRate() : 48000.0;
            const auto waiting = self->audioBacklogFrames_.fetch_sub(frames) - frames;
            const double seconds = static_cast<double>(waiting) / rate;
            if (seconds > kBacklogReportSeconds && !self->backlogReported_.exchange(true)) {
                QTR_LOG_WARNING(audioLog(), "Audio waiting to be written: {} s", seconds);
                if (auto a = self->auditor()) co_await a->writerAudioBacklog(seconds);
            } else if (seconds < kBacklogReportSeconds / 2) {
                self->backlogReported_.store(false);
            }
            co_await self->sendNamedBufferToWriter("audio", std::move(*buffer));
        }
        QTR_LOG_DEBUG(videoLog(), "Finished consuming audio buffers");
    };
    audioConsumerRunning_.store(true);
    qtr::spawn(*audioQueue_, consume(std::move(stream), weak));
}

qtr::Task<void> V6VideoWriter::ranOutOfBuffers(MediaTime time) {
    auto w = warmup();
    std::optional<MediaTime> retimed = w ? w->retimedTime("audio", time) : std::nullopt;
    if (auto a = auditor()) co_await a->writerRanOutOfABLSpace(time, retimed);
}

qtr::Task<void> V6VideoWriter::stopWriting() {
    auto movie = movieWriter();
    if (!movie) co_return;
    // A start that failed is rolled back by its caller; an audio-only recording keeps what
    // it has.
    const bool recordsPictures =
        startedWriting_.load() && !settings_.isAudioOnly && settings_.videoSettings.recordVideo();
    std::exception_ptr finishError;
    try {
        co_await finishMovie();
    } catch (...) {
        finishError = std::current_exception();
    }
    const auto error = co_await movie->getError();
    // A movie removed or replaced under the writer kept nothing, whatever lies at its name
    // now; a finish that failed may have left a file that holds nothing (an encoder that
    // failed before the first fragment reached it).
    const bool removed = error && error->code == qtr::platform::WriterError::kFileRemoved;
    const bool beforeFirstPicture = recordsPictures && videoAppended_.load() == 0;
    const bool nothingReachedIt = finishError && movie->fileHoldsMedia() == false;
    if (!removed && !beforeFirstPicture && !nothingReachedIt) {
        if (finishError) std::rethrow_exception(finishError);
        co_return;
    }
    // Stopped before the first picture (within the moment the first picture takes to come),
    // or with nothing that plays in the file: it is not kept, and the delegate hears of a
    // failed recording, not of a finished one.
    if (finishError) QTR_LOG_ERROR(videoLog(), "The movie kept nothing: {}", errorText(finishError));
    std::string message = kStoppedBeforeFirstPicture;
    if (removed) {
        message = movieFailureText(*error) + "\n" + removedMovieText(settings_.path);
    } else {
        if (!beforeFirstPicture)
            message = (error ? movieFailureText(*error) : errorText(finishError)) + "\n" +
                      nothingReachedMovieText(settings_.path);
        QTR_LOG_INFO(videoLog(), "The recording kept nothing; {} is removed", settings_.path);
        std::error_code ec;
        std::filesystem::remove(settings_.path, ec);
    }
    keptNoMovie_.store(true);
    if (auto d = delegate_.lock()) co_await d->writerDidFinish(true, message);
}

qtr::Task<void> V6VideoWriter::finishMovie() {
    auto movie = movieWriter();
    if (!movie) co_return;
    stopping_.store(true);  // no picture is handed over from now on
    {
        // A hand-over waiting for room ends now.
        std::lock_guard lock(pictureRoomMutex_);
    }
    pictureRoom_.notify_all();
    co_await stopReceivingPictures();
    co_await stopWatchingRenderedFrames();
    setState(RecordingStatus::finishing);
    QTR_LOG_INFO(videoLog(), "Stopping video writer...");
    // Sound is stamped with the time it was captured, so the sound of the last moments
    // before the stop arrives after their last picture: it is waited for, so that picture
    // and sound end together. A microphone that hands over seconds of sound at once is read
    // that much later, so the wait goes on while sound keeps coming in (at most
    // kLongestSoundWait); sound that stops coming in is given up on after 300 ms.
    {
        constexpr auto kStep = std::chrono::milliseconds(5);
        constexpr int kStalledSteps = 60;
        const int longest = static_cast<int>(kLongestSoundWait / kStep);
        std::int64_t lastEnd = audioEndNs_.load();
        int stalled = 0;
        for (int i = 0; i < longest && stalled < kStalledSteps && audioConsumerRunning_.load() &&
                        videoEndNs_.load() != INT64_MIN && audioEndNs_.load() < videoEndNs_.load();
             ++i) {
            co_await qtr::sleepFor(kStep);
            const std::int64_t end = audioEndNs_.load();
            stalled = end == lastEnd ? stalled + 1 : 0;
            lastEnd = end;
        }
    }
    {
        std::vector<qtr::rx::Cancellable> ending;
        {
            std::lock_guard lock(mutex_);
            ending.swap(subscriptions_);
        }
        ending.clear();  // the audio stream finishes; buffers already in it are still written
    }
    if (env_.periodicRenderer) {
        std::optional<qtr::TextureSinks::Token> token;
        {
            std::lock_guard lock(mutex_);
            token.swap(sinkToken_);
        }
        // The removal waits for a picture still being handed over (it ends at once now that
        // the writer is stopping): off any actor that picture's hand-over may need.
        if (token) {
            co_await qtr::on(qtr::globalQueue());
            env_.periodicRenderer->removeTextureSink(*token);
        }
    }
    // Buffers already on their way in are written before the file is finished (bounded:
    // a stuck buffer does not hold the stop).
    for (int i = 0; i < 400 && (buffersInFlight_.load() > 0 || audioConsumerRunning_.load()); ++i)
        co_await qtr::sleepFor(std::chrono::milliseconds(5));
    co_await movie->finishAsync();
    convertedInPartAtFinish_.store(movie->videoFramesConvertedInPart());
    const auto status = co_await movie->getStatus();
    std::optional<std::string> failure;
    if (status != AssetWriterStatus::completed) {
        auto error = co_await movie->getError();
        failure = "The movie could not be finished (" + statusText(status) + ")" +
                  (error ? ": " + error->description : std::string());
    } else {
        std::lock_guard lock(mutex_);
        writer_.reset();
    }
    setState(RecordingStatus::notRecording);
    QTR_LOG_INFO(videoLog(), "Stopped video writer: {} pictures written, {} of them converted only where they changed",
                 videoAppended_.load(), picturesConvertedInPart());
    if (failure) throw std::runtime_error(*failure);
}

qtr::Task<void> V6VideoWriter::abortWriting(std::string message, bool keepFile) {
    std::optional<std::string> stopError;
    try {
        co_await finishMovie();
    } catch (const std::exception& e) {
        stopError = e.what();
    }
    if (stopError) QTR_LOG_ERROR(appLog(), "Error stopping writer during abort: {}", *stopError);
    // What reached the file so far stays: the file is playable up to its last fragment. What
    // was handed to the movie writer but never reached the file (an encoder that failed
    // before the first fragment leaves a movie header without a frame) is not kept. A movie
    // removed (or replaced) under the writer kept nothing, whatever was written into it.
    bool removed = false;
    std::optional<bool> holdsMedia;
    if (auto movie = movieWriter()) {
        if (auto error = co_await movie->getError()) removed = error->code == qtr::platform::WriterError::kFileRemoved;
        holdsMedia = movie->fileHoldsMedia();
    }
    const bool keep = (keepFile || holdsMedia.value_or(wroteAnything())) && !removed;
    if (keep) message += "\nThe recording up to this point was kept in: " + settings_.path;
    else if (removed && wroteAnything()) message += "\n" + removedMovieText(settings_.path);
    else if (!removed && wroteAnything()) message += "\n" + nothingReachedMovieText(settings_.path);
    // The file is gone before anybody is told of the abort. What now lies under a removed
    // movie's name is not ours to remove.
    if (!keep && !removed) {
        std::error_code ec;
        std::filesystem::remove(settings_.path, ec);
    }
    if (auto d = delegate_.lock()) co_await d->writerDidFinish(true, message);
}

void V6VideoWriter::countFailure(const std::string& name) {
    if (name == "audio") audioErrors_.fetch_add(1);
    else videoErrors_.fetch_add(1);
}

qtr::Task<void> V6VideoWriter::reportWriterError(std::string name, std::string message, MediaTime time) {
    auto movie = movieWriter();
    if (!movie) co_return;
    auto a = auditor();
    if (!a) co_return;
    auto error = co_await movie->getError();
    const std::string text = error ? error->description : std::string("unknown <was nil>");
    const auto status = co_await movie->getStatus();
    co_await a->writerHadError(name, time, status, message + " - " + text);
}

qtr::Task<void> V6VideoWriter::sendVideoTexture(qtr::MetalTextureRef texture) {
    co_await writePicture(std::move(texture), false);
}

qtr::Task<void> V6VideoWriter::writePicture(qtr::MetalTextureRef texture, bool handedOverBeforeStop) {
    buffersInFlight_.fetch_add(1);
    InFlight leaving{buffersInFlight_};
    if (!texture || !settings_.videoSettings.recordVideo()) co_return;
    if (stopping_.load() && !handedOverBeforeStop) co_return;
    std::shared_ptr<ProblemDetector> watch;
    {
        std::lock_guard lock(mutex_);
        watch = frameWatch_;
    }
    if (watch) watch->noteFrame();
    // A frame of the renderer's frame grid keeps its slot's time, however late its render
    // reached us; others are stamped on arrival.
    const MediaTime t = texture && texture->frameTime() ? MediaTime::fromHostNanoseconds(*texture->frameTime()) : env_.now();
    auto w = warmup();
    if (!w) {
        if (auto a = auditor()) co_await a->writerWarmingUp("video", t);
        co_return;
    }
    const bool primary = !settings_.isAudioOnly && settings_.videoSettings.recordVideo();
    if (co_await w->frameReceived("video", t, primary)) {
        if (auto a = auditor()) co_await a->writerWarmingUp("video", t);
        co_return;
    }
    const double rate = settings_.videoSettings.targetFrameRate();
    const auto scale = std::isfinite(rate) && rate >= 1 && rate < 2147483647.0 ? static_cast<std::int32_t>(rate) : 30;
    // A picture that cannot be converted (the pixel buffers all held by a writer that fell
    // behind, a texture of the wrong kind) is a writer error like any other: counted, and
    // reported by the recording's error rules.
    std::optional<qtr::platform::VideoSampleBuffer> sample;
    std::string conversionFailure;
    try {
        sample = env_.convertPicture(texture, t, MediaTime{1, scale});
    } catch (...) {
        conversionFailure = errorText(std::current_exception());
    }
    if (!sample) {
        videoErrors_.fetch_add(1);
        QTR_LOG_ERROR(videoLog(), "Could not convert the rendered picture: {}", conversionFailure);
        co_await reportWriterError("video", "could not convert the rendered picture. Error: " + conversionFailure, t);
        co_return;
    }
    co_await writeBuffer("video", std::move(*sample), handedOverBeforeStop);
}

qtr::Task<void> V6VideoWriter::sendNamedBufferToWriter(std::string name, WriterBuffer buffer, bool) {
    co_await writeBuffer(std::move(name), std::move(buffer), false);
}

qtr::Task<void> V6VideoWriter::writeBuffer(std::string name, WriterBuffer buffer, bool handedOverBeforeStop) {
    buffersInFlight_.fetch_add(1);
    InFlight leaving{buffersInFlight_};
    // Once the stop has begun no new picture goes in; pictures handed over before it, and
    // the sound mixed before the stop, are still written.
    if (stopping_.load() && name != "audio" && !handedOverBeforeStop) co_return;
    MediaTime p = presentationTimeOf(buffer);
    auto movie = movieWriter();
    if (!movie) co_return;
    if (co_await movie->getStatus() == AssetWriterStatus::failed) {
        countFailure(name);
        co_await reportWriterError(name, "writer.status == .failed in sendNamedBufferToWriter", p);
        co_return;
    }
    auto warm = warmup();
    const bool primary = name == primaryInput();
    if (!warm || co_await warm->frameReceived(name, p, primary)) {
        if (auto a = auditor()) co_await a->writerWarmingUp(name, p);
        co_return;
    }
    bool announce = false;
    {
        std::lock_guard lock(mutex_);
        announce = !warmupsSent_.contains(name);
    }
    if (announce) {
        if (auto a = auditor()) co_await a->writerWarmupComplete(name, p);
        std::lock_guard lock(mutex_);
        warmupsSent_.insert(name);
    }
    // Drift of the video clock against the host clock.
    if (!settings_.isAudioOnly && name == "video" && settings_.clockToSyncTo && settings_.clockToSyncTo->clock()) {
        const auto& clock = *settings_.clockToSyncTo->clock();
        const auto host = qtr::MediaClock::hostTimeClock();
        if (host && clock.mightDrift(*host)) {
            const double r = clock.rate(*host);
            const auto e = warm->retimedTime("video", p);
            if (e && *e > MediaTime::zero()) {
                const auto a = MediaTime::fromSeconds((1.0 - r) * e->seconds(), 100'000'000);
                const auto before = p;
                {
                    std::lock_guard lock(mutex_);
                    lastAdjustment_ = a;
                }
                p = p - a;
                QTR_LOG_VERBOSE(videoLog(), "Relative Rate: {}, adjusted presentation time: {} by {} (used to be {})", r,
                                p.seconds(), a.seconds(), before.seconds());
            }
        }
    }
    if (!co_await movie->isWritingOrUnknown()) {
        if (auto a = auditor()) {
            const auto status = co_await movie->getStatus();
            co_await a->writerSkippedBecauseWriterAsAWholeIsNotReady(name, p, status);
        }
        co_return;
    }
    auto t = warm->retimedTime(name, p);
    if (name == "audio" && t && *t < MediaTime::zero()) {
        // Sound that begins before the origin and reaches past it: its part from the
        // origin on is written, so the first sound lands exactly at recording time zero.
        auto& sound = std::get<qtr::platform::AudioSampleBuffer>(buffer);
        const std::int64_t early = std::llround(-t->seconds() * sound.sampleRate());
        if (sound.sampleRate() > 0 && early > 0 && early < sound.frameCount()) {
            sound = trimmedFront(sound, early);
            p = p + MediaTime{early, sound.sampleRate()};
            t = warm->retimedTime(name, p);
        }
    }
    const auto verdict = warm->checkFrameForWriting(name, t);
    if (verdict.kind != RetimedTimeVerdict::Kind::validTime) {
        if (auto a = auditor()) co_await a->writerSkippedFrameWithoutRetimedTime(name, p, verdict);
        QTR_LOG_WARNING(videoLog(), "Skipping '{}' frame {}, its not valid (possibly already written?)", name,
                        t ? t->seconds() : -INFINITY);
        co_return;
    }
    if (auto a = auditor()) co_await a->writerWroteFirstFrame(name, p, *t);
    if (co_await movie->getStatus() == AssetWriterStatus::unknown)
        co_await reportWriterError(name, "writer has status == .unknown in sendNamedBufferToWriter", p);
    // The pauses are judged by the buffer's own (capture) time: one captured during a pause
    // is left out whenever it arrives, and only the pauses between the recording's time zero
    // and its capture are taken off its time (a pause before the first written buffer, asked
    // for while the writer warmed up, takes nothing off).
    const auto placement = pauseInfo.place(p.seconds(), (p - *t).seconds());
    if (placement.paused) co_return;
    const double cut = placement.cut;
    const MediaTime x = *t - MediaTime::fromSeconds(cut);
    withPresentationTime(buffer, x);
    std::exception_ptr failure;
    bool notReady = false;
    try {
        if (name == "audio") {
            auto& sound = std::get<qtr::platform::AudioSampleBuffer>(buffer);
            const MediaTime end = x + sound.duration();
            co_await movie->appendMixerSampleBuffer(std::move(sound));
            if (audioAppended_.fetch_add(1) == 0 && x > MediaTime::fromSeconds(0.5))
                QTR_LOG_WARNING(videoLog(), "The sound joined the recording {} s in: silence before it", x.seconds());
            if (end.isValid()) audioEndNs_.store(end.nanoseconds());
        } else if (!settings_.isAudioOnly) {
            auto& picture = std::get<qtr::platform::VideoSampleBuffer>(buffer);
            const MediaTime end = picture.duration.isValid() ? x + picture.duration : x;
            co_await movie->appendVideoSampleBuffer(std::move(picture));
            videoAppended_.fetch_add(1);
            videoEndNs_.store(end.nanoseconds());
        }
    } catch (const qtr::VideoWriterError& e) {
        if (e.kind() == qtr::VideoWriterError::Kind::writerIsntReadyForInput) notReady = true;
        else failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (notReady) {
        countFailure(name);
        if (auto a = auditor()) co_await a->writerSkippedFrame(name, p, x);
        QTR_LOG_ERROR(videoLog(), "Could not write buffer to movie because the input: {} isn't ready for more data", name);
        co_return;
    }
    if (failure) {
        countFailure(name);
        const auto text = errorText(failure);
        co_await reportWriterError(name, "error thrown while trying to send buffer to writer. Error: " + text, p);
        QTR_LOG_ERROR(videoLog(), "Could not write buffer to movie: {}", text);
        co_return;
    }
    if (videoLog()->isEnabledFor(qtr::log::Level::verbose)) {
        if (auto info = warm->stats(name)) {
            const auto status = co_await movie->getStatus();
            QTR_LOG_VERBOSE(name == "video" ? videoLog() : audioLog(), "Send frame {} of {} to writer at {}. Writer state: {}",
                            info->numberFramesWritten, name, x.seconds(), statusText(status));
        }
    }
    auto expected = RecordingStatus::starting;
    if (recordingState_.compare_exchange_strong(expected, RecordingStatus::recording)) {
        publishRecordingState();
        QTR_LOG_INFO(videoLog(), "Saved first frame to the output file. We're recording now...");
    }
}

}  // namespace dovovo
