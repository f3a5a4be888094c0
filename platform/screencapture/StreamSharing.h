// Display streams that read one capture. Streams made with the same sharing whose filter,
// configuration and X display are the same are served by one capture while they run: one
// thread, one connection and one pool of shared-memory buffers, whose every frame goes to
// each of them (the same pixels, so their memory does not grow with their number).
//
// Each stream keeps what is its own: its handlers, its start and stop, its pause, its live
// changes (a change moves it to the capture of its new filter and configuration, which the
// others go on reading) and its statistics. A capture that stops by itself (its display,
// window or server gone) stops every stream reading it, each through its own stop handler;
// one that the last of its streams leaves stops. A stream that joins a capture already
// running receives a frame at the capture's next turn, and its first frame, like one after
// frames it did not receive (paused), says nothing of what changed since. When the readers
// hold every buffer, the capture makes another, up to one for each reader beyond the first and
// one for each frame that streams gone still hold, so that a layer keeping its last frame does
// not starve the others.
//
// Threads: acquiring runs on the streams' owners' threads; the registry is guarded by
// `mutex_`, which is never held while a capture's frames go out.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

class QTR_PLATFORM_SCREENCAPTURE_EXPORT StreamSharing {
public:
    StreamSharing() = default;
    StreamSharing(const StreamSharing&) = delete;
    StreamSharing& operator=(const StreamSharing&) = delete;

    // How many captures serve the sharing's streams now (those still running or still held).
    std::size_t captureCount() const;

private:
    friend class DisplayStream;
    // The capture of that source that streams may still join, or a new one started (on the
    // caller's thread). Throws ScreenCaptureError when the new one cannot start.
    std::shared_ptr<DisplayStream::SharedCapture> acquire(const CaptureFilter& filter,
                                                          const StreamConfiguration& configuration,
                                                          const std::optional<std::string>& displayName);

    mutable std::mutex mutex_;  // guards captures_
    std::vector<std::weak_ptr<DisplayStream::SharedCapture>> captures_;
};

}  // namespace qtr::platform
