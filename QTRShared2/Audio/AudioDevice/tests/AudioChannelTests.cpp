#include <cstdlib>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

namespace qtr::testing {
namespace {

using Channels = AudioDeviceFixture;

struct FreeLayout {
    void operator()(AudioChannelLayout* l) const { std::free(l); }
};
using LayoutPtr = std::unique_ptr<AudioChannelLayout, FreeLayout>;

TEST_F(Channels, FirstReadAnswersTheBuiltList) {
    auto d = AudioDevice::deviceForCoreAudioID(add("mic", 3, 0));
    auto first = d->recordChannels();
    ASSERT_EQ(first.size(), 3u) << "the read that builds the list answers it";
    EXPECT_EQ(d->recordingChannelCount(), 3u);
    auto again = d->recordChannels();
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i], first[i]);
        EXPECT_EQ(again[i]->index(), int32_t(i));
        EXPECT_EQ(again[i]->name(), "Ch " + std::to_string(i + 1));
    }
    EXPECT_EQ(d->channelForIndex(2), first[2]);
    EXPECT_EQ(d->channelForIndex(3), nullptr);
}

TEST_F(Channels, AggregatesAndFloors) {
    auto none = AudioDevice::deviceForCoreAudioID(add("none", 0, 0));
    EXPECT_EQ(none->averageChannelVolume(true), 0);
    EXPECT_EQ(none->maxPowerInDBAcrossAllChannels(), -100.0);
    EXPECT_EQ(none->averageInputVolumeAcrossAllChannels(), 0);

    auto d = AudioDevice::deviceForCoreAudioID(add("mic", 3, 0));
    auto ch = d->recordChannels();
    ch[0]->setLevelNoNotify(0.1f, -20);
    ch[1]->setLevelNoNotify(0.5f, -6);
    ch[2]->setLevelNoNotify(std::nanf(""), std::nanf(""));
    EXPECT_EQ(d->maxPowerInDBAcrossAllChannels(), -6.0);
    EXPECT_FLOAT_EQ(float(d->maxInputVolumeAcrossAllChannels()), 0.5f);
    d->setMaxPowerInDBAcrossAllChannels(-3);
    EXPECT_EQ(ch[2]->levelInDB(), -3.0f);
}

TEST_F(Channels, VolumeWritesHardwareAndRegistersUndo) {
    struct Undo : UndoRegistrar {
        std::vector<std::function<void()>> undos;
        void registerUndo(std::function<void()> u) override { undos.push_back(std::move(u)); }
    };
    auto undo = std::make_shared<Undo>();
    AudioChannel::setUndoRegistrar(undo);
    auto d = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    auto ch = d->recordChannels()[1];
    ch->setVolume(0.3f);
    EXPECT_FLOAT_EQ(ch->volume(), 0.3f);
    EXPECT_FLOAT_EQ(d->volumeForChannel(2, true), 0.3f);
    EXPECT_TRUE(ch->levelChanged());
    ASSERT_EQ(undo->undos.size(), 1u);
    undo->undos[0]();
    EXPECT_FLOAT_EQ(ch->volume(), 1.0f);
    EXPECT_FLOAT_EQ(d->volumeForChannel(2, true), 1.0f);
    AudioChannel::setUndoRegistrar(nullptr);

    std::vector<std::string> keys;
    ch->changes().observe([&](const std::string& k) { keys.push_back(k); });
    ch->fireChannelNotification();
    ch->fireChannelNotification();
    EXPECT_EQ(keys, std::vector<std::string>{"level"});
}

TEST_F(Channels, ChannelMute) {
    auto dev = Fake::makeDevice("mic", "mic", 2, 0);
    dev.muteControls[{kAudioObjectPropertyScopeInput, 1}] = Fake::Control{true, 1.0f, true};
    auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    auto ch = d->recordChannels();
    EXPECT_TRUE(ch[0]->muted());
    EXPECT_TRUE(ch[0]->canMute());
    ch[0]->setMuted(false);
    EXPECT_FALSE(ch[0]->muted());
    EXPECT_FALSE(ch[1]->canMute());
    EXPECT_FALSE(ch[1]->muted());
}

