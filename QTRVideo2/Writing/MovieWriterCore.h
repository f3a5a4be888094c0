// What both movie writer forms share: the output settings derived from the recording's
// settings, the construction steps, input configuration, session start and the checks of
// an append. Each form confines one core to its own serial queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/AudioRecordingSettings.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"
#include "QTRVideo2/Writing/VideoWriterErrors.h"
#include "QTRVideo2/Writing/WriterConstants.h"
#include "platform/media/AssetWriter.h"

namespace qtr {

enum class WriterForm { queue, actor };

struct QTR_VIDEO2_EXPORT CompressionProperties {
    std::optional<std::int64_t> averageBitRate;  // bits per second
    std::optional<int> maxKeyFrameInterval;      // frames
    std::optional<double> quality;               // 0.05...1
    bool empty() const { return !averageBitRate && !maxKeyFrameInterval && !quality; }
    std::string description() const;
    friend bool operator==(const CompressionProperties&, const CompressionProperties&) = default;
};

QTR_VIDEO2_EXPORT CompressionProperties compressionSettings(const VideoRenderSettings& settings, WriterForm form);
// Codec, written size (scaled canvas, width floored to RenderRounding's multiple when asked),
// colour tags and compression properties; the announced source is the unscaled canvas.
QTR_VIDEO2_EXPORT platform::VideoOutputSettings videoOutputSettings(const VideoRenderSettings& settings, bool roundToMultipleOf16,
                                                  WriterForm form);
platform::AudioOutputSettings audioSettingsForFormat(const AudioFormat& format);

class QTR_VIDEO2_EXPORT MovieWriterCore {
public:
    // Construction steps: makes the asset writer (its error thrown unchanged), sets network
    // optimisation and the fragment interval, configures the inputs the settings ask for
    // and starts writing. Throws VideoWriterError or platform::WriterException.
    MovieWriterCore(const std::string& path, platform::MovieFileType fileType,
                    const AudioRecordingSettings& audioSettings, const VideoRenderSettings& videoSettings,
                    bool roundToMultipleOf16, std::optional<double> fragmentInterval, WriterForm form);

    const std::string& url() const { return url_; }
    bool hasBeenStarted() const { return haveStarted_; }
    bool isWritingOrUnknown() const;
    platform::AssetWriterStatus status() const { return writer_->status(); }
    std::optional<platform::WriterError> error() const { return writer_->error(); }
    std::string statusDescription() const;
    bool hasVideoInput() const { return videoInput_ != nullptr; }
    bool hasMixerInput() const { return mixerInput_ != nullptr; }
    // Any thread (the inputs are made with the core and kept until it goes).
    std::uint64_t videoFramesConvertedInPart() const { return videoInput_ ? videoInput_->framesConvertedInPart() : 0; }
    const platform::VideoOutputSettings* videoOutput() const;
    std::optional<bool> fileHoldsMedia() const { return writer_->holdsMedia(); }

    void startWriter(platform::MediaTime atTime);
    // The checks and the append of one buffer; `form` decides nothing here, the forms do
    // their own finishing checks first.
    void appendVideoSampleBuffer(const platform::VideoSampleBuffer& buffer);
    void appendMixerSampleBuffer(const platform::AudioSampleBuffer& buffer);
    void appendPixelBuffer(const platform::PixelBufferRef& buffer, platform::MediaTime presentationTime);
    // Marks the inputs finished; when writing, finishes the file and calls `completion`
    // (on the platform's thread) and returns true; otherwise returns false at once.
    bool finish(std::function<void()> completion);

    // Test seam: see platform::AssetWriter::setFailWritesAfterBytes.
    void setFailWritesAfterBytes(std::int64_t bytes) { writer_->setFailWritesAfterBytes(bytes); }

private:
    void configureWriterVideoInput(const VideoRenderSettings& settings, WriterForm form);
    void configureAudioMixerInput(const AudioFormat& format);
    void checkWriterError() const;
    void appendSample(platform::AssetWriterInput* input, bool video,
                      const std::function<platform::AppendResult()>& append);

    std::string url_;
    std::shared_ptr<platform::AssetWriter> writer_;
    std::shared_ptr<platform::AssetWriterInput> videoInput_;
    std::shared_ptr<platform::AssetWriterInput> mixerInput_;
    platform::MediaTime nextPresentationTime_;
    bool haveStarted_ = false;
    bool roundToMultipleOf16_ = false;
};

}  // namespace qtr
