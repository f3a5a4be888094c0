#include "QTRVideo2/Writing/VideoWriter.h"
#include "QTRVideo2/Capture2/V2Logging.h"

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace {

using V2Logging::movieWriting;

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

Task<platform::AssetWriterStatus> VideoWriter::getStatus() { co_return status(); }
Task<std::optional<platform::WriterError>> VideoWriter::getError() { co_return error(); }
Task<bool> VideoWriter::isWritingOrUnknown() { co_return writingOrUnknown(); }

// The protocol's operations run the blocking ones, as the queue form always has.
Task<void> VideoWriter::startWriter(platform::MediaTime atTime) {
    startWriterSync(atTime);
    co_return;
}
Task<void> VideoWriter::appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) {
    appendMixerSampleBufferSync(buffer);
    co_return;
}
Task<void> VideoWriter::appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) {
    appendVideoSampleBufferSync(buffer);
    co_return;
}

Task<void> VideoWriter::finishAsync() {
    QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async...");
    co_await CompletionAwaiter{[this](std::function<void()> done) {
                                   return queue_.sync([&] {
                                       return core_->finish([done] {
                                           QTR_LOG_DEBUG(movieWriting(), "Finishing up video writer async... DONE");
                                           done();
                                       });
                                   });
                               },
                               currentExecutor()};
}

}  // namespace qtr
