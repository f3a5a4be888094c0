#include "QTRVideo2/Writing/VideoWriter.h"

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace {

LoggerPtr movieWriting() { return Logging::loggerWithID("movieWriting"); }

template <class T>
std::future<T> ready(T value) {
    std::promise<T> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
}

template <class F>
std::future<void> runCatching(F&& work) {
    std::promise<void> promise;
    try {
        work();
        promise.set_value();
    } catch (...) {
        promise.set_exception(std::current_exception());
    }
    return promise.get_future();
}

}  // namespace

VideoWriter::VideoWriter() : queue_("com.qtr.video2.videoWriter.queue") {}

VideoWriter::~VideoWriter() {
    // Let the core go on the queue so no job of ours still uses it.
    queue_.sync([this] { core_.reset(); });
}

std::shared_ptr<VideoWriter> VideoWriter::create(const std::string& path, platform::MovieFileType fileType,
                                                 const AudioRecordingSettings& audioSettings,
                                                 const VideoRenderSettings& videoSettings, bool roundToMultipleOf16,
                                                 std::optional<double> fragmentInterval) {
    std::shared_ptr<VideoWriter> writer(new VideoWriter());
    writer->queue_.sync([&] {
        writer->core_ = std::make_unique<MovieWriterCore>(path, fileType, audioSettings, videoSettings,
                                                          roundToMultipleOf16, fragmentInterval, WriterForm::queue);
    });
    return writer;
}

std::string VideoWriter::url() {
    return queue_.sync([&] { return core_->url(); });
}
bool VideoWriter::hasBeenStarted() {
    return queue_.sync([&] { return core_->hasBeenStarted(); });
}
bool VideoWriter::writingOrUnknown() {
    return queue_.sync([&] { return core_->isWritingOrUnknown(); });
}
platform::AssetWriterStatus VideoWriter::status() {
    return queue_.sync([&] { return core_->status(); });
}
std::optional<platform::WriterError> VideoWriter::error() {
    return queue_.sync([&] { return core_->error(); });
}
std::string VideoWriter::statusDescription() {
    return queue_.sync([&] { return core_->statusDescription(); });
}
std::optional<platform::VideoOutputSettings> VideoWriter::videoOutputSettings() {
    return queue_.sync([&]() -> std::optional<platform::VideoOutputSettings> {
        if (const auto* s = core_->videoOutput()) return *s;
        return std::nullopt;
    });
}
void VideoWriter::setFailWritesAfterBytes(std::int64_t bytes) {
    queue_.sync([&] { core_->setFailWritesAfterBytes(bytes); });
}

void VideoWriter::startWriterSync(platform::MediaTime atTime) {
    queue_.sync([&] { core_->startWriter(atTime); });
}
void VideoWriter::appendVideoSampleBufferSync(const platform::VideoSampleBuffer& buffer) {
    queue_.sync([&] { core_->appendVideoSampleBuffer(buffer); });
}
void VideoWriter::appendMixerSampleBufferSync(const platform::AudioSampleBuffer& buffer) {
    queue_.sync([&] { core_->appendMixerSampleBuffer(buffer); });
}
void VideoWriter::appendPixelBuffer(const platform::PixelBufferRef& buffer, platform::MediaTime presentationTime) {
    queue_.sync([&] { core_->appendPixelBuffer(buffer, presentationTime); });
}

std::future<platform::AssetWriterStatus> VideoWriter::getStatus() { return ready(status()); }
std::future<std::optional<platform::WriterError>> VideoWriter::getError() { return ready(error()); }
std::future<bool> VideoWriter::isWritingOrUnknown() { return ready(writingOrUnknown()); }

std::future<void> VideoWriter::startWriter(platform::MediaTime atTime) {
    return runCatching([&] { startWriterSync(atTime); });
}
std::future<void> VideoWriter::appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) {
    return runCatching([&] { appendMixerSampleBufferSync(buffer); });
}
std::future<void> VideoWriter::appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) {
    return runCatching([&] { appendVideoSampleBufferSync(buffer); });
}

std::future<void> VideoWriter::finishAsync() {
    QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async...");
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    queue_.async([this, promise] {
        const bool finishing = core_->finish([promise] {
            QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async... DONE");
            promise->set_value();
        });
        if (!finishing) promise->set_value();
    });
    return future;
}

}  // namespace qtr
