// The actor form of the movie writer: every operation runs on the writer's own serial
// executor, one at a time, and answers through a future. Once finishing has begun,
// appends are dropped quietly (the recording may still be delivering buffers), and the
// finish waits up to about a second for an append in progress.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRVideo2/Writing/AVideoWriter.h"
#include "QTRVideo2/Writing/MovieWriterCore.h"

namespace qtr {

class VideoWriterAsActor final : public AVideoWriter, public std::enable_shared_from_this<VideoWriterAsActor> {
public:
    // Runs the construction on the actor and waits for it; throws as VideoWriter::create.
    static std::shared_ptr<VideoWriterAsActor> create(const std::string& path, platform::MovieFileType fileType,
                                                      const AudioRecordingSettings& audioSettings,
                                                      const VideoRenderSettings& videoSettings,
                                                      bool roundToMultipleOf16, std::optional<double> fragmentInterval);
    ~VideoWriterAsActor() override;

    std::future<bool> hasBeenStarted();
    std::future<std::string> statusDescription();

    std::future<platform::AssetWriterStatus> getStatus() override;
    std::future<std::optional<platform::WriterError>> getError() override;
    std::future<bool> isWritingOrUnknown() override;
    std::future<void> startWriter(platform::MediaTime atTime) override;
    std::future<void> finishAsync() override;
    std::future<void> appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) override;
    std::future<void> appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) override;

private:
    VideoWriterAsActor();
    template <class T, class F>
    std::future<T> onActor(F work);
    void appendUnlessFinishing(bool hasInput, VideoWriterError::Kind missingInput, const std::function<void()>& append);

    SerialQueue actor_;
    std::unique_ptr<MovieWriterCore> core_;
    bool writerIsInFinish_ = false;
    bool writerIsAppending_ = false;
};

}  // namespace qtr
