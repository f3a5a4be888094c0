#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/coreaudio/AudioComponentRegistry.h"
#include "platform/coreaudio/ConverterUnit.h"
#include "platform/coreaudio/MatrixMixerUnit.h"
#include "platform/coreaudio/SampleConversion.h"
#include "platform/coreaudio/SplitterUnit.h"
#include "platform/coreaudio/tests/StreamFormats.h"

using namespace qtr::platform::au;
using qtr::ca::AudioBufferListStorage;

namespace {

// A render-callback source: a sine (or a constant when frequency is 0) in whatever PCM
// format the element has, counting how often it is pulled.
struct Source {
    AudioStreamDescription format;
    double frequency = 0;
    float level = 1.0f;
    double phase = 0;
    int pulls = 0;

    static OSStatus render(void* refCon, RenderActionFlags*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                           AudioBufferList* io) {
        auto* self = static_cast<Source*>(refCon);
        ++self->pulls;
        std::vector<std::vector<float>> planes(self->format.channelsPerFrame, std::vector<float>(frames));
        std::vector<float*> ptrs;
        for (auto& p : planes) ptrs.push_back(p.data());
        for (std::uint32_t n = 0; n < frames; ++n) {
            const float v = self->frequency > 0 ? self->level * static_cast<float>(std::sin(self->phase)) : self->level;
            self->phase += 2 * M_PI * self->frequency / self->format.sampleRate;
            for (auto& p : planes) p[n] = v;
        }
        setListFrames(io, self->format, frames);
        writePlanar(ptrs.data(), frames, io, self->format, 0);
        return 0;
    }
};

using qtr::platform::au::testing::int16Interleaved;

// Renders `total` frames of bus 0 in slices; returns channel `channel` as floats.
std::vector<float> renderAll(AudioUnitBase& unit, std::uint32_t total, std::uint32_t slice, std::uint32_t channel = 0) {
    AudioStreamDescription out;
    unit.streamFormat(kScopeOutput, 0, out);
    AudioBufferListStorage buffer(out, slice);
    std::vector<float> result;
    std::vector<float> plane(slice);
    std::vector<std::vector<float>> planes(out.channelsPerFrame, std::vector<float>(slice));
    std::vector<float*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    AudioTimeStamp ts;
    ts.flags = qtr::ca::kTimeStampSampleTimeValid;
    for (std::uint32_t done = 0; done < total; done += slice) {
        buffer.setFrameLength(slice);
        RenderActionFlags flags = 0;
        EXPECT_EQ(unit.render(&flags, &ts, 0, slice, buffer.list()), 0);
        readPlanar(buffer.list(), out, 0, slice, ptrs.data());
        result.insert(result.end(), planes[channel].begin(), planes[channel].end());
        ts.sampleTime += slice;
    }
    return result;
}

// Frequency from rising zero crossings, skipping the first part (resampler warm-up).
double frequencyOf(const std::vector<float>& samples, double rate) {
    const std::size_t skip = samples.size() / 4;
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = skip + 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / static_cast<double>(last - first) : 0;
}

// A mixer of two mono inputs, fed by `a` and `b`, into one stereo output, initialised.
void setUpTwoMonoIntoStereo(MatrixMixerUnit& mixer, Source& a, Source& b) {
    ASSERT_EQ(mixer.setElementCount(kScopeInput, 2), 0);
    ASSERT_EQ(mixer.setStreamFormat(kScopeInput, 0, a.format), 0);
    ASSERT_EQ(mixer.setStreamFormat(kScopeInput, 1, b.format), 0);
    ASSERT_EQ(mixer.setStreamFormat(kScopeOutput, 0, AudioStreamDescription::float32(48000, 2)), 0);
    mixer.setRenderCallback(0, &Source::render, &a);
    mixer.setRenderCallback(1, &Source::render, &b);
    ASSERT_EQ(mixer.initialize(), 0);
}

}  // namespace

