#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "platform/clock/HostClock.h"

#include <algorithm>
#include <ctime>

namespace qtr {

namespace {
std::uint64_t nowNanoseconds() {
    const auto v = static_cast<std::uint64_t>(qtr::monotonicNanoseconds());
    return v == 0 ? 1 : v;  // 0 means "never"
}
}  // namespace

void AudioStats::reset() {
    numFramesRequested.store(0, std::memory_order_relaxed);
    audioCallLastSuccess.store(0, std::memory_order_relaxed);
    audioCallCopied.store(0, std::memory_order_relaxed);
    audioRenderCallCount.store(0, std::memory_order_relaxed);
}

void AudioStats::setPostRenderError(ca::OSStatus error) {
    audioLastPostRenderError.store(error, std::memory_order_relaxed);
    audioLastPostRenderErrorSet.store(nowNanoseconds(), std::memory_order_relaxed);
}

void AudioStats::markAudioCallSuccess() { audioCallLastSuccess.store(nowNanoseconds(), std::memory_order_relaxed); }

void AudioStats::setAudioLastPostRenderErrorString(std::optional<std::string_view> text) {
    const std::uint32_t sequence = errorSequence_.load(std::memory_order_relaxed);
    errorSequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const std::size_t n = text ? std::min(text->size(), kMaximumErrorStringBytes) : 0;
    for (std::size_t i = 0; i < n; ++i) errorString_[i].store((*text)[i], std::memory_order_relaxed);
    errorStringLength_.store(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
    hasErrorString_.store(text.has_value(), std::memory_order_relaxed);
    errorSequence_.store(sequence + 2, std::memory_order_release);
}

std::optional<std::string> AudioStats::audioLastPostRenderErrorString() const {
    for (;;) {
        const std::uint32_t before = errorSequence_.load(std::memory_order_acquire);
        if (before & 1u) continue;  // a text is being written
        const bool has = hasErrorString_.load(std::memory_order_relaxed);
        const std::uint32_t n = std::min<std::uint32_t>(errorStringLength_.load(std::memory_order_relaxed),
                                                        kMaximumErrorStringBytes);
        std::string text(n, '\0');
        for (std::uint32_t i = 0; i < n; ++i) text[i] = errorString_[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (errorSequence_.load(std::memory_order_relaxed) != before) continue;
        if (!has) return std::nullopt;
        return text;
    }
}

}  // namespace qtr
