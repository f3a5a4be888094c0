// A captured video sample: the pixels, their time on the host clock and the per-frame
// information the capture source attaches (status, content and screen rectangles, scales).
// Capture streams hand these out; the video library turns them into captured frames.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

// What a capture stream says about one delivered frame.
enum class CaptureFrameStatus : std::int64_t {
    complete = 0,   // new content
    idle = 1,       // nothing changed since the last frame
    blank = 2,
    suspended = 3,
    started = 4,
    stopped = 5,
};

struct QTR_PLATFORM_MEDIA_EXPORT SampleRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const SampleRect&, const SampleRect&) = default;
};

using SampleAttachment = std::variant<std::int64_t, double, bool, std::string, SampleRect, std::vector<std::uint8_t>>;
using SampleAttachments = std::map<std::string, SampleAttachment>;

// Keys of the per-frame information of screen capture.
namespace FrameInfoKey {
inline constexpr const char* status = "frameStatus";            // integer, a CaptureFrameStatus
inline constexpr const char* contentRect = "contentRect";        // SampleRect, points of the surface
inline constexpr const char* contentScale = "contentScale";      // double
inline constexpr const char* scaleFactor = "scaleFactor";        // double, pixels per point of the source
inline constexpr const char* screenRect = "screenRect";          // SampleRect, global points (top-left origin)
inline constexpr const char* boundingRect = "boundingRect";      // SampleRect, points of the surface
}  // namespace FrameInfoKey

struct QTR_PLATFORM_MEDIA_EXPORT CaptureSample {
    PixelBufferRef pixels;
    MediaTime presentationTime;
    MediaTime duration;
    SampleAttachments frameInfo;  // empty for camera samples
    // Where the pixels may differ from the previous frame of the same stream, in pixels of
    // the buffer (rectangles that do not overlap); none: anywhere. A consumer that keeps
    // what it made of the previous frame may redo only these; others ignore it.
    std::optional<std::vector<SampleRect>> changedRects;

    // A sample is valid when it has a valid time; one without pixels is still a sample
    // (status-only frames carry none).
    bool isValid() const { return presentationTime.isValid(); }

    template <typename T>
    const T* attachment(const std::string& key) const {
        auto it = frameInfo.find(key);
        return it == frameInfo.end() ? nullptr : std::get_if<T>(&it->second);
    }
    bool hasAttachment(const std::string& key) const { return frameInfo.count(key) != 0; }
};

using CaptureSampleRef = std::shared_ptr<const CaptureSample>;

}  // namespace qtr::platform