TEST(MatrixMixerUnit, MixesThroughCrosspointsAndVolumes) {
    MatrixMixerUnit mixer;
    const auto mono = AudioStreamDescription::float32(48000, 1);
    Source a{mono, 0, 0.5f}, b{mono, 0, 0.25f};
    setUpTwoMonoIntoStereo(mixer, a, b);
    if (HasFatalFailure()) return;

    std::uint32_t ins = 0, outs = 0;
    mixer.matrixDimensions(ins, outs);
    EXPECT_EQ(ins, 2u);
    EXPECT_EQ(outs, 2u);

    // a -> left at 1.0, b -> left at 0.5 and right at 1.0; input b at 0.8; right out at 0.5.
    mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, crosspointElement(0, 0), 1.0f);
    mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, crosspointElement(1, 0), 0.5f);
    mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, crosspointElement(1, 1), 1.0f);
    mixer.setParameter(kMatrixMixerParamVolume, kScopeInput, 1, 0.8f);
    mixer.setParameter(kMatrixMixerParamVolume, kScopeOutput, 1, 0.5f);
    mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, kMatrixMasterElement, 0.5f);

    const auto left = renderAll(mixer, 256, 256, 0);
    const auto right = renderAll(mixer, 256, 256, 1);
    EXPECT_NEAR(left[10], 0.5f * (0.5f + 0.8f * 0.5f * 0.25f), 1e-6);
    EXPECT_NEAR(right[10], 0.5f * 0.5f * (0.8f * 0.25f), 1e-6);

    std::vector<float> levels;
    ASSERT_EQ(mixer.matrixLevels(levels), 0);
    ASSERT_EQ(levels.size(), 9u);
    EXPECT_FLOAT_EQ(levels[1 * 3 + 2], 0.8f);  // input 1 volume ends its row
    EXPECT_FLOAT_EQ(levels[8], 0.5f);          // master last

    // A disabled input bus is neither pulled nor heard.
    const int pullsBefore = b.pulls;
    mixer.setParameter(kMatrixMixerParamEnable, kScopeInput, 1, 0.0f);
    const auto leftOnlyA = renderAll(mixer, 256, 256, 0);
    EXPECT_EQ(b.pulls, pullsBefore);
    EXPECT_NEAR(leftOnlyA[3], 0.25f, 1e-6);
}

TEST(MatrixMixerUnit, RefusesBadAddressesAndValues) {
    MatrixMixerUnit mixer;
    AudioUnitParameterValue v = 0;
    EXPECT_EQ(mixer.getParameter(kMatrixMixerParamVolume, kScopeInput, 0, v), kErrUninitialized);
    mixer.setStreamFormat(kScopeInput, 0, AudioStreamDescription::float32(48000, 2));
    mixer.setStreamFormat(kScopeOutput, 0, AudioStreamDescription::float32(48000, 2));
    ASSERT_EQ(mixer.initialize(), 0);
    EXPECT_EQ(mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, crosspointElement(2, 0), 1.0f), kErrInvalidElement);
    EXPECT_EQ(mixer.setParameter(kMatrixMixerParamVolume, kScopeInput, 5, 1.0f), kErrInvalidElement);
    EXPECT_EQ(mixer.setParameter(kMatrixMixerParamVolume, kScopeInput, 0, NAN), kErrInvalidPropertyValue);
    EXPECT_EQ(mixer.setParameter(99, kScopeInput, 0, 1.0f), kErrInvalidParameter);
    EXPECT_EQ(mixer.setStreamFormat(kScopeInput, 0, AudioStreamDescription::float32(48000, 2, true)), kErrFormatNotSupported);
}

TEST(AudioUnitBase, RenderRefusesWhatItCannotDo) {
    MatrixMixerUnit mixer;
    AudioBufferListStorage out(AudioStreamDescription::float32(44100, 2), 4096);
    AudioTimeStamp ts;
    RenderActionFlags flags = 0;
    EXPECT_EQ(mixer.render(&flags, &ts, 0, 256, out.list()), kErrUninitialized);
    ASSERT_EQ(mixer.initialize(), 0);
    EXPECT_EQ(mixer.render(&flags, &ts, 0, 4096, out.list()), kErrTooManyFramesToProcess);
    EXPECT_EQ(mixer.render(&flags, &ts, 3, 256, out.list()), kErrInvalidElement);
    EXPECT_EQ(mixer.setMaximumFramesPerSlice(4096), kErrCannotDoInCurrentContext);

    // A converter without a source fails with "no connection".
    ConverterUnit converter;
    ASSERT_EQ(converter.initialize(), 0);
    EXPECT_EQ(converter.render(&flags, &ts, 0, 256, out.list()), kErrNoConnection);
}

