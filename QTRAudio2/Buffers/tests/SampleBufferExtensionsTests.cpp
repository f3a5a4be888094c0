#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "QTRAudio2/Buffers/SampleBufferExtensions.h"

namespace qtr {
namespace {

using platform::AudioSampleBuffer;
using platform::MediaTime;

ca::AudioTimeStamp stampAt(std::uint64_t host) {
    ca::AudioTimeStamp t;
    t.hostTime = host;
    t.sampleTime = 999;
    return t;
}

template <class Error>
int caseOf(const std::function<void()>& call, std::int32_t* status = nullptr) {
    try {
        call();
    } catch (const Error& e) {
        if (status) *status = e.status();
        return e.errorCase();
    }
    return -1;
}

TEST(SampleBufferExtensions, CreationCopiesPlanarAudioWithOneTimingEntry) {
    struct Case {
        const char* name;
        double rate;
        std::uint32_t channels;
        bool interleaved;
        std::uint32_t bytes;  // of the first buffer
        std::int64_t frames;
        MediaTime duration;
    } cases[] = {
        {"48 kHz deinterleaved", 48000, 2, false, 2048, 512, {1, 48000}},
        {"44.1 kHz mono", 44100, 1, false, 400, 100, {1, 44100}},
        {"fractional rate truncated", 44100.9, 1, false, 40, 10, {1, 44100}},
        {"48 kHz interleaved stereo", 48000, 2, true, 2048, 256, {1, 48000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = *AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatFloat32, c.rate,
                                                             c.channels, c.interleaved);
        const auto asbd = ca::AudioStreamDescription::float32(c.rate, c.channels, c.interleaved);
        const std::uint32_t framesIn = c.interleaved ? c.bytes / 4 / c.channels : c.bytes / 4;
        ca::AudioBufferListStorage list(asbd, framesIn);
        // Frame f of channel ch carries f * 10 + ch, whatever the layout.
        for (std::uint32_t b = 0; b < list.list()->numberBuffers; ++b) {
            auto* s = static_cast<float*>(list.list()->buffers[b].data);
            for (std::uint32_t f = 0; f < framesIn; ++f)
                for (std::uint32_t k = 0; k < list.list()->buffers[b].numberChannels; ++k)
                    s[f * list.list()->buffers[b].numberChannels + k] = static_cast<float>(f * 10 + b + k);
        }
        auto sample = SampleBufferExtensions::createAndCopyFromAudioBufferList(format, stampAt(7'000'000'123), list.list());
        list.clear();  // the sample owns its copy
        EXPECT_EQ(sample.frameCount(), c.frames);
        EXPECT_EQ(sample.channels(), static_cast<int>(c.channels));
        ASSERT_EQ(sample.timings().size(), 1u);
        EXPECT_EQ(sample.timings()[0].duration, c.duration);
        EXPECT_EQ(sample.timings()[0].presentationTime, MediaTime::fromHostNanoseconds(7'000'000'123));
        EXPECT_FALSE(sample.timings()[0].decodeTime.isValid());
        for (int ch = 0; ch < sample.channels(); ++ch) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sample.channelData(ch)) % 16, 0u);
            EXPECT_FLOAT_EQ(sample.channelData(ch)[c.frames - 1], static_cast<float>((c.frames - 1) * 10 + ch));
        }
    }
}

TEST(SampleBufferExtensions, AnEmptyListGivesNoSamples) {
    ca::AudioBufferListStorage none(0);
    auto sample = SampleBufferExtensions::createAndCopyFromAudioBufferList(*AVAudioFormat::standardFormat(48000, 2),
                                                                           stampAt(5), none.list());
    EXPECT_EQ(sample.frameCount(), 0);
    EXPECT_EQ(sample.presentationTime(), MediaTime::fromHostNanoseconds(5));
}

TEST(SampleBufferExtensions, CreationRefusesWhatItCannotHold) {
    using E = CMSampleBufferCreateErrors;
    const auto int16 = *AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatInt16, 48000, 2, false);
    const auto tooFast = AVAudioFormat::standardFormat(3.0e9, 2);
    ASSERT_TRUE(tooFast);  // a format can have it, a time scale cannot
    ca::AudioBufferListStorage stereo(ca::AudioStreamDescription::float32(48000, 2), 64);
    ca::AudioBufferListStorage mono(ca::AudioStreamDescription::float32(48000, 1), 64);
    const auto stereoFormat = *AVAudioFormat::standardFormat(48000, 2);
    std::int32_t status = 0;
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::createAndCopyFromAudioBufferList(int16, stampAt(1), stereo.list()); }, &status),
              E::couldNotCreateBuffer);
    EXPECT_EQ(status, SampleBufferExtensions::kInvalidFormatStatus);
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::createAndCopyFromAudioBufferList(*tooFast, stampAt(1), stereo.list()); }),
              E::couldNotCreateBuffer);
    // One buffer for a two-channel deinterleaved format, then a second buffer without data.
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::createAndCopyFromAudioBufferList(stereoFormat, stampAt(1), mono.list()); }, &status),
              E::couldNotCopyABLToBuffer);
    EXPECT_EQ(status, SampleBufferExtensions::kInvalidListStatus);
    stereo.list()->buffers[1].data = nullptr;
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::createAndCopyFromAudioBufferList(stereoFormat, stampAt(1), stereo.list()); }),
              E::couldNotCopyABLToBuffer);
}

