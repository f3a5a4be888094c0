// The level table, the setting streams and the application-sound source's pull rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Models/Preferences/PreferencePublishers.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource_Audio.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"

namespace dovovo {
namespace {

class FixedDevices final : public Audio2ConductorAudioLevelsCallback {
public:
    std::vector<qtr::AudioDevicePtr> allDevicesInvolvedInAudio() const override { return devices; }
    std::vector<qtr::AudioDevicePtr> devices;
};

TEST(ConductorLevels, LoudestOfTheAskedKeysAndNothingWithoutAMeteringConductor) {
    Audio2ConductorAudioLevels levels(false);
    int signalCount = 0;
    auto sub = levels.audioLevelPublisher().sink([&](Audio2ConductorAudioLevels*) { ++signalCount; });
    levels.poll();  // no delegate: nothing measured, nothing sent
    EXPECT_EQ(signalCount, 0);
    EXPECT_TRUE(std::isinf(levels.level("a").level));
    EXPECT_TRUE(levels.level("a").reset);

    auto quiet = qtr::NullAudioDevice::make("quiet", 48000, 1, 0);
    auto loud = qtr::NullAudioDevice::make("loud", 48000, 1, 0);
    quiet->setNewFastMaxPowerInDBAcrossAllChannels(20 * std::log10(0.2));
    loud->setNewFastMaxPowerInDBAcrossAllChannels(20 * std::log10(0.7));
    auto delegate = std::make_shared<FixedDevices>();
    delegate->devices = {quiet, loud};
    levels.setDelegate(delegate);
    levels.poll();
    EXPECT_EQ(signalCount, 1);
    const struct {
        std::vector<std::string> keys;
        float level;  // negative: the minimum
    } cases[] = {{{"quiet", "loud"}, 0.7f}, {{"quiet"}, 0.2f}, {{}, -1}, {{"absent", "other"}, -1}};
    for (const auto& c : cases) {
        const auto max = levels.maxLevel(c.keys);
        if (c.level < 0) {
            EXPECT_TRUE(std::isinf(max.level) && max.reset) << c.keys.size();
        } else {
            EXPECT_NEAR(max.level, c.level, 1e-4);
            EXPECT_FALSE(max.reset);
        }
    }
    // A device that leaves the list keeps its level until all are removed.
    delegate->devices = {loud};
    levels.poll();
    EXPECT_NEAR(levels.level("quiet").level, 0.2f, 1e-4);
    levels.removeAllDeviceLevels();
    EXPECT_TRUE(std::isinf(levels.level("quiet").level));
    levels.clearDelegate();
    levels.poll();
    EXPECT_EQ(signalCount, 2);
}

// A device that leaves the metered list (unplugged, its layer gone, its sound off) no longer
// counts among the loudest: its last level is not what it hears now. It counts again once
// measured again; an owner's level that no poll measures (application sound) keeps counting.
TEST(ConductorLevels, ADeviceNoLongerMeteredDropsOutOfTheLoudest) {
    Audio2ConductorAudioLevels levels(false);
    auto mic = qtr::NullAudioDevice::make("mic", 48000, 1, 0);
    auto other = qtr::NullAudioDevice::make("other", 48000, 1, 0);
    mic->setNewFastMaxPowerInDBAcrossAllChannels(20 * std::log10(0.6));
    other->setNewFastMaxPowerInDBAcrossAllChannels(20 * std::log10(0.1));
    auto delegate = std::make_shared<FixedDevices>();
    levels.setDelegate(delegate);
    levels.setLevel("APP-OWNER", qtr::AudioLevel(0.3f, false));
    const struct {
        std::vector<qtr::AudioDevicePtr> metered;
        float mic, micAndOther, micAndOwner;  // negative: the minimum
    } steps[] = {
        {{mic, other}, 0.6f, 0.6f, 0.6f},
        {{other}, -1, 0.1f, 0.3f},  // the microphone went away
        {{}, -1, -1, 0.3f},
        {{mic}, 0.6f, 0.6f, 0.6f},  // and came back
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.metered.size());
        delegate->devices = step.metered;
        levels.poll();
        const std::pair<std::vector<std::string>, float> asked[] = {
            {{"mic"}, step.mic}, {{"mic", "other"}, step.micAndOther}, {{"mic", "APP-OWNER"}, step.micAndOwner}};
        for (const auto& [keys, expected] : asked) {
            const auto max = levels.maxLevel(keys);
            if (expected < 0) EXPECT_TRUE(std::isinf(max.level)) << keys.size() << " keys: " << max.level;
            else EXPECT_NEAR(max.level, expected, 1e-4) << keys.size() << " keys";
        }
    }
}

// The table measures on its own clock only while a conductor meters: without a delegate
// its timer rests.
TEST(ConductorLevels, TheTimerRunsOnlyWhileADelegateIsSet) {
    struct NoDevices final : Audio2ConductorAudioLevelsCallback {
        std::vector<qtr::AudioDevicePtr> allDevicesInvolvedInAudio() const override { return {}; }
    };
    auto delegate = std::make_shared<NoDevices>();
    Audio2ConductorAudioLevels levels(true);
    EXPECT_FALSE(levels.polling()) << "polled with nobody metering";
    for (int round = 0; round < 2; ++round) {
        levels.setDelegate(delegate);
        EXPECT_TRUE(levels.polling()) << round;
        levels.clearDelegate();
        EXPECT_FALSE(levels.polling()) << round;
    }
}

TEST(PreferenceStreams, OnlyWritesOfTheSettingPassRepeatsDropped) {
    auto& prefs = Preferences::shared();
    prefs.setCircularBufferStats(false);
    std::vector<bool> seen;
    auto sub = boolPublisher(prefs.circularBufferStatsRecord()).sink([&](bool v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty());  // nothing on subscription
    prefs.setEmitPIDStats(true);  // another setting
    EXPECT_TRUE(seen.empty());
    prefs.setCircularBufferStats(false);  // the current value, once
    prefs.setCircularBufferStats(false);
    prefs.setCircularBufferStats(true);
    prefs.setCircularBufferStats(true);
    prefs.setCircularBufferStats(false);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));