TEST(AudioUnitBase, RenderNotifiesBeforeAndAfterEachPass) {
    SplitterUnit splitter;
    Source src{AudioStreamDescription::float32(44100, 2), 0, 0.1f};
    splitter.setRenderCallback(0, &Source::render, &src);
    ASSERT_EQ(splitter.initialize(), 0);
    struct Seen { std::vector<RenderActionFlags> flags; } seen;
    auto notify = [](void* ref, RenderActionFlags* f, const AudioTimeStamp*, std::uint32_t, std::uint32_t, AudioBufferList*) -> OSStatus {
        static_cast<Seen*>(ref)->flags.push_back(*f);
        return 0;
    };
    ASSERT_EQ(splitter.addRenderNotify(notify, &seen), 0);
    renderAll(splitter, 128, 128);
    ASSERT_EQ(seen.flags.size(), 2u);
    EXPECT_TRUE(seen.flags[0] & qtr::ca::kRenderActionPreRender);
    EXPECT_TRUE(seen.flags[1] & qtr::ca::kRenderActionPostRender);
    EXPECT_EQ(splitter.removeRenderNotify(notify, &seen), 0);
    renderAll(splitter, 128, 128);
    EXPECT_EQ(seen.flags.size(), 2u);
}

TEST(SplitterUnit, BothOutputsCarryTheSameSamplesFromOnePull) {
    SplitterUnit splitter;
    EXPECT_EQ(splitter.elementCount(kScopeOutput), 2u);
    Source src{AudioStreamDescription::float32(44100, 2), 440, 0.5f};
    splitter.setRenderCallback(0, &Source::render, &src);
    ASSERT_EQ(splitter.initialize(), 0);
    AudioBufferListStorage out0(AudioStreamDescription::float32(44100, 2), 256), out1(AudioStreamDescription::float32(44100, 2), 256);
    AudioTimeStamp ts;
    RenderActionFlags flags = 0;
    ASSERT_EQ(splitter.render(&flags, &ts, 0, 256, out0.list()), 0);
    ASSERT_EQ(splitter.render(&flags, &ts, 1, 256, out1.list()), 0);
    EXPECT_EQ(src.pulls, 1);
    EXPECT_EQ(0, std::memcmp(out0.list()->buffers[1].data, out1.list()->buffers[1].data, 256 * 4));
}