TEST(SampleBufferExtensions, RetimingReplacesOnlyThePresentationTime) {
    using E = CMSampleBufferRetimingErrors;
    const float frames[] = {1, 2, 3, 4};
    auto sample = AudioSampleBuffer::fromInterleaved(frames, 2, 2, 48000, MediaTime{9000, 1000});
    auto timings = sample.timings();
    timings[0].decodeTime = MediaTime{8, 1};
    sample.setTimings(timings);

    const auto made = SampleBufferExtensions::makeWithPresentationTime(sample, MediaTime{3, 1});
    EXPECT_EQ(made.presentationTime(), (MediaTime{3, 1}));
    EXPECT_EQ(made.timings()[0].decodeTime, (MediaTime{8, 1}));
    EXPECT_EQ(made.timings()[0].duration, (MediaTime{1, 48000}));
    EXPECT_EQ(sample.presentationTime(), (MediaTime{9000, 1000}));  // the source is untouched

    const auto earlier = SampleBufferExtensions::subtractFromPresentationTime(sample, MediaTime{500, 1000});
    EXPECT_EQ(earlier.presentationTime(), (MediaTime{8500, 1000}));
    EXPECT_EQ(earlier.timings()[0].decodeTime, (MediaTime{8, 1}));
    EXPECT_FLOAT_EQ(earlier.channelData(1)[1], 4.0f);

    const auto same = SampleBufferExtensions::subtractFromPresentationTime(sample, MediaTime::zero());
    EXPECT_TRUE(same.sharesSamplesWith(sample));
    EXPECT_EQ(same.timings(), sample.timings());

    auto twice = sample;
    twice.setTimings({timings[0], timings[0]});
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::makeWithPresentationTime(twice, MediaTime{1, 1}); }),
              E::bufferHasMoreThanOneTiming);
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::subtractFromPresentationTime(twice, MediaTime{1, 1}); }),
              E::bufferHasMoreThanOneTiming);
    auto untimed = sample;
    untimed.setTimings({});
    std::int32_t status = 0;
    EXPECT_EQ(caseOf<E>([&] { SampleBufferExtensions::makeWithPresentationTime(untimed, MediaTime{1, 1}); }, &status),
              E::couldNotCreateBuffer);
    EXPECT_EQ(status, SampleBufferExtensions::kNoTimingStatus);
}

}  // namespace
}  // namespace qtr
