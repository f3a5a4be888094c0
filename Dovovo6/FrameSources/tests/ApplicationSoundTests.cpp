#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

#include "Dovovo6/FrameSources/ApplicationSound.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Timing/NamedClock.h"

using namespace dovovo;
using namespace dovovo::testing;
using qtr::platform::ApplicationAudioSelection;
using qtr::platform::AudioSampleBuffer;
using qtr::platform::CaptureApplication;

namespace {

AudioSampleBuffer constantBuffer(float value, std::size_t frames, int channels = 2, int rate = 48000) {
    AudioSampleBuffer b(channels, rate, static_cast<std::int64_t>(frames), qtr::platform::MediaTime::zero());
    for (int c = 0; c < channels; ++c) std::fill_n(b.mutableChannelData(c), frames, value);
    return b;
}

// A two-channel non-interleaved list of `frames` frames, filled with -9 so a write shows.
struct TwoChannelList {
    explicit TwoChannelList(std::uint32_t frames)
        : storage(qtr::ca::AudioStreamDescription::float32(48000, 2), frames) {
        for (std::uint32_t c = 0; c < 2; ++c) {
            auto* data = static_cast<float*>(storage.list()->buffers[c].data);
            std::fill(data, data + frames, -9.0f);
        }
        list = storage.list();
    }
    float at(int channel, std::uint32_t frame) const {
        return static_cast<const float*>(list->buffers[channel].data)[frame];
    }
    qtr::ca::AudioBufferListStorage storage;
    qtr::ca::AudioBufferList* list;
};

TEST(SCKitFrameSourceAudio, TheMixerReadsWhatTheCaptureStoredOnceTheRingHoldsItsLatency) {
    SCKitFrameSource_Audio source("SCKit Audio for Display", QUuid::createUuid());
    EXPECT_EQ(source.producesAudioInFormat().sampleRate(), 48000);
    EXPECT_EQ(source.producesAudioInFormat().channelCount(), 2u);
    // One buffer of 4096 frames is below its own fetch threshold (5222): silence.
    source.storeBuffer(constantBuffer(0.25f, 4096));
    EXPECT_EQ(source.storedBuffers(), 1u);
    TwoChannelList out(512);
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list), 0);
    EXPECT_EQ(out.at(0, 0), 0.0f);
    // Two are above it: the call that notices still gives silence, the next one reads.
    source.storeBuffer(constantBuffer(0.25f, 4096));
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list), 0);
    EXPECT_EQ(out.at(0, 0), 0.0f);
    EXPECT_EQ(source.renderAudio(source, nullptr, nullptr, 0, 512, out.list), 0);
    EXPECT_EQ(out.at(0, 0), 0.25f);
    EXPECT_EQ(out.at(1, 511), 0.25f);
    EXPECT_EQ(source.audioStats().audioRenderCallCount.load(), 2u);
}

TEST(SCKitFrameSourceAudio, RefusesOtherFormatsAndAPlainSourceRendersSilence) {
    SCKitFrameSource_Audio source("n", QUuid::createUuid());
    source.storeBuffer(constantBuffer(0.5f, 100, 1));
    source.storeBuffer(constantBuffer(0.5f, 100, 2, 44100));
    EXPECT_EQ(source.failedStores(), 2u);
    EXPECT_EQ(source.storedBuffers(), 0u);

    SCKitFrameSource_Audio plain;
    plain.storeBuffer(constantBuffer(0.5f, 100));
    TwoChannelList out(64);
    EXPECT_EQ(plain.renderAudio(plain, nullptr, nullptr, 0, 64, out.list), 0);
    EXPECT_EQ(out.at(0, 0), 0.0f);
    EXPECT_EQ(plain.failedStores(), 1u);
}

TEST(LayerAudioSourcesRegistry, AnnouncesChangesAndKeepsANewerSourceOnALateRemove) {
    LayerAudioSources registry;
    std::vector<QUuid> announced;
    auto sub = registry.changes().sink([&](const QUuid& id) { announced.push_back(id); });
    const QUuid layer = QUuid::createUuid();
    auto first = std::make_shared<SCKitFrameSource_Audio>("a", layer);
    auto second = std::make_shared<SCKitFrameSource_Audio>("b", layer);
    registry.add(layer, first);
    registry.add(layer, first);  // the same: no announcement
    registry.add(layer, second);
    registry.remove(layer, first.get());  // stale: ignored
    EXPECT_EQ(registry.find(layer), second);
    registry.remove(layer, second.get());
    EXPECT_EQ(registry.find(layer), nullptr);
    EXPECT_EQ(announced, (std::vector<QUuid>{layer, layer, layer}));
}

TEST(ApplicationSoundSelection, FollowsTheContentFilter) {
    const std::int32_t us = 50;
    const CaptureApplication editor{"org.example.Editor", "Editor", 100}, self{"io.dovovo.Dovovo6", "Dovovo6", us};
    ContentFilter display{ContentFilter::Kind::displayExcludingApplications, std::nullopt, qtr::platform::CaptureDisplay{},
                          {self}};
    EXPECT_EQ(selectionForFilter(display, us), ApplicationAudioSelection::everythingBut({us}));
    display.applications.clear();  // our windows shown: our sound still left out
    EXPECT_EQ(selectionForFilter(display, us), ApplicationAudioSelection::everythingBut({us}));
    ContentFilter apps{ContentFilter::Kind::displayIncludingApplications, std::nullopt, qtr::platform::CaptureDisplay{},
                       {editor}};
    EXPECT_EQ(selectionForFilter(apps, us), ApplicationAudioSelection::processes({100}, {us}));
    qtr::platform::CaptureWindow window;
    window.owningApplication = editor;
    ContentFilter one{ContentFilter::Kind::desktopIndependentWindow, window, std::nullopt, {}};
    EXPECT_EQ(selectionForFilter(one, us), ApplicationAudioSelection::processes({100}, {us}));
    EXPECT_EQ(selectionForFilter(ContentFilter{}, us), ApplicationAudioSelection::processes({}, {us}));
}