    std::vector<QByteArray> data;
    auto dataSub = dataPublisher(prefs.previewHighlightColorRecord()).sink([&](const QByteArray& v) { data.push_back(v); });
    prefs.setPreviewHighlightColor(QByteArray("abc"));
    prefs.setPreviewHighlightColor(QByteArray("abc"));
    EXPECT_EQ(data.size(), 1u);
    std::vector<std::uint64_t> percent;
    auto uintSub = uintPublisher(prefs.percentageOfAudioFramesToDropRecord()).sink([&](std::uint64_t v) { percent.push_back(v); });
    prefs.setPercentageOfAudioFramesToDrop(5);
    EXPECT_EQ(percent, std::vector<std::uint64_t>{5});
    prefs.setPercentageOfAudioFramesToDrop(0);
    prefs.setEmitPIDStats(false);
}

// A two-channel 48 kHz planar list of `frames` frames, filled with -9 so a write shows.
struct Planar {
    explicit Planar(std::uint32_t frames, float value = -9)
        : storage(qtr::ca::AudioStreamDescription::float32(48000, 2), frames) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            auto* d = static_cast<float*>(storage.list()->buffers[c].data);
            std::fill(d, d + frames, value);
        }
    }
    float at(std::uint32_t frame) const { return static_cast<const float*>(storage.list()->buffers[0].data)[frame]; }
    qtr::ca::AudioBufferList* list() { return storage.list(); }
    qtr::ca::AudioBufferListStorage storage;
};

qtr::platform::AudioSampleBuffer samples(std::size_t frames, float value = 0.5f, int channels = 2) {
    qtr::platform::AudioSampleBuffer b(channels, 48000, static_cast<std::int64_t>(frames), qtr::platform::MediaTime::zero());
    for (int c = 0; c < channels; ++c) std::fill_n(b.mutableChannelData(c), frames, value);
    return b;
}

