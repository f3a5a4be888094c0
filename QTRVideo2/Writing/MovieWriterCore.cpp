#include "QTRVideo2/Writing/MovieWriterCore.h"
#include "QTRVideo2/Capture2/V2Logging.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"

namespace qtr {
namespace {

using V2Logging::movieWriting;

platform::VideoColorTags colorTags(const ColorProperties& properties) {
    platform::VideoColorTags tags;
    tags.primaries = properties.colorPrimaries == "P3_D65"    ? platform::ColorPrimaries::p3D65
                     : properties.colorPrimaries == "SMPTE_C" ? platform::ColorPrimaries::smpteC
                                                              : platform::ColorPrimaries::bt709;
    tags.matrix = properties.yCbCrMatrix == "ITU_R_601_4" ? platform::YCbCrMatrix::bt601 : platform::YCbCrMatrix::bt709;
    return tags;
}

VideoWriterError::Kind refusal(platform::AppendResult result) {
    using R = platform::AppendResult;
    using K = VideoWriterError::Kind;
    switch (result) {
        case R::sessionNotStarted: return K::sessionNotStarted;
        case R::beforeSessionStart: return K::timestampBeforeSessionStart;
        case R::timestampNotIncreasing: return K::timestampNotIncreasing;
        case R::invalidBuffer: return K::invalidSampleBuffer;
        case R::formatMismatch: return K::sampleFormatMismatch;
        default: return K::writerIsntReadyForInput;
    }
}

}  // namespace

std::string CompressionProperties::description() const {
    std::string text = "[";
    auto add = [&](const std::string& entry) { text += (text.size() > 1 ? ", " : "") + entry; };
    if (averageBitRate) add(fmt::format("AverageBitRate: {}", *averageBitRate));
    if (maxKeyFrameInterval) add(fmt::format("MaxKeyFrameInterval: {}", *maxKeyFrameInterval));
    if (quality) add(fmt::format("Quality: {}", *quality));
    return text + "]";
}

CompressionProperties compressionSettings(const VideoRenderSettings& settings, WriterForm form) {
    CompressionProperties properties;
    const auto& codec = settings.videoCodec();
    if (codec == VideoCodecType::h264()) {
        properties.averageBitRate = settings.h264BitRateBitsPerSecond();
        properties.maxKeyFrameInterval = settings.maxKeyFrameIntervalInFrames();
    } else if (codec == VideoCodecType::jpeg()) {
        const double q = settings.quality() / 100;
        properties.quality = std::isnan(q) ? 0.05 : std::clamp(q, 0.05, 1.0);
    } else if (codec == VideoCodecType::hevc() && form == WriterForm::actor) {
        properties.averageBitRate = settings.hevcBitRateBitsPerSecond();
    } else if (codec == VideoCodecType::proRes422Proxy()) {
        double q = settings.quality() / 100;
        q = std::isnan(q) ? 0.01 : std::clamp(q, 0.01, 1.0);
        if (const auto estimate = codec.estimatedBitRate(settings.targetFrameSize(), q, settings.targetFrameRate()))
            properties.averageBitRate = static_cast<std::int64_t>(estimate->bits);
    }
    std::printf("Compression settings: %s\n", properties.description().c_str());
    std::fflush(stdout);
    return properties;
}

platform::VideoOutputSettings videoOutputSettings(const VideoRenderSettings& settings, bool roundToMultipleOf16,
                                                  WriterForm form) {
    platform::VideoOutputSettings output;
    output.codec = settings.videoCodec().identifier();
    Size size = settings.scaledTargetFrameSize();
    if (roundToMultipleOf16) size.width = RenderRounding::floorWidthToMultiple(size.width);
    output.width = size.width;
    output.height = size.height;
    // Captured pixels are sRGB, whose primaries are BT.709's: tag what the pictures are.
    output.color = colorTags(WriterVideoConstants::hdColorProperties());
    const auto compression = compressionSettings(settings, form);
    output.averageBitRate = compression.averageBitRate;
    output.maxKeyFrameInterval = compression.maxKeyFrameInterval;
    output.quality = compression.quality;
    output.expectedFrameRate = settings.targetFrameRate();
    output.sourceWidth = static_cast<int>(settings.targetFrameSize().width);
    output.sourceHeight = static_cast<int>(settings.targetFrameSize().height);
    return output;
}

platform::AudioOutputSettings audioSettingsForFormat(const AudioFormat& format) {
    return {format.sampleRate(), static_cast<int>(format.channelCount())};
}

MovieWriterCore::MovieWriterCore(const std::string& path, platform::MovieFileType fileType,
                                 const AudioRecordingSettings& audioSettings,
                                 const VideoRenderSettings& videoSettings, bool roundToMultipleOf16,
                                 std::optional<double> fragmentInterval, WriterForm form)
    : url_(path), roundToMultipleOf16_(roundToMultipleOf16) {
    writer_ = platform::AssetWriter::create(path, fileType);
    writer_->setShouldOptimizeForNetworkUse(true);
    if (fragmentInterval && *fragmentInterval > 0)
        writer_->setMovieFragmentInterval({static_cast<std::int64_t>(std::llround(*fragmentInterval * 600)), 600});
    nextPresentationTime_ = platform::MediaTime::zero();
    if (videoSettings.recordVideo()) {
        configureWriterVideoInput(videoSettings, form);
        checkWriterError();
    }
    if (audioSettings.recordAudio()) {
        configureAudioMixerInput(audioSettings.recordAudioFormat());
        checkWriterError();
    }
    if (!writer_->startWriting()) throw VideoWriterError(VideoWriterError::Kind::couldNotStartWriting, writer_->error());
    checkWriterError();
}

void MovieWriterCore::checkWriterError() const {
    if (auto e = writer_->error()) throw platform::WriterException(*e);
}

void MovieWriterCore::configureWriterVideoInput(const VideoRenderSettings& settings, WriterForm form) {
    videoInput_ = platform::AssetWriterInput::makeVideo(videoOutputSettings(settings, roundToMultipleOf16_, form));
    if (!videoInput_) throw VideoWriterError(VideoWriterError::Kind::noVideoInput);
    videoInput_->setExpectsMediaDataInRealTime(true);
    if (!writer_->canAdd(*videoInput_)) throw VideoWriterError(VideoWriterError::Kind::cannotAddVideo);
    writer_->add(videoInput_);
    if (auto e = writer_->error()) throw VideoWriterError(VideoWriterError::Kind::failedToAddVideo, e);
}

void MovieWriterCore::configureAudioMixerInput(const AudioFormat& format) {
    mixerInput_ = platform::AssetWriterInput::makeAudio(audioSettingsForFormat(format));
    QTR_LOG_INFO(movieWriting(), "Creating audio input");
    if (!mixerInput_) throw VideoWriterError(VideoWriterError::Kind::cannotCreateMixerAudioInput);
    mixerInput_->setExpectsMediaDataInRealTime(true);
    if (!writer_->canAdd(*mixerInput_)) {
        QTR_LOG_ERROR(movieWriting(), "[check] could not add the mixer input to the writer");
        throw VideoWriterError(VideoWriterError::Kind::cannotAddAudio);
    }
    writer_->add(mixerInput_);
    if (auto e = writer_->error()) {
        QTR_LOG_ERROR(movieWriting(), "Could not add the mixer input to the writer: {}", e->description);
        throw VideoWriterError(VideoWriterError::Kind::failedToAddAudio, e);
    }
}

bool MovieWriterCore::isWritingOrUnknown() const {
    const auto s = writer_->status();
    return s == platform::AssetWriterStatus::writing || s == platform::AssetWriterStatus::unknown;
}

std::string MovieWriterCore::statusDescription() const {
    return v6Description(writer_->status());
}

const platform::VideoOutputSettings* MovieWriterCore::videoOutput() const {
    return videoInput_ ? &videoInput_->videoSettings() : nullptr;
}

void MovieWriterCore::startWriter(platform::MediaTime atTime) {
    writer_->startSession(atTime);
    checkWriterError();
    haveStarted_ = true;
}

void MovieWriterCore::appendSample(platform::AssetWriterInput* input, bool video,
                                   const std::function<platform::AppendResult()>& append) {
    if (!input->isReadyForMoreMediaData()) {
        if (video)
            QTR_LOG_SEVERE(movieWriting(), "Dropping frame. The video writer isn't ready for more input.");
        else
            QTR_LOG_SEVERE(movieWriting(), "Dropping audio frame. The audio writer isn't ready for more microphone input.");
        throw VideoWriterError(VideoWriterError::Kind::writerIsntReadyForInput);
    }
    const auto result = append();
    // Not writing any more (finished or failed): dropped without error, as the file
    // cannot take it and the status says why.
    if (result == platform::AppendResult::appended || result == platform::AppendResult::notWriting) return;
    throw VideoWriterError(refusal(result));
}

void MovieWriterCore::appendVideoSampleBuffer(const platform::VideoSampleBuffer& buffer) {
    if (!videoInput_) throw VideoWriterError(VideoWriterError::Kind::noVideoInput);
    appendSample(videoInput_.get(), true, [&] { return videoInput_->append(buffer); });
}

void MovieWriterCore::appendMixerSampleBuffer(const platform::AudioSampleBuffer& buffer) {
    if (!mixerInput_) throw VideoWriterError(VideoWriterError::Kind::noMicrophoneInput);
    appendSample(mixerInput_.get(), false, [&] { return mixerInput_->append(buffer); });
}

void MovieWriterCore::appendPixelBuffer(const platform::PixelBufferRef& buffer, platform::MediaTime presentationTime) {
    // The pixel-buffer adaptor exists exactly when the video input does.
    if (!videoInput_) throw VideoWriterError(VideoWriterError::Kind::noPixelBufferAdaptor);
    if (!videoInput_->isReadyForMoreMediaData()) {
        QTR_LOG_INFO(movieWriting(), "Dropping frame. The writer isn't ready for more input");
        return;
    }
    const auto result = videoInput_->append(platform::VideoSampleBuffer{buffer, presentationTime, {}});
    if (result == platform::AppendResult::appended || result == platform::AppendResult::notWriting) return;
    throw VideoWriterError(refusal(result));
}

bool MovieWriterCore::finish(std::function<void()> completion) {
    if (videoInput_) videoInput_->markAsFinished();
    if (mixerInput_) mixerInput_->markAsFinished();
    if (writer_->status() != platform::AssetWriterStatus::writing) return false;
    writer_->finishWriting(std::move(completion));
    return true;
}

}  // namespace qtr
