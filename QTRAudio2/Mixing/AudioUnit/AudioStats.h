// The scoreboard one render path keeps about its own render calls: how many came, what the
// last one asked for and delivered, how many were silent or short, when the last one
// succeeded and the last post-render error.
//
// Threads: the owner's render (or notification) thread writes; anyone reads. Every counter
// is a relaxed atomic; the two dates are atomic host-clock nanoseconds (0: none); the error
// string sits in a fixed array published under a sequence counter, so setting it neither
// blocks nor allocates and a reader never sees half of one text and half of another. One
// writer at a time. reset() is not synchronised with the writer: an increment racing with
// it may survive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AudioStats {
public:
    static constexpr std::size_t kMaximumErrorStringBytes = 255;

    std::atomic<std::uint64_t> audioRenderCallCount{0};
    std::atomic<ca::OSStatus> audioLastPostRenderError{0};
    std::atomic<std::uint64_t> audioLastPostRenderErrorSet{0};  // host time (ns) of the last error; 0: none
    std::atomic<std::uint64_t> audioCallLastSuccess{0};         // host time (ns) of the last good call; 0: none
    std::atomic<std::int64_t> audioCallCopied{0};
    std::atomic<std::uint32_t> audioCallNumTooSmallFetches{0};
    std::atomic<std::uint32_t> audioCallNumberOfSilentFetches{0};
    std::atomic<bool> audioLastCallWasKnownSilence{false};
    std::atomic<std::uint32_t> numFramesRequested{0};  // frames the last render call asked for
    std::atomic<bool> haveReachedFetchThreshold{false};

    // Frames requested, last success, frames copied and the render count back to nothing;
    // the too-small and silent counts, the silence flag, the error fields and the threshold
    // flag stay.
    void reset();
    // The code and now; the error string is left as it was.
    void setPostRenderError(ca::OSStatus error);
    void markAudioCallSuccess();
    void setNumCopiedBuffers(std::int64_t value) { audioCallCopied.store(value, std::memory_order_relaxed); }
    void setNumFramesRequested(std::uint32_t value) { numFramesRequested.store(value, std::memory_order_relaxed); }
    std::uint64_t getAudioRenderCallCount() const { return audioRenderCallCount.load(std::memory_order_relaxed); }
    // Additions of 1 that wrap at the counter's width.
    void incrementAudioRenderCallCount() { audioRenderCallCount.fetch_add(1, std::memory_order_relaxed); }
    void incrementAudioCallNumTooSmallFetches() { audioCallNumTooSmallFetches.fetch_add(1, std::memory_order_relaxed); }
    void incrementNumberOfSilentFetches() { audioCallNumberOfSilentFetches.fetch_add(1, std::memory_order_relaxed); }

    std::optional<std::int64_t> lastSuccessHostTime() const { return dateOf(audioCallLastSuccess); }
    std::optional<std::int64_t> lastPostRenderErrorHostTime() const { return dateOf(audioLastPostRenderErrorSet); }

    // Longer texts are cut at kMaximumErrorStringBytes; nothing (nullopt) clears it.
    void setAudioLastPostRenderErrorString(std::optional<std::string_view> text);
    std::optional<std::string> audioLastPostRenderErrorString() const;

private:
    static std::optional<std::int64_t> dateOf(const std::atomic<std::uint64_t>& slot) {
        const auto v = slot.load(std::memory_order_relaxed);
        return v == 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(v));
    }
    std::atomic<std::uint32_t> errorSequence_{0};  // odd while a text is being written
    std::atomic<bool> hasErrorString_{false};
    std::atomic<std::uint32_t> errorStringLength_{0};
    std::atomic<char> errorString_[kMaximumErrorStringBytes] = {};
};

}  // namespace qtr