TEST_F(Channels, LabelsPostOnlyWhenTheObjectChanges) {
    auto d = AudioDevice::deviceForCoreAudioID(add("mic", 1, 0));
    auto ch = d->recordChannels()[0];
    takeNames();
    auto left = ChannelLabel::left();
    ch->setSelectedLabel(left);
    ch->setSelectedLabel(left);
    EXPECT_EQ(takeNames(), std::vector<std::string>{kAudioChannelLabelChanged});
    ch->setSelectedLabel(ChannelLabel::initWithNameAndTag("Other name", kAudioChannelLabel_Left));
    EXPECT_EQ(takeNames(), std::vector<std::string>{kAudioChannelLabelChanged});
    d->setMono(true);
    EXPECT_EQ(ch->selectedLabel()->label(), kAudioChannelLabel_Mono);
}

TEST(ChannelLabels, NamesEqualityAndArchive) {
    EXPECT_EQ(ChannelLabel::left()->name(), "Left");
    EXPECT_EQ(ChannelLabel::rightSurround()->label(), kAudioChannelLabel_RightSurround);
    EXPECT_TRUE(*ChannelLabel::initWithNameAndTag("A", 7) == *ChannelLabel::initWithNameAndTag("B", 7));
    EXPECT_FALSE(*ChannelLabel::mono() == *ChannelLabel::unknown());
    EXPECT_EQ(ChannelLabel::unknown()->fullDescription(), "Unknown (4294967295)");
    auto back = ChannelLabel::unarchive(ChannelLabel::left()->archive());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "Left");
    EXPECT_EQ(back->label(), 1u);
    for (auto bad : {nlohmann::json(3), nlohmann::json{{"name", "x"}}, nlohmann::json{{"name", 1}, {"label", 2}},
                     nlohmann::json{{"name", "x"}, {"label", -1}}}) {
        EXPECT_EQ(ChannelLabel::unarchive(bad), nullptr) << bad.dump();
    }
    QTRError error;
    AudioChannelDescription nameless;
    nameless.mChannelLabel = 9999;
    EXPECT_EQ(ChannelLabel::labelForAudioChannelDescription(nameless, &error), nullptr);
    EXPECT_NE(error.localizedDescription().find("Could not create a human readable label"), std::string::npos);
}

TEST_F(Channels, PeakDropOffFollowsTheClock) {
    int64_t now = 1'000'000'000;
    qtr::testing::setAudioChannelClock([&] { return now; });
    auto ch = AudioDevice::deviceForCoreAudioID(add("mic", 1, 0))->recordChannels()[0];
    EXPECT_FALSE(ch->peakCanDropoff());
    ch->resetPeakTime();
    EXPECT_FALSE(ch->peakCanDropoff());
    now += 1'500'000'000;
    EXPECT_TRUE(ch->peakCanDropoff());
    qtr::testing::setAudioChannelClock(nullptr);
}

TEST_F(Channels, MementoRoundTrip) {
    auto d = AudioDevice::deviceForCoreAudioID(add("dev", 2, 2));
    auto rec = d->recordChannels();
    rec[1]->setVolume(0.25f);
    rec[1]->setEnabled(false);
    rec[1]->setSelectedLabel(ChannelLabel::right());
    d->playbackChannels()[0]->setOutputVolume(0.5f);
    auto memento = d->momentoDictionary();
    ASSERT_TRUE(memento.contains("rec-1"));
    ASSERT_TRUE(memento.contains("play-0"));

    // A rebuilt list loses the settings until the memento is restored.
    d->setRecordChannels({});
    d->setPlaybackChannels({});
    auto fresh = d->recordChannels();
    EXPECT_FLOAT_EQ(fresh[1]->volume(), 1.0f);
    d->setMomentoDictionary(memento);
    EXPECT_FLOAT_EQ(fresh[1]->volume(), 0.25f);
    EXPECT_FALSE(fresh[1]->enabled());
    ASSERT_TRUE(fresh[1]->selectedLabel());
    EXPECT_EQ(fresh[1]->selectedLabel()->label(), kAudioChannelLabel_Right);
    EXPECT_FLOAT_EQ(d->playbackChannels()[0]->outputVolume(), 0.5f);
    d->setMomentoDictionary(nlohmann::json("not an object"));  // ignored
}

