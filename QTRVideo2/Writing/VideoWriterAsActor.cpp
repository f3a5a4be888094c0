#include "QTRVideo2/Writing/VideoWriterAsActor.h"

#include <chrono>
#include <thread>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace {

LoggerPtr movieWriting() { return Logging::loggerWithID("movieWriting"); }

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

template <class T, class F>
std::future<T> VideoWriterAsActor::onActor(F work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    actor_.async([self = shared_from_this(), promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work(*self);
                promise->set_value();
            } else {
                promise->set_value(work(*self));
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

std::future<bool> VideoWriterAsActor::hasBeenStarted() {
    return onActor<bool>([](VideoWriterAsActor& w) { return w.core_->hasBeenStarted(); });
}
std::future<std::string> VideoWriterAsActor::statusDescription() {
    return onActor<std::string>([](VideoWriterAsActor& w) { return w.core_->statusDescription(); });
}
std::future<platform::AssetWriterStatus> VideoWriterAsActor::getStatus() {
    return onActor<platform::AssetWriterStatus>([](VideoWriterAsActor& w) { return w.core_->status(); });
}
std::future<std::optional<platform::WriterError>> VideoWriterAsActor::getError() {
    return onActor<std::optional<platform::WriterError>>([](VideoWriterAsActor& w) { return w.core_->error(); });
}
std::future<bool> VideoWriterAsActor::isWritingOrUnknown() {
    return onActor<bool>([](VideoWriterAsActor& w) { return w.core_->isWritingOrUnknown(); });
}
std::future<void> VideoWriterAsActor::startWriter(platform::MediaTime atTime) {
    return onActor<void>([atTime](VideoWriterAsActor& w) { w.core_->startWriter(atTime); });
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

std::future<void> VideoWriterAsActor::appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) {
    return onActor<void>([buffer = std::move(buffer)](VideoWriterAsActor& w) {
        w.appendUnlessFinishing(w.core_->hasVideoInput(), VideoWriterError::Kind::noVideoInput,
                                [&] { w.core_->appendVideoSampleBuffer(buffer); });
    });
}

std::future<void> VideoWriterAsActor::appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) {
    return onActor<void>([buffer = std::move(buffer)](VideoWriterAsActor& w) {
        w.appendUnlessFinishing(w.core_->hasMixerInput(), VideoWriterError::Kind::noMicrophoneInput,
                                [&] { w.core_->appendMixerSampleBuffer(buffer); });
    });
}

std::future<void> VideoWriterAsActor::finishAsync() {
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    actor_.async([self = shared_from_this(), promise] {
        QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async... marking ourselves as 'in finish'");
        self->writerIsInFinish_ = true;
        // Appends run whole on this executor, so one can only be in progress here if an
        // append is ever made to suspend; the bounded wait keeps finishing safe then.
        const auto started = std::chrono::steady_clock::now();
        while (self->writerIsAppending_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
                QTR_LOG_ERROR(movieWriting(), "Timeout waiting for writer to finish appending!");
                break;
            }
        }
        const bool writing = self->core_->status() == platform::AssetWriterStatus::writing;
        if (writing) QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async...");
        const bool finishing = self->core_->finish([promise] {
            QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async... DONE");
            promise->set_value();
        });
        if (!finishing) promise->set_value();
    });
    return future;
}

}  // namespace qtr
