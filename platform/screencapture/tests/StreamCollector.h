// What display-stream tests collect of a stream: its frames (kept or only counted) and how
// it stopped, with a wait for a condition on them; the wait for a frame that shows something;
// and the pixel and configuration helpers the tests read frames with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/tests/Retry.h"

namespace qtr::testing {

struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::CaptureSampleRef> samples;
    std::optional<platform::ScreenCaptureError::Kind> stopKind;
    bool keep = true;
    int count = 0;

    void attach(platform::DisplayStream& stream) {
        stream.setSampleHandler([this](const platform::CaptureSampleRef& s) {
            std::lock_guard lock(mutex);
            ++count;
            if (keep) samples.push_back(s);
            changed.notify_all();
        });
        stream.setStopHandler([this](const platform::ScreenCaptureError& e) {
            std::lock_guard lock(mutex);
            stopKind = e.kind();
            changed.notify_all();
        });
    }
    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return pred(); });
    }
};

inline std::uint32_t pixelAt(const platform::PixelBuffer& b, int x, int y) {
    const auto* p = b.data() + static_cast<std::size_t>(y) * b.stride() + static_cast<std::size_t>(x) * 4;
    return (static_cast<std::uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
}

inline platform::StreamConfiguration windowConfig(int depth = 3) {
    platform::StreamConfiguration c;
    c.showsCursor = false;
    c.queueDepth = depth;
    return c;
}

// The newest frame once `accept` holds for it (windows of other tests may pass over ours:
// `retry` runs between frames), or the last frame seen.
template <typename Accept, typename Retry>
platform::CaptureSampleRef frameWhere(Collector& collector, Accept accept, Retry retry) {
    platform::CaptureSampleRef sample;
    std::size_t seen = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!collector.waitFor([&] { return collector.samples.size() > seen; })) break;
        {
            std::lock_guard lock(collector.mutex);
            seen = collector.samples.size();
            sample = collector.samples.back();
            if (collector.samples.size() > 2) collector.samples.erase(collector.samples.begin());
            seen = collector.samples.size();
        }
        if (accept(*sample->pixels)) break;
        retry();
    }
    return sample;
}

}  // namespace qtr::testing