TEST(ConverterUnit, ResamplesAndSpreadsMonoToStereo) {
    ConverterUnit converter;
    const auto in = int16Interleaved(44100, 1);
    const auto out = AudioStreamDescription::float32(48000, 2);
    ASSERT_EQ(converter.setStreamFormat(kScopeInput, 0, in), 0);
    ASSERT_EQ(converter.setStreamFormat(kScopeOutput, 0, out), 0);
    Source src{in, 1000, 0.5f};
    converter.setRenderCallback(0, &Source::render, &src);
    ASSERT_EQ(converter.initialize(), 0);
    const auto left = renderAll(converter, 48000, 512, 0);
    const auto right = renderAll(converter, 4800, 480, 1);
    EXPECT_NEAR(frequencyOf(left, 48000), 1000.0, 1.0);
    float peak = 0;
    for (std::size_t i = left.size() / 2; i < left.size(); ++i) peak = std::max(peak, std::fabs(left[i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    EXPECT_NEAR(frequencyOf(right, 48000), 1000.0, 5.0);
}

TEST(VarispeedUnit, ScalesFrequencyByTheRateAndRefusesBadRates) {
    VarispeedUnit varispeed;
    const auto format = AudioStreamDescription::float32(48000, 1);
    varispeed.setStreamFormat(kScopeInput, 0, format);
    varispeed.setStreamFormat(kScopeOutput, 0, format);
    Source src{format, 1000, 0.5f};
    varispeed.setRenderCallback(0, &Source::render, &src);
    ASSERT_EQ(varispeed.initialize(), 0);
    EXPECT_EQ(varispeed.setParameter(kVarispeedParamPlaybackRate, kScopeGlobal, 0, NAN), kErrInvalidPropertyValue);
    EXPECT_EQ(varispeed.setParameter(kVarispeedParamPlaybackRate, kScopeGlobal, 0, 9.0f), kErrInvalidPropertyValue);
    ASSERT_EQ(varispeed.setParameter(kVarispeedParamPlaybackRate, kScopeGlobal, 0, 1.25f), 0);
    const auto samples = renderAll(varispeed, 48000, 512);
    EXPECT_NEAR(frequencyOf(samples, 48000), 1250.0, 1250 * 0.005);
}

TEST(AudioComponentRegistry, FindsUnitsByDescription) {
    EXPECT_EQ(findComponents({kTypeMixer, 0, 0}).size(), 2u);
    auto unit = instantiate({kTypeFormatConverter, kSubTypeVarispeed, kManufacturer});
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->componentDescription().subType, kSubTypeVarispeed);
    EXPECT_EQ(instantiate({fourCC("nope"), 0, 0}), nullptr);
}

// Gains change on one thread while another renders (checked under ThreadSanitizer).
TEST(MatrixMixerUnit, GainsChangeWhileRendering) {
    MatrixMixerUnit mixer;
    const auto mono = AudioStreamDescription::float32(48000, 1);
    mixer.setStreamFormat(kScopeInput, 0, mono);
    mixer.setStreamFormat(kScopeOutput, 0, mono);
    Source src{mono, 0, 1.0f};
    mixer.setRenderCallback(0, &Source::render, &src);
    ASSERT_EQ(mixer.initialize(), 0);
    mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, crosspointElement(0, 0), 1.0f);
    std::atomic<bool> stop{false};
    std::atomic<bool> outOfRange{false};
    std::thread renderer([&] {
        AudioBufferListStorage out(mono, 256);
        AudioTimeStamp ts;
        while (!stop.load()) {
            out.setFrameLength(256);
            RenderActionFlags flags = 0;
            mixer.render(&flags, &ts, 0, 256, out.list());
            const float v = static_cast<float*>(out.list()->buffers[0].data)[100];
            if (v < 0.0f || v > 1.0f) outOfRange = true;
            ts.sampleTime += 256;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        mixer.setParameter(kMatrixMixerParamVolume, kScopeGlobal, kMatrixMasterElement, static_cast<float>(i % 10) / 10.0f);
    }
    stop = true;
    renderer.join();
    EXPECT_FALSE(outOfRange.load());
}

namespace {

double sinePhase = 0, sineStep = 0;
OSStatus sineSource(void*, RenderActionFlags*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                    AudioBufferList* io) {
    auto* d = static_cast<float*>(io->buffers[0].data);
    for (std::uint32_t i = 0; i < frames; ++i, sinePhase += sineStep) d[i] = 0.5f * static_cast<float>(std::sin(sinePhase));
    return 0;
}

}  // namespace

// The resampler gives its output in blocks; a converter must keep pulling until a block
// comes instead of handing out a short, zero-padded pass.
TEST(ConverterUnit, OutputIsOneUnbrokenSineAtEveryRate) {
    for (double rate : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0}) {
        for (bool variableRequests : {false, true}) {
            sinePhase = 0;
            sineStep = 2 * M_PI * 1000 / rate;
            ConverterUnit converter;
            ASSERT_EQ(converter.setStreamFormat(kScopeInput, 0, AudioStreamDescription::float32(rate, 1)), 0);
            ASSERT_EQ(converter.setStreamFormat(kScopeOutput, 0, AudioStreamDescription::float32(48000, 1)), 0);
            ASSERT_EQ(converter.setRenderCallback(0, &sineSource, nullptr), 0);
            ASSERT_EQ(converter.initialize(), 0);
            AudioBufferListStorage out(AudioStreamDescription::float32(48000, 1), 1024);
            std::vector<float> all;
            AudioTimeStamp ts;
            ts.flags = qtr::ca::kTimeStampSampleTimeValid;
            for (int k = 0; k < 400; ++k) {
                const std::uint32_t n = variableRequests ? 500 + (k * 7919) % 40 : 512;
                out.setFrameLength(n);
                RenderActionFlags flags = 0;
                ASSERT_EQ(converter.render(&flags, &ts, 0, n, out.list()), 0) << rate;
                ts.sampleTime += n;
                const auto* d = static_cast<const float*>(out.list()->buffers[0].data);
                all.insert(all.end(), d, d + n);
            }
            const double c = 2 * std::cos(2 * M_PI * 1000 / 48000);
            int breaks = 0;
            for (std::size_t i = 4096; i + 1 < all.size(); ++i) {
                if (std::fabs(all[i + 1] - c * all[i] + all[i - 1]) > 2e-3) ++breaks;
            }
            EXPECT_EQ(breaks, 0) << rate << " Hz, variable requests " << variableRequests;
        }
    }
}

// Float lists are moved sample for sample: every channel in its place, frames from the
// offset on, frames past a buffer's end (or of a buffer without memory) read as silence,
// and writes stop at a buffer's end without touching what lies beyond.
TEST(SampleConversion, FloatListsReadAndWriteEveryChannelInPlace) {
    struct Case {
        const char* name;
        bool interleaved;
        std::uint32_t channels;
        std::uint32_t listFrames;   // frames each buffer holds (its byte size)
        std::uint32_t offset;
        std::uint32_t frames;
        bool dropSecondBuffer;      // the second buffer has no memory (non-interleaved only)
    };
    const Case cases[] = {
        {"planar stereo, whole", false, 2, 8, 0, 8, false},
        {"planar stereo, offset past half", false, 2, 8, 5, 6, false},
        {"planar stereo, offset past the end", false, 2, 8, 9, 4, false},
        {"planar, a buffer without memory", false, 2, 8, 1, 5, true},
        {"interleaved stereo, whole", true, 2, 8, 0, 8, false},
        {"interleaved three channels, offset", true, 3, 7, 3, 6, false},
        {"interleaved mono", true, 1, 6, 2, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = AudioStreamDescription::float32(48000, c.channels, c.interleaved);
        const std::uint32_t buffers = c.interleaved ? 1 : c.channels;
        const std::uint32_t perBuffer = c.interleaved ? c.listFrames * c.channels : c.listFrames;
        // A recognisable value for frame f of channel ch.
        auto value = [](std::uint32_t f, std::uint32_t ch) { return 1000.0f * static_cast<float>(ch + 1) + static_cast<float>(f); };
        std::vector<std::vector<float>> memory(buffers, std::vector<float>(perBuffer + 4, -7.0f));  // 4 guard samples
        AudioBufferListStorage storage(buffers);
        AudioBufferList* list = storage.list();
        for (std::uint32_t b = 0; b < buffers; ++b) {
            list->buffers[b].numberChannels = c.interleaved ? c.channels : 1;
            list->buffers[b].dataByteSize = perBuffer * 4;
            list->buffers[b].data = memory[b].data();
        }
        for (std::uint32_t f = 0; f < c.listFrames; ++f)
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                if (c.interleaved) memory[0][f * c.channels + ch] = value(f, ch);
                else memory[ch][f] = value(f, ch);
            }
        if (c.dropSecondBuffer) list->buffers[1].data = nullptr;

        std::vector<std::vector<float>> planes(c.channels, std::vector<float>(c.frames, -1.0f));
        std::vector<float*> ptrs;
        for (auto& p : planes) ptrs.push_back(p.data());
        ASSERT_TRUE(readPlanar(list, format, c.offset, c.frames, ptrs.data()));
        for (std::uint32_t ch = 0; ch < c.channels; ++ch)
            for (std::uint32_t n = 0; n < c.frames; ++n) {
                const std::uint32_t f = c.offset + n;
                const bool present = f < c.listFrames && !(c.dropSecondBuffer && ch == 1);
                EXPECT_EQ(planes[ch][n], present ? value(f, ch) : 0.0f) << "channel " << ch << " frame " << f;
            }

        // Written back shifted by one frame: the frames that fit land in their places,
        // the rest of the buffer and the guard samples stay as they were.
        std::vector<std::vector<float>> before = memory;
        std::vector<std::vector<float>> source(c.channels, std::vector<float>(c.frames));
        std::vector<const float*> sources;
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            for (std::uint32_t n = 0; n < c.frames; ++n) source[ch][n] = -value(n, ch);
            sources.push_back(source[ch].data());
        }
        const std::uint32_t writeOffset = c.offset + 1;
        ASSERT_TRUE(writePlanar(sources.data(), c.frames, list, format, writeOffset));
        for (std::uint32_t b = 0; b < buffers; ++b)
            for (std::uint32_t i = 0; i < perBuffer + 4; ++i) {
                const std::uint32_t f = c.interleaved ? i / c.channels : i;
                const std::uint32_t ch = c.interleaved ? i % c.channels : b;
                const bool written = i < perBuffer && f >= writeOffset && f < writeOffset + c.frames &&
                                     !(c.dropSecondBuffer && b == 1);
                EXPECT_EQ(memory[b][i], written ? -value(f - writeOffset, ch) : before[b][i]) << "buffer " << b << " sample " << i;
            }
    }
}

// Every sample of every slice is mixed, whatever the slice's length: slices of 7 frames
// (not a multiple of the mixer's block) of two different sines, through crosspoints,
// input and output volumes and the master.
TEST(MatrixMixerUnit, MixesEverySampleOfOddSlices) {
    MatrixMixerUnit mixer;
    const auto mono = AudioStreamDescription::float32(48000, 1);
    Source a{mono, 1000, 0.5f}, b{mono, 3100, 0.25f};
    setUpTwoMonoIntoStereo(mixer, a, b);
    if (HasFatalFailure()) return;
    const struct {
        AudioUnitScope scope;
        AudioUnitElement element;
        float value;
    } gains[] = {
        {kScopeGlobal, crosspointElement(0, 0), 1.0f}, {kScopeGlobal, crosspointElement(1, 0), 0.5f},
        {kScopeGlobal, crosspointElement(0, 1), 0.3f}, {kScopeGlobal, crosspointElement(1, 1), 1.0f},
        {kScopeInput, 1, 0.8f},                        {kScopeOutput, 1, 0.5f},
        {kScopeGlobal, kMatrixMasterElement, 0.75f},
    };
    for (const auto& g : gains) ASSERT_EQ(mixer.setParameter(kMatrixMixerParamVolume, g.scope, g.element, g.value), 0);

    constexpr std::uint32_t kFrames = 35, kSlice = 7;
    const auto left = renderAll(mixer, kFrames, kSlice, 0);
    a.phase = b.phase = 0;  // the right channel from the same samples
    const auto right = renderAll(mixer, kFrames, kSlice, 1);
    ASSERT_EQ(left.size(), kFrames);
    ASSERT_EQ(right.size(), kFrames);
    double phaseA = 0, phaseB = 0;
    for (std::uint32_t n = 0; n < kFrames; ++n) {
        const float sa = 0.5f * static_cast<float>(std::sin(phaseA));
        const float sb = 0.25f * static_cast<float>(std::sin(phaseB));
        phaseA += 2 * M_PI * 1000 / 48000;
        phaseB += 2 * M_PI * 3100 / 48000;
        EXPECT_NEAR(left[n], 0.75f * (sa + 0.8f * 0.5f * sb), 1e-6) << "frame " << n;
        EXPECT_NEAR(right[n], 0.75f * 0.5f * (0.3f * sa + 0.8f * sb), 1e-6) << "frame " << n;
    }
}
