// The interface through which a recording drives either movie writer form. Every call
// returns at once with a future; errors travel in the futures.
#pragma once

#include <future>
#include <optional>

#include "platform/media/AssetWriter.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

class AVideoWriter {
public:
    virtual ~AVideoWriter() = default;
    virtual std::future<platform::AssetWriterStatus> getStatus() = 0;
    virtual std::future<std::optional<platform::WriterError>> getError() = 0;
    // Status writing or unknown.
    virtual std::future<bool> isWritingOrUnknown() = 0;
    virtual std::future<void> startWriter(platform::MediaTime atTime) = 0;
    // Never fails; whether the file was finished shows in the status and error after.
    virtual std::future<void> finishAsync() = 0;
    virtual std::future<void> appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) = 0;
    virtual std::future<void> appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) = 0;
};

}  // namespace qtr