TEST(ApplicationSoundSource, WaitsForMoreThanTheFetchThresholdThenReads) {
    EXPECT_EQ(SCKitFrameSource_Audio::fetchThresholdFor(1024), 1536);
    EXPECT_EQ(SCKitFrameSource_Audio::fetchThresholdFor(960), 1459);
    EXPECT_EQ(SCKitFrameSource_Audio::fetchThresholdFor(0), 0);

    SCKitFrameSource_Audio source("SCKit Audio for Apps", QUuid::createUuid());
    Planar out(512);
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list()), 0);  // nothing stored
    EXPECT_FALSE(source.haveReachedFetchThreshold());
    // 1536 frames in the ring with a store size of 1024: still waiting.
    source.storeBuffer(samples(512));
    source.storeBuffer(samples(1024));
    ASSERT_EQ(source.circularBuffer()->numberOfFramesInBuffer(), 1536);
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list()), 0);
    EXPECT_FALSE(source.haveReachedFetchThreshold());
    EXPECT_EQ(out.at(0), 0.0f);
    // One frame more, of the same store size, passes it: this call is silence, the next reads.
    qtr::ca::AudioBufferListStorage one(qtr::ca::AudioStreamDescription::float32(48000, 2), 1);
    for (std::uint32_t c = 0; c < 2; ++c) static_cast<float*>(one.list()->buffers[c].data)[0] = 0.5f;
    ASSERT_EQ(source.circularBuffer()->storeSamples(one.list(), 1), 0);
    const auto fetches = source.circularBuffer()->fetchCount();
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list()), 0);
    EXPECT_TRUE(source.haveReachedFetchThreshold());
    EXPECT_EQ(out.at(0), 0.0f);
    EXPECT_EQ(source.circularBuffer()->fetchCount(), fetches);
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list()), 0);
    EXPECT_EQ(source.circularBuffer()->fetchCount(), fetches + 1);
    // Once reading, an emptied ring does not bring the waiting back: the ring gives its
    // silence and, once it holds its latency, the sound.
    for (int i = 0; i < 4; ++i) source.storeBuffer(samples(1024));
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list()), 0);
    EXPECT_EQ(out.at(0), 0.5f);
}

TEST(ApplicationSoundSource, TheDisconnectIsAcknowledgedByOneRenderPass) {
    SCKitFrameSource_Audio source("s", QUuid::createUuid());
    for (int i = 0; i < 4; ++i) source.storeBuffer(samples(1024));
    Planar out(256);
    source.renderAudio(source, nullptr, nullptr, 0, 256, out.list());
    EXPECT_FALSE(source.readyToDisposeOfObject());
    EXPECT_TRUE(source.disconnectAndCleanup(nullptr));
    EXPECT_TRUE(source.disconnectAndCleanup(nullptr));  // a second request changes nothing
    EXPECT_FALSE(source.readyToDisposeOfObject());
    std::uint32_t flags = 0;
    Planar after(256);
    const auto before = source.circularBuffer()->fetchCount();
    EXPECT_EQ(source.renderAudio(source, &flags, nullptr, 0, 256, after.list()), 0);
    EXPECT_TRUE(source.readyToDisposeOfObject());
    EXPECT_TRUE(flags & qtr::ca::kRenderActionOutputIsSilence);
    EXPECT_EQ(source.circularBuffer()->fetchCount(), before);  // the ring was not read
    EXPECT_EQ(after.at(0), 0.0f);
}

TEST(ApplicationSoundSource, DiagramNodeLines) {
    qtr::AudioMixingGraph amg;
    SCKitFrameSource_Audio plain;
    auto node = plain.addToGraph(amg);
    EXPECT_EQ(node->identifier, "<not set>");
    EXPECT_EQ(*node->label, "SCKit: <not set>\nRender Count: 0\nSmall Fetch #: 0\nLast Result: 0");

    SCKitFrameSource_Audio source("Apps", QUuid::createUuid());
    auto lines = [&] {
        auto n = source.addToGraph(amg);
        return std::count(n->label->begin(), n->label->end(), '\n');
    };
    auto label = *source.addToGraph(amg)->label;
    EXPECT_EQ(lines(), 14);
    EXPECT_NE(label.find("Reached Fetch Threshold: N"), std::string::npos);
    EXPECT_NE(label.find("Comp DeqLatency: 0, Actual DeqLatency: 2048"), std::string::npos);
    // A refused buffer leaves a negative last result and its time.
    source.storeBuffer(samples(100, 0.5f, 1));
    EXPECT_EQ(lines(), 15);
    EXPECT_NE(source.addToGraph(amg)->label->find("Last Result: -5\nError On: "), std::string::npos);
    // 2400 frames between the two sides read as 0.05 s.
    source.storeBuffer(samples(2400));
    EXPECT_NE(source.addToGraph(amg)->label->find("Ptr Distance #: 2400, Est Latency: 0.05 s"), std::string::npos);
}

}  // namespace
}  // namespace dovovo
