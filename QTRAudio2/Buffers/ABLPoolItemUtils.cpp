#include "QTRAudio2/Buffers/ABLPoolItemUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace qtr {

void ABLPoolItem_Utils::clearAudioBuffers(ca::AudioBufferList* list) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i)
        if (list->buffers[i].data) std::memset(list->buffers[i].data, 0, list->buffers[i].dataByteSize);
}

bool ABLPoolItem_Utils::copyAudioBuffers(const ca::AudioBufferList* source, ca::AudioBufferList* dest, QTRError* error) {
    auto fail = [&](long code, const std::string& message) {
        if (error) *error = QTRError::make(kDomain, code, message);
        return false;
    };
    if (!source || !dest) return fail(1, "source or dest buffer is nil");
    if (source->numberBuffers != dest->numberBuffers)
        return fail(2, fmt::format("source and dest buffer have different mNumberBuffers. src: {}, dest: {}",
                                   source->numberBuffers, dest->numberBuffers));
    for (std::uint32_t i = 0; i < source->numberBuffers; ++i)
        if (source->buffers[i].dataByteSize > dest->buffers[i].dataByteSize)
            return fail(3, fmt::format("source is larger than dest mDataByteSize. Index: {}, src: {}, dest: {}", i,
                                       source->buffers[i].dataByteSize, dest->buffers[i].dataByteSize));
    for (std::uint32_t i = 0; i < source->numberBuffers; ++i)
        if (!source->buffers[i].data || !dest->buffers[i].data)
            return fail(4, fmt::format("source and dest buffer have nil mData. Index: {}", i));
    for (std::uint32_t i = 0; i < source->numberBuffers; ++i) {
        std::memcpy(dest->buffers[i].data, source->buffers[i].data, source->buffers[i].dataByteSize);
        dest->buffers[i].numberChannels = source->buffers[i].numberChannels;
    }
    return true;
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

}  // namespace qtr
