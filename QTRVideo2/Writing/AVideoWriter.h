// The interface through which a recording drives either movie writer form. Every
// operation is a task (a coroutine over the executors); errors reach the awaiter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "QTRShared2/Runtime/Task.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

class QTR_VIDEO2_EXPORT AVideoWriter {
public:
    virtual ~AVideoWriter() = default;
    virtual Task<platform::AssetWriterStatus> getStatus() = 0;
    virtual Task<std::optional<platform::WriterError>> getError() = 0;
    // Status writing or unknown.
    virtual Task<bool> isWritingOrUnknown() = 0;
    virtual Task<void> startWriter(platform::MediaTime atTime) = 0;
    // Never fails; whether the file was finished shows in the status and error after.
    virtual Task<void> finishAsync() = 0;
    virtual Task<void> appendMixerSampleBuffer(platform::AudioSampleBuffer buffer) = 0;
    virtual Task<void> appendVideoSampleBuffer(platform::VideoSampleBuffer buffer) = 0;
    // Video frames of which only the changed rows were converted (the rest of the picture
    // kept from the frame before). Any thread.
    virtual std::uint64_t videoFramesConvertedInPart() const = 0;
    // Whether the movie file holds media that plays, read off the file as it is now (what
    // was appended but never reached it does not count); none when that cannot be told.
    // Any thread, once the writer has finished or failed.
    virtual std::optional<bool> fileHoldsMedia() const = 0;
};

// Awaits a platform operation that reports its end through a callback: `start` is given
// the callback and returns whether it will call it (false: nothing to wait for). The
// awaiting task then continues on `resumeOn` (or on the callback's thread when absent).
struct QTR_VIDEO2_EXPORT CompletionAwaiter {
    std::function<bool(std::function<void()>)> start;
    Executor* resumeOn = nullptr;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto resume = [handle, executor = resumeOn] {
            if (executor)
                executor->post([handle] { handle.resume(); });
            else
                handle.resume();
        };
        // The frame may be resumed (and this awaiter gone) as soon as `start` hands the
        // callback on, so nothing of the awaiter is touched after that.
        auto begin = std::move(start);
        if (!begin(resume)) resume();
    }
    void await_resume() const noexcept {}
};

}  // namespace qtr
