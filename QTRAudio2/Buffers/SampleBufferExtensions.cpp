#include "QTRAudio2/Buffers/SampleBufferExtensions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace qtr {

namespace {
const char* createCaseName(CMSampleBufferCreateErrors::Case c) {
    switch (c) {
    case CMSampleBufferCreateErrors::couldNotCreateBuffer: return "couldNotCreateBuffer";
    case CMSampleBufferCreateErrors::couldNotCopyABLToBuffer: return "couldNotCopyABLToBuffer";
    case CMSampleBufferCreateErrors::statusNoErrButBufferIsNil: return "statusNoErrButBufferIsNil";
    }
    return "unknown";
}
const char* retimingCaseName(CMSampleBufferRetimingErrors::Case c) {
    switch (c) {
    case CMSampleBufferRetimingErrors::couldNotCreateBuffer: return "couldNotCreateBuffer";
    case CMSampleBufferRetimingErrors::bufferHasMoreThanOneTiming: return "bufferHasMoreThanOneTiming";
    }
    return "unknown";
}
}  // namespace

CMSampleBufferCreateErrors::CMSampleBufferCreateErrors(Case c, std::int32_t status)
    : case_(c), status_(status),
      text_(c == statusNoErrButBufferIsNil ? createCaseName(c) : fmt::format("{}({})", createCaseName(c), status)) {}

CMSampleBufferRetimingErrors::CMSampleBufferRetimingErrors(Case c, std::int32_t status)
    : case_(c), status_(status),
      text_(c == couldNotCreateBuffer ? fmt::format("{}({})", retimingCaseName(c), status) : retimingCaseName(c)) {}

platform::AudioSampleBuffer SampleBufferExtensions::createAndCopyFromAudioBufferList(const AVAudioFormat& format,
                                                                                      const ca::AudioTimeStamp& timeStamp,
                                                                                      const ca::AudioBufferList* audio) {
    const auto& asbd = format.streamDescription();
    const double rate = format.sampleRate();
    const std::uint32_t channels = format.channelCount();
    // The duration's timescale is the rate truncated toward zero; it must be a positive
    // 32-bit number, and the samples must be floats our planes can hold.
    if (!std::isfinite(rate) || rate < 1.0 || rate >= 2147483648.0 || !asbd.isFloat32() || channels == 0 ||
        channels > 256)
        throw CMSampleBufferCreateErrors(CMSampleBufferCreateErrors::couldNotCreateBuffer, kInvalidFormatStatus);
    const auto timescale = static_cast<std::int32_t>(rate);
    const bool interleaved = format.isInterleaved();

    std::int64_t frames = 0;
    if (audio && audio->numberBuffers > 0) {
        const std::uint32_t bytesPerFrame = interleaved ? 4 * channels : 4;
        frames = audio->buffers[0].dataByteSize / bytesPerFrame;
    }
    const auto pts = AudioTimeStampTimes::toPresentationTime(timeStamp);
    platform::AudioSampleBuffer sample(static_cast<int>(channels), timescale, frames, pts);
    if (frames == 0) return sample;

    // Attach the data: the list must have the format's buffers, each holding the frames.
    const std::uint32_t buffers = interleaved ? 1 : channels;
    const std::uint64_t bytesNeeded = static_cast<std::uint64_t>(frames) * 4 * (interleaved ? channels : 1);
    bool usable = audio->numberBuffers == buffers;
    for (std::uint32_t b = 0; usable && b < buffers; ++b)
        usable = audio->buffers[b].data && audio->buffers[b].dataByteSize >= bytesNeeded;
    if (!usable) throw CMSampleBufferCreateErrors(CMSampleBufferCreateErrors::couldNotCopyABLToBuffer, kInvalidListStatus);

    if (interleaved) {
        const auto* in = static_cast<const float*>(audio->buffers[0].data);
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* plane = sample.mutableChannelData(static_cast<int>(c));
            for (std::int64_t i = 0; i < frames; ++i) plane[i] = in[i * channels + c];
        }
    } else {
        for (std::uint32_t c = 0; c < channels; ++c)
            std::memcpy(sample.mutableChannelData(static_cast<int>(c)), audio->buffers[c].data,
                        static_cast<std::size_t>(frames) * sizeof(float));
    }
    return sample;
}

platform::AudioSampleBuffer SampleBufferExtensions::createAndCopyFromAudioBufferList(const AVAudioFormat& format,
                                                                                      const ca::AudioTimeStamp& timeStamp,
                                                                                      const AVAudioPCMBuffer& audio) {
    return createAndCopyFromAudioBufferList(format, timeStamp, audio.audioBufferList());
}

namespace {
platform::AudioSampleBuffer retimed(const platform::AudioSampleBuffer& buffer, bool subtract, platform::MediaTime t) {
    const auto& timings = buffer.timings();
    if (timings.size() >= 2) throw CMSampleBufferRetimingErrors(CMSampleBufferRetimingErrors::bufferHasMoreThanOneTiming);
    if (timings.empty())
        throw CMSampleBufferRetimingErrors(CMSampleBufferRetimingErrors::couldNotCreateBuffer,
                                           SampleBufferExtensions::kNoTimingStatus);
    platform::SampleTimingInfo entry = timings.front();
    entry.presentationTime = subtract ? entry.presentationTime - t : t;
    platform::AudioSampleBuffer copy = buffer;
    copy.setTimings({entry});
    return copy;
}
}  // namespace

platform::AudioSampleBuffer SampleBufferExtensions::makeWithPresentationTime(const platform::AudioSampleBuffer& buffer,
                                                                             platform::MediaTime someTime) {
    return retimed(buffer, false, someTime);
}

platform::AudioSampleBuffer SampleBufferExtensions::subtractFromPresentationTime(const platform::AudioSampleBuffer& buffer,
                                                                                 platform::MediaTime someTime) {
    if (someTime.isValid() && someTime.value == 0) return buffer;
    return retimed(buffer, true, someTime);
}

}  // namespace qtr
