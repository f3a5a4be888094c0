// The queue form of the movie writer: its state lives on a private serial queue
// ("com.qtr.video2.videoWriter.queue"); the synchronous operations block the caller
// while the queue runs them (never call them from that queue's own jobs).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/AVideoWriter.h"
#include "QTRVideo2/Writing/MovieWriterCore.h"

namespace qtr {

class QTR_VIDEO2_EXPORT VideoWriter final : public AVideoWriter {
public:
    // Throws platform::WriterException (file exists, folder missing, encoder) or
    // VideoWriterError (an input could not be made or added, writing did not start).
    static std::shared_ptr<VideoWriter> create(const std::string& path, platform::MovieFileType fileType,
                                               const AudioRecordingSettings& audioSettings,
                                               const VideoRenderSettings& videoSettings, bool roundToMultipleOf16,
                                               std::optional<double> fragmentInterval);
    ~VideoWriter() override;

    // Synchronous readers.
    std::string url();
    bool hasBeenStarted();
    bool writingOrUnknown();
    platform::AssetWriterStatus status();
    std::optional<platform::WriterError> error();
    std::string statusDescription();

    // Synchronous operations on the writer queue.
    void startWriterSync(platform::MediaTime atTime);
    void appendVideoSampleBufferSync(const platform::VideoSampleBuffer& buffer);
    void appendMixerSampleBufferSync(const platform::AudioSampleBuffer& buffer);
    // Through the pixel-buffer adaptor: a frame the input is not ready for is dropped
    // with an info line and no error.
    void appendPixelBuffer(const platform::PixelBufferRef& buffer, platform::MediaTime presentationTime);

    // AVideoWriter.
    Task<platform::AssetWriterStatus> getStatus() override;
    Task<std::optional<platform::WriterError>> getError() override;
    Task<bool> isWritingOrUnknown() override;
    Task<void> startWriter(platform::MediaTime atTime) override;
    Task<void> finishAsync() override;
    Task<void> appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) override;
    Task<void> appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) override;
    std::uint64_t videoFramesConvertedInPart() const override { return core_->videoFramesConvertedInPart(); }
    std::optional<bool> fileHoldsMedia() const override { return core_->fileHoldsMedia(); }

    // The written picture, for callers and tests (absent without video).
    std::optional<platform::VideoOutputSettings> videoOutputSettings();
    void setFailWritesAfterBytes(std::int64_t bytes);

private:
    VideoWriter();
    SerialQueue queue_;
    std::unique_ptr<MovieWriterCore> core_;
};

}  // namespace qtr
