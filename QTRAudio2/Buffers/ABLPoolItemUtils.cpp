#include "QTRAudio2/Buffers/ABLPoolItemUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace qtr {

void ABLPoolItem_Utils::clearAudioBuffers(ca::AudioBufferList* list) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i)
        if (list->buffers[i].data) std::memset(list->buffers[i].data, 0, list->buffers[i].dataByteSize);
}

ABLPoolItem_Utils::CopyFailure ABLPoolItem_Utils::copyAudioBuffersRealtime(const ca::AudioBufferList* source,
                                                                         ca::AudioBufferList* dest) {
    if (!source || !dest) return {1};
    if (source->numberBuffers != dest->numberBuffers) return {2, 0, source->numberBuffers, dest->numberBuffers};
    for (std::uint32_t i = 0; i < source->numberBuffers; ++i)
        if (source->buffers[i].dataByteSize > dest->buffers[i].dataByteSize)
            return {3, i, source->buffers[i].dataByteSize, dest->buffers[i].dataByteSize};
    for (std::uint32_t i = 0; i < source->numberBuffers; ++i)
        if (!source->buffers[i].data || !dest->buffers[i].data) return {4, i};
    for (std::uint32_t i = 0; i < source->numberBuffers; ++i) {
        std::memcpy(dest->buffers[i].data, source->buffers[i].data, source->buffers[i].dataByteSize);
        dest->buffers[i].numberChannels = source->buffers[i].numberChannels;
    }
    return {};
}

QTRError ABLPoolItem_Utils::errorFor(const CopyFailure& f) {
    switch (f.code) {
    case 1: return QTRError::make(kDomain, 1, "source or dest buffer is nil");
    case 2:
        return QTRError::make(kDomain, 2, fmt::format("source and dest buffer have different mNumberBuffers. src: {}, dest: {}",
                                                      f.source, f.dest));
    case 3:
        return QTRError::make(kDomain, 3, fmt::format("source is larger than dest mDataByteSize. Index: {}, src: {}, dest: {}",
                                                      f.index, f.source, f.dest));
    case 4: return QTRError::make(kDomain, 4, fmt::format("source and dest buffer have nil mData. Index: {}", f.index));
    default: return QTRError::make(kDomain, f.code, "unknown copy failure");
    }
}

bool ABLPoolItem_Utils::copyAudioBuffers(const ca::AudioBufferList* source, ca::AudioBufferList* dest, QTRError* error) {
    const CopyFailure failure = copyAudioBuffersRealtime(source, dest);
    if (failure.code == 0) return true;
    if (error) *error = errorFor(failure);
    return false;
}

float AudioBufferListPowerExtensions::maximumPower(const ca::AudioBufferList* list, std::uint32_t channel) {
    if (!list || list->numberBuffers == 0) return std::numeric_limits<float>::quiet_NaN();
    const auto& b = list->buffers[std::min(channel, list->numberBuffers - 1)];
    const std::uint32_t n = b.dataByteSize / sizeof(float);
    if (!b.data || n == 0) return std::numeric_limits<float>::quiet_NaN();
    const auto* s = static_cast<const float*>(b.data);
    float peak = 0;
    for (std::uint32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

float AudioBufferListPowerExtensions::maximumPower(const ca::AudioBufferList* list) {
    if (!list || list->numberBuffers == 0 || list->numberBuffers > 256) return 0.0f;
    double sum = 0;
    for (std::uint32_t c = 0; c < list->numberBuffers; ++c) {
        const float p = maximumPower(list, c);
        sum += std::isfinite(p) ? p : 0.0f;
    }
    return static_cast<float>(sum / list->numberBuffers);
}

namespace {
std::uint32_t channelsIn(const ca::AudioBuffer& buffer) { return std::max<std::uint32_t>(buffer.numberChannels, 1); }

std::uint64_t channelCount(const ca::AudioBufferList& list) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < list.numberBuffers; ++i) total += channelsIn(list.buffers[i]);
    return total;
}
}  // namespace

float AudioBufferListPowerExtensions::absolutePower(const ca::AudioBufferList* list, std::uint32_t channel) {
    if (!list || list->numberBuffers == 0) return std::numeric_limits<float>::quiet_NaN();
    const std::uint64_t total = channelCount(*list);
    std::uint64_t wanted = std::min<std::uint64_t>(channel, total - 1);
    std::uint32_t index = 0;
    while (wanted >= channelsIn(list->buffers[index])) wanted -= channelsIn(list->buffers[index++]);
    const auto& b = list->buffers[index];
    const std::uint32_t stride = channelsIn(b);
    const std::uint64_t frames = b.dataByteSize / sizeof(float) / stride;
    if (!b.data || frames == 0) return std::numeric_limits<float>::quiet_NaN();

    const auto* s = static_cast<const float*>(b.data) + wanted;
    double sumSquares = 0, sumMagnitudes = 0;
    float smallest = std::numeric_limits<float>::infinity(), largest = 0;
    for (std::uint64_t f = 0; f < frames; ++f) {
        const float m = std::fabs(s[f * stride]);
        sumSquares += static_cast<double>(m) * m;
        sumMagnitudes += m;
        smallest = std::min(smallest, m);
        largest = std::max(largest, m);
    }
    std::printf("ch:%u, mDataByteSize: %u, %lu frames, min: %f, mean: %f, max: %f, meanSQ is %f\n", channel,
                b.dataByteSize, static_cast<unsigned long>(frames), static_cast<double>(smallest),
                sumMagnitudes / static_cast<double>(frames), static_cast<double>(largest),
                sumSquares / static_cast<double>(frames));
    return largest;
}

float AudioBufferListPowerExtensions::absolutePower(const ca::AudioBufferList* list) {
    if (!list || list->numberBuffers == 0) return 0.0f;
    const std::uint64_t total = channelCount(*list);
    double sum = 0;
    std::uint64_t first = 0;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
        const auto& b = list->buffers[i];
        const std::uint32_t channels = channelsIn(b);
        // A buffer without samples adds only zeros, however many channels it claims.
        if (b.data && b.dataByteSize / sizeof(float) / channels > 0) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const float p = absolutePower(list, static_cast<std::uint32_t>(first + c));
                sum += std::isfinite(p) ? p : 0.0f;
            }
        }
        first += channels;
    }
    const auto mean = static_cast<float>(sum / static_cast<double>(total));
    std::printf("meanSQ for ABL (%lu channels) is %f\n", static_cast<unsigned long>(total), static_cast<double>(mean));
    return mean;
}

}  // namespace qtr