TEST_F(Channels, LayoutsHaveOneDescriptionPerChannel) {
    auto d = AudioDevice::deviceForCoreAudioID(add("mic", 2, 0));
    AudioChannelLayout* raw = nullptr;
    EXPECT_EQ(d->monoChannelLayout(&raw, true), 72u);
    LayoutPtr mono(raw);
    ASSERT_EQ(mono->mNumberChannelDescriptions, 2u);
    EXPECT_EQ(mono->mChannelDescriptions[0].mChannelLabel, 42u);
    EXPECT_EQ(mono->mChannelDescriptions[1].mChannelLabel, 42u);
    EXPECT_EQ(d->discreteChannelLayout(&raw, true), 72u);
    LayoutPtr discrete(raw);
    EXPECT_EQ(discrete->mChannelDescriptions[1].mChannelLabel, 0x10001u);
    EXPECT_EQ(d->monoChannelLayout(nullptr, true), 0u);
    EXPECT_THROW(d->createDefaultChannelLayout(nullptr, true, true), QTRException);
    EXPECT_EQ(AudioDevice::sizeOfAudioChannelLayout(0), 32u);
}

TEST_F(Channels, PreferredLayoutFallbacks) {
    struct Case {
        const char* what;
        bool has;
        uint32_t tag;
        std::vector<AudioChannelLabel> labels;
        std::vector<AudioChannelLabel> expected;
    };
    const std::vector<Case> cases = {
        {"no property: discrete default", false, 0, {}, {0x10000, 0x10001}},
        {"usable descriptions", true, 0, {1, 2}, {1, 2}},
        {"all unknown: default", true, 0, {kAudioChannelLabel_Unknown, kAudioChannelLabel_Unknown}, {0x10000, 0x10001}},
        {"count mismatch: default", true, 0, {1, 2, 3}, {0x10000, 0x10001}},
        {"a layout tag: as it is", true, 0x650002, {}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto dev = Fake::makeDevice("pl" + std::to_string(n++), "pl", 2, 2);
        if (c.has) {
            std::vector<AudioChannelDescription> desc(c.labels.size());
            for (size_t i = 0; i < c.labels.size(); ++i) desc[i].mChannelLabel = c.labels[i];
            dev.preferredLayout[true] = desc;
            dev.preferredLayoutTag = c.tag;
        }
        auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
        AudioChannelLayout* raw = nullptr;
        d->preferredChannelLayout(&raw, true);
        LayoutPtr layout(raw);
        ASSERT_TRUE(layout) << c.what;
        EXPECT_EQ(layout->mChannelLayoutTag, c.tag) << c.what;
        ASSERT_EQ(layout->mNumberChannelDescriptions, c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(layout->mChannelDescriptions[i].mChannelLabel, c.expected[i]) << c.what;
    }
    // The playback side is judged by the playback count (2 here, 1 recording channel).
    auto dev = Fake::makeDevice("sides", "sides", 1, 2);
    std::vector<AudioChannelDescription> desc(2);
    desc[0].mChannelLabel = 1;
    desc[1].mChannelLabel = 2;
    dev.preferredLayout[false] = desc;
    auto d = AudioDevice::deviceForCoreAudioID(hal->addDevice(dev));
    AudioChannelLayout* raw = nullptr;
    d->preferredChannelLayout(&raw, false);
    LayoutPtr layout(raw);
    EXPECT_EQ(layout->mChannelDescriptions[1].mChannelLabel, 2u);
    EXPECT_THROW(d->preferredChannelLayout(nullptr, false), QTRException);
}

}  // namespace
}  // namespace qtr::testing