class FakeCapture final : public ApplicationSoundCapture {
public:
    struct Log {
        int made = 0, starts = 0, stops = 0;
        std::vector<ApplicationAudioSelection> selections;
        bool failStart = false;
        FakeCapture* last = nullptr;
    };
    explicit FakeCapture(Log& log) : log_(log) {
        ++log_.made;
        log_.last = this;
    }
    void setSampleHandler(SampleHandler h) override { handler = std::move(h); }
    void start(const ApplicationAudioSelection& s) override {
        ++log_.starts;
        if (log_.failStart) throw std::runtime_error("No sound server: refused");
        log_.selections.push_back(s);
        running = true;
    }
    void setSelection(const ApplicationAudioSelection& s) override { log_.selections.push_back(s); }
    void stop() override {
        ++log_.stops;
        running = false;
    }
    bool isRunning() const override { return running; }
    SampleHandler handler;
    bool running = false;

private:
    Log& log_;
};

class OwnerTest : public ModelTest {
protected:
    FakeCapture::Log log;
    ApplicationSoundCaptureFactory factory() {
        return [this] { return std::make_unique<FakeCapture>(log); };
    }
    static ApplicationResolver resolver() {
        return [](const std::vector<std::string>& ids) {
            std::vector<CaptureApplication> apps;
            for (const auto& id : ids)
                if (id == "org.example.Editor") apps.push_back({id, "Editor", 100});
            return apps;
        };
    }
    static PresetLayer appsLayer() {
        auto state = sckit::makeCaptureState(qtr::Screen::screens()[0], qtr::ScreenCaptureKind::applications);
        sckit::addAppID(state, "org.example.Editor");
        return makeLayer("Apps", state);
    }
    static PresetLayer displayLayer() {
        return makeLayer("Display", sckit::makeCaptureState(qtr::Screen::screens()[0], qtr::ScreenCaptureKind::entireScreen));
    }
    const std::int32_t us = static_cast<std::int32_t>(getpid());
};

TEST_F(OwnerTest, OneCaptureFollowsTheContributorsAndFeedsTheSharedSource) {
    IndependentAudioStreamOwner owner(factory(), resolver());
    EXPECT_EQ(owner.audioSource()->audioNodeName(), "All SCKit Audio");
    EXPECT_EQ(owner.audioSource()->ownerID(), owner.id());
    qtr::syncWait(owner.update({}));
    qtr::syncWait(owner.update({appsLayer()}));
    qtr::syncWait(owner.update({appsLayer(), displayLayer()}));
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(owner.updateIndex(), 3);
    EXPECT_EQ(log.selections, (std::vector<ApplicationAudioSelection>{
                                  ApplicationAudioSelection::processes({}, {us}),
                                  ApplicationAudioSelection::processes({100}, {us}),
                                  ApplicationAudioSelection::everythingBut({us})}));
    log.last->handler(constantBuffer(0.5f, 256));
    EXPECT_EQ(owner.audioBufferIndex(), 1u);
    EXPECT_EQ(owner.audioSource()->storedBuffers(), 1u);
}

TEST_F(OwnerTest, ACaptureThatFailedOrEndedIsMadeAnewByTheNextUpdate) {
    IndependentAudioStreamOwner owner(factory(), resolver());
    log.failStart = true;
    EXPECT_THROW(qtr::syncWait(owner.update({displayLayer()})), std::runtime_error);
    EXPECT_EQ(owner.updateIndex(), 0);
    EXPECT_FALSE(owner.isCapturing());
    log.failStart = false;
    qtr::syncWait(owner.update({displayLayer()}));
    EXPECT_EQ(log.made, 2);
    EXPECT_TRUE(owner.isCapturing());
    log.last->running = false;  // the server went away
    qtr::syncWait(owner.update({displayLayer()}));
    EXPECT_EQ(log.made, 3);
    EXPECT_EQ(owner.updateIndex(), 2);
}

}  // namespace

// The application-sound stream registers its clock as "SCKit Audio", the name a recording
// looks up for its drift correction.
TEST_F(OwnerTest, TheStreamsClockIsRegisteredAsSCKitAudio) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    {
        IndependentAudioStreamOwner owner(factory(), resolver());
        EXPECT_FALSE(owner.clock());
        qtr::syncWait(owner.update({displayLayer()}));
        EXPECT_TRUE(main->runUntil(
            [&] { return qtr::ClockState::globalClockState().findClockWithName("SCKit Audio").has_value(); },
            std::chrono::seconds(5)));
        ASSERT_TRUE(owner.clock());
        EXPECT_EQ(owner.clock()->name(), "SCKit Audio");
        EXPECT_TRUE(owner.clock()->clock());
    }
    // Gone with its owner.
    EXPECT_TRUE(main->runUntil(
        [&] { return !qtr::ClockState::globalClockState().findClockWithName("SCKit Audio").has_value(); },
        std::chrono::seconds(5)));
    qtr::setMainQueue(nullptr);
}
