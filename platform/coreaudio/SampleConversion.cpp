#include "platform/coreaudio/SampleConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qtr::platform::au {

bool isSupportedPCM(const ca::AudioStreamDescription& f) {
    if (f.formatID != ca::kAudioFormatLinearPCM || (f.formatFlags & ca::kFormatFlagIsBigEndian)) return false;
    if (f.channelsPerFrame == 0 || f.channelsPerFrame > 256 || !(f.sampleRate > 0) || f.sampleRate > 768000) return false;
    const bool isFloat = f.isFloat();
    if (isFloat && f.bitsPerChannel != 32) return false;
    if (!isFloat && (!(f.formatFlags & ca::kFormatFlagIsSignedInteger) || (f.bitsPerChannel != 16 && f.bitsPerChannel != 32))) return false;
    const std::uint32_t sampleBytes = f.bitsPerChannel / 8;
    const std::uint32_t expectedFrameBytes = f.isNonInterleaved() ? sampleBytes : sampleBytes * f.channelsPerFrame;
    return f.bytesPerFrame == expectedFrameBytes;
}

std::uint32_t bytesPerSample(const ca::AudioStreamDescription& f) { return f.bitsPerChannel / 8; }

namespace {

// Samples stored as the floats the planar side holds (a float format's samples are
// always read and written as 4 bytes).
bool isFloat32Samples(const ca::AudioStreamDescription& f) { return f.isFloat() && f.bitsPerChannel == 32; }

float loadSample(const std::uint8_t* p, const ca::AudioStreamDescription& f) {
    if (f.isFloat()) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (f.bitsPerChannel == 16) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) / 32768.0f;
    }
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<float>(static_cast<double>(v) / 2147483648.0);
}

void storeSample(std::uint8_t* p, float v, const ca::AudioStreamDescription& f) {
    if (f.isFloat()) {
        std::memcpy(p, &v, 4);
        return;
    }
    if (!std::isfinite(v)) v = 0;
    const double clipped = std::clamp(static_cast<double>(v), -1.0, 1.0);
    if (f.bitsPerChannel == 16) {
        const auto s = static_cast<std::int16_t>(std::lrint(std::clamp(clipped * 32768.0, -32768.0, 32767.0)));
        std::memcpy(p, &s, 2);
        return;
    }
    const auto s = static_cast<std::int32_t>(std::llrint(std::clamp(clipped * 2147483648.0, -2147483648.0, 2147483647.0)));
    std::memcpy(p, &s, 4);
}

}  // namespace

bool readPlanar(const ca::AudioBufferList* list, const ca::AudioStreamDescription& f, std::uint32_t frameOffset,
                std::uint32_t frames, float* const* dst) {
    if (!list || list->numberBuffers < f.buffersPerFrame()) return false;
    const std::uint32_t sb = bytesPerSample(f);
    const std::uint32_t channels = f.channelsPerFrame;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const auto& b = f.isNonInterleaved() ? list->buffers[c] : list->buffers[0];
        const std::uint32_t stride = f.isNonInterleaved() ? sb : sb * channels;
        const std::uint32_t first = f.isNonInterleaved() ? 0 : c * sb;
        const auto* base = static_cast<const std::uint8_t*>(b.data);
        const std::uint32_t available = stride ? b.dataByteSize / stride : 0;
        if (isFloat32Samples(f)) {
            // Every I/O cycle passes its audio through here several times: floats move as
            // they are, the frames past the buffer's end read as silence.
            const std::uint32_t present = (base && frameOffset < available) ? std::min(frames, available - frameOffset) : 0;
            const std::uint8_t* from = present ? base + std::size_t{frameOffset} * stride + first : nullptr;
            if (present && stride == 4) {
                std::memmove(dst[c], from, std::size_t{present} * 4);
            } else {
                for (std::uint32_t n = 0; n < present; ++n) std::memcpy(dst[c] + n, from + std::size_t{n} * stride, 4);
            }
            std::fill(dst[c] + present, dst[c] + frames, 0.0f);
            continue;
        }
        for (std::uint32_t n = 0; n < frames; ++n) {
            const std::uint32_t frame = frameOffset + n;
            dst[c][n] = (base && frame < available) ? loadSample(base + std::size_t{frame} * stride + first, f) : 0.0f;
        }
    }
    return true;
}

bool writePlanar(const float* const* src, std::uint32_t frames, ca::AudioBufferList* list,
                 const ca::AudioStreamDescription& f, std::uint32_t frameOffset) {
    if (!list || list->numberBuffers < f.buffersPerFrame()) return false;
    const std::uint32_t sb = bytesPerSample(f);
    const std::uint32_t channels = f.channelsPerFrame;
    for (std::uint32_t c = 0; c < channels; ++c) {
        auto& b = f.isNonInterleaved() ? list->buffers[c] : list->buffers[0];
        const std::uint32_t stride = f.isNonInterleaved() ? sb : sb * channels;
        const std::uint32_t first = f.isNonInterleaved() ? 0 : c * sb;
        auto* base = static_cast<std::uint8_t*>(b.data);
        if (!base) continue;
        const std::uint32_t capacity = stride ? b.dataByteSize / stride : 0;
        if (isFloat32Samples(f)) {
            const std::uint32_t room = frameOffset < capacity ? std::min(frames, capacity - frameOffset) : 0;
            if (room == 0) continue;
            std::uint8_t* to = base + std::size_t{frameOffset} * stride + first;
            if (stride == 4) {
                std::memmove(to, src[c], std::size_t{room} * 4);
            } else {
                for (std::uint32_t n = 0; n < room; ++n) std::memcpy(to + std::size_t{n} * stride, src[c] + n, 4);
            }
            continue;
        }
        for (std::uint32_t n = 0; n < frames && frameOffset + n < capacity; ++n) {
            storeSample(base + std::size_t{frameOffset + n} * stride + first, src[c][n], f);
        }
    }
    return true;
}

void setListFrames(ca::AudioBufferList* list, const ca::AudioStreamDescription& f, std::uint32_t frames) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) list->buffers[i].dataByteSize = frames * f.bytesPerFrame;
}

}  // namespace qtr::platform::au
