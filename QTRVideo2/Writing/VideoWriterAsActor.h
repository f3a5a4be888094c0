// The actor form of the movie writer: every operation that changes it runs on the writer's
// own serial executor, one at a time, as the tasks of an actor; the status and the error
// are read on the caller's thread without a hop. Once finishing has begun,
// appends are dropped quietly (the recording may still be delivering buffers), and the
// finish waits up to about a second for an append in progress. Keep the writer alive
// until its tasks have ended.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/AVideoWriter.h"
#include "QTRVideo2/Writing/MovieWriterCore.h"

namespace qtr {

class QTR_VIDEO2_EXPORT VideoWriterAsActor final : public AVideoWriter {
public:
    // Runs the construction on the actor and waits for it; throws as VideoWriter::create.
    static std::shared_ptr<VideoWriterAsActor> create(const std::string& path, platform::MovieFileType fileType,
                                                      const AudioRecordingSettings& audioSettings,
                                                      const VideoRenderSettings& videoSettings,
                                                      bool roundToMultipleOf16, std::optional<double> fragmentInterval);
    ~VideoWriterAsActor() override;

    Task<bool> hasBeenStarted();
    Task<std::string> statusDescription();

    Task<platform::AssetWriterStatus> getStatus() override;
    Task<std::optional<platform::WriterError>> getError() override;
    Task<bool> isWritingOrUnknown() override;
    Task<void> startWriter(platform::MediaTime atTime) override;
    Task<void> finishAsync() override;
    Task<void> appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) override;
    Task<void> appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) override;
    std::uint64_t videoFramesConvertedInPart() const override { return core_->videoFramesConvertedInPart(); }
    std::optional<bool> fileHoldsMedia() const override { return core_->fileHoldsMedia(); }

private:
    VideoWriterAsActor();
    void appendUnlessFinishing(bool hasInput, VideoWriterError::Kind missingInput, const std::function<void()>& append);

    SerialQueue actor_;
    std::unique_ptr<MovieWriterCore> core_;
    bool writerIsInFinish_ = false;
    bool writerIsAppending_ = false;
};

}  // namespace qtr
