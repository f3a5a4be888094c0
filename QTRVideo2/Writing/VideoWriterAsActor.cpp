#include "QTRVideo2/Writing/VideoWriterAsActor.h"
#include "QTRVideo2/Capture2/V2Logging.h"

#include <chrono>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace {

using V2Logging::movieWriting;

}  // namespace

VideoWriterAsActor::VideoWriterAsActor() : actor_("com.qtr.video2.videoWriterActor") {}

VideoWriterAsActor::~VideoWriterAsActor() {
    actor_.sync([this] { core_.reset(); });
}

std::shared_ptr<VideoWriterAsActor> VideoWriterAsActor::create(const std::string& path,
                                                               platform::MovieFileType fileType,
                                                               const AudioRecordingSettings& audioSettings,
                                                               const VideoRenderSettings& videoSettings,
                                                               bool roundToMultipleOf16,
                                                               std::optional<double> fragmentInterval) {
    std::shared_ptr<VideoWriterAsActor> writer(new VideoWriterAsActor());
    writer->actor_.sync([&] {
        writer->core_ = std::make_unique<MovieWriterCore>(path, fileType, audioSettings, videoSettings,
                                                          roundToMultipleOf16, fragmentInterval, WriterForm::actor);
    });
    return writer;
}

Task<bool> VideoWriterAsActor::hasBeenStarted() {
    co_await on(actor_);
    co_return core_->hasBeenStarted();
}
Task<std::string> VideoWriterAsActor::statusDescription() {
    co_await on(actor_);
    co_return core_->statusDescription();
}
// The status and the error are read where the caller is: the platform writer guards them
// itself, and the core is made before and released after every task. A picture's way into
// the file then crosses to the actor once, for its append.
Task<platform::AssetWriterStatus> VideoWriterAsActor::getStatus() { co_return core_->status(); }
Task<std::optional<platform::WriterError>> VideoWriterAsActor::getError() { co_return core_->error(); }
Task<bool> VideoWriterAsActor::isWritingOrUnknown() { co_return core_->isWritingOrUnknown(); }
Task<void> VideoWriterAsActor::startWriter(platform::MediaTime atTime) {
    co_await on(actor_);
    core_->startWriter(atTime);
}

void VideoWriterAsActor::appendUnlessFinishing(bool hasInput, VideoWriterError::Kind missingInput,
                                               const std::function<void()>& append) {
    if (!hasInput) throw VideoWriterError(missingInput);
    if (writerIsInFinish_) return;  // finishing has begun: dropped quietly
    writerIsAppending_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{writerIsAppending_};
    append();
}

Task<void> VideoWriterAsActor::appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) {
    co_await on(actor_);
    appendUnlessFinishing(core_->hasVideoInput(), VideoWriterError::Kind::noVideoInput,
                          [&] { core_->appendVideoSampleBuffer(buffer); });
}

Task<void> VideoWriterAsActor::appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) {
    co_await on(actor_);
    appendUnlessFinishing(core_->hasMixerInput(), VideoWriterError::Kind::noMicrophoneInput,
                          [&] { core_->appendMixerSampleBuffer(buffer); });
}

Task<void> VideoWriterAsActor::finishAsync() {
    co_await on(actor_);
    QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async... marking ourselves as 'in finish'");
    writerIsInFinish_ = true;
    // Appends run whole on this executor, so one can only be in progress here if an
    // append ever suspends; the bounded wait keeps finishing safe then.
    const auto started = std::chrono::steady_clock::now();
    while (writerIsAppending_) {
        co_await sleepFor(std::chrono::milliseconds(100));
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
            QTR_LOG_ERROR(movieWriting(), "Timeout waiting for writer to finish appending!");
            break;
        }
    }
    if (core_->status() == platform::AssetWriterStatus::writing)
        QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async...");
    // While the platform finishes, the actor is free: appends arriving now return quietly.
    co_await CompletionAwaiter{[this](std::function<void()> done) {
                                   return core_->finish([done] {
                                       QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async... DONE");
                                       done();
                                   });
                               },
                               &actor_};
}

}  // namespace qtr
