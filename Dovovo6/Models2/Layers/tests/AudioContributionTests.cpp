#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Extensions/JSONBase64.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;
using Case = SCKitAudioContributorSpec::Case;

class AudioTest : public testing::ModelTest {
protected:
    InputSpecificationState capture(ScreenCaptureKind kind, bool audioOn = true) {
        auto s = sckit::makeCaptureState(qtr::Screen::screens().front(), kind);
        s.setBoolParameter("enabled", true);
        s.setBoolParameter("audioEnabled", audioOn);
        return s;
    }
};

TEST_F(AudioTest, AudioAccessors) {
    struct Row {
        std::optional<std::string> enabled, audioEnabled, volume, monitoring;
        bool active;
        double effective, percent;
        qtr::MonitoringOptions option;
    } rows[] = {
        {"true", "true", std::nullopt, "3", true, 0, 0, qtr::MonitoringOptions::outputAndMonitored},
        {"true", "false", "1.0", "7", false, 0, 100, qtr::MonitoringOptions::notHeard},
        {std::nullopt, "true", "0.5", "-1", false, 0.5, 50, qtr::MonitoringOptions::notHeard},
        {"true", "true", "1.5", "2", true, 1.5, 150, qtr::MonitoringOptions::outputOnly},
        {"true", "TRUE", "x", "one", false, 0, 0, qtr::MonitoringOptions::notHeard},
    };
    for (const auto& r : rows) {
        InputSpecificationState s(LayerType::image());
        s.setParameter("enabled", r.enabled);
        s.setParameter("audioEnabled", r.audioEnabled);
        s.setParameter("audioVolume", r.volume);
        s.setParameter("audioMonitoringOption", r.monitoring);
        const InputSpecification spec(s);
        EXPECT_EQ(audio::hasActiveAudio(spec), r.active);
        EXPECT_DOUBLE_EQ(audio::effectiveAudioVolume(s), r.effective);
        EXPECT_DOUBLE_EQ(audio::audioVolumePercent(spec), r.percent);
        EXPECT_EQ(audio::audioMonitoringOption(s), r.option);
    }
    InputSpecificationState s;
    for (auto [written, stored] : std::vector<std::pair<double, std::string>>{{3.5, "2.0"}, {-1, "0.0"}, {0.75, "0.75"}}) {
        audio::setAudioVolume(s, written);
        EXPECT_EQ(s.parameter("audioVolume"), stored);
    }
    audio::setAudioVolume(s, std::nan(""));
    EXPECT_EQ(s.parameter("audioVolume"), "0.75");  // a non-finite volume is never stored
}

TEST_F(AudioTest, ContributionOfEachKindOfLayer) {
    auto apps = capture(ScreenCaptureKind::applications);
    apps.setParameter("appIDs", "org.a,org.b,org.a");
    auto noApps = capture(ScreenCaptureKind::applications);
    noApps.setParameter("appIDs", std::nullopt);
    auto window = capture(ScreenCaptureKind::singleWindow);
    sckit::setSingleWindowInfo(window,
                               qtr::PickerResult{ScreenCaptureKind::singleWindow, {1, 2}, {"A", "B"}, {"org.ed", "org.ed"}});
    auto noWindow = capture(ScreenCaptureKind::singleWindow);
    noWindow.setParameter("singleWindowInfo", std::nullopt);
    auto screen = capture(ScreenCaptureKind::entireScreen);
    screen.setBoolParameter("useSelected", true);
    auto notSelected = capture(ScreenCaptureKind::entireScreen);
    notSelected.setParameter("useSelected", std::nullopt);
    auto area = capture(ScreenCaptureKind::cropRectOnScreen);
    area.setBoolParameter("useSelected", true);
    auto disabled = screen;
    disabled.setBoolParameter("enabled", false);
    auto badScreen = screen;
    badScreen.setParameter("screen", qtr::base64Encode("[1, 2]"));
    auto device = InputSpecificationState(LayerType::avfDevice("alsa_input.usb-mic"));
    device.setBoolParameter("enabled", true);
    device.setBoolParameter("audioEnabled", true);

    const auto main = qtr::Screen::screens().front();
    struct Row {
        const char* what;
        InputSpecificationState state;
        SCKitAudioContributorSpec expected;
    } rows[] = {
        {"applications", apps, SCKitAudioContributorSpec::applicationIds({"org.a", "org.b"})},
        {"applications without ids", noApps, SCKitAudioContributorSpec::applicationIds({})},
        {"picked window", window, SCKitAudioContributorSpec::applicationIds({"org.ed"})},
        {"no picked window", noWindow, SCKitAudioContributorSpec::none()},
        {"selected display", screen, SCKitAudioContributorSpec::display(main)},
        {"display without useSelected", notSelected, SCKitAudioContributorSpec::none()},
        {"area of a display", area, SCKitAudioContributorSpec::display(main)},
        {"enabled false", disabled, SCKitAudioContributorSpec::none()},
        {"unreadable display", badScreen, SCKitAudioContributorSpec::none()},
        {"audio off", capture(ScreenCaptureKind::applications, false), SCKitAudioContributorSpec::none()},
        {"device layer", device, SCKitAudioContributorSpec::none()},
    };
    for (const auto& r : rows) {
        const auto layer = testing::makeLayer("L", r.state);
        EXPECT_EQ(layer.audioContribution(), r.expected) << r.what << ": " << layer.audioContribution().description();
    }
    removeAllScreens();
    EXPECT_EQ(testing::makeLayer("L", screen).audioContribution(), SCKitAudioContributorSpec::none());
}

struct FakeContributor {
    SCKitAudioContributorSpec spec;
    SCKitAudioContributorSpec audioContribution() const { return spec; }
};

TEST_F(AudioTest, FoldingContributions) {
    const auto d1 = qtr::Screen::screens()[0];
    const auto d2 = qtr::Screen::screens()[1];
    using S = SCKitAudioContributorSpec;
    struct Row {
        std::vector<FakeContributor> contributors;
        AudioReconfigurationResponse expected;
    } rows[] = {
        {{{S::applicationIds({"a"})}, {S::display(d1)}, {S::applicationIds({"b"})}}, {true, {d1}, {}}},
        {{{S::applicationIds({"a", "b"})}, {S::none()}, {S::applicationIds({"b", "c"})}}, {false, {}, {"a", "b", "c"}}},
        {{{S::display(d1)}, {S::display(d1)}}, {true, {d1}, {}}},
        {{{S::display(d2)}, {S::display(d1)}}, {true, {d2, d1}, {}}},
        {{}, {}},
        {{{S::none()}}, {}},
    };
    for (const auto& r : rows) EXPECT_EQ(foldAudioContributions(r.contributors), r.expected);
    EXPECT_EQ(AudioReconfigurationResponse().description(), "Record All Audio: false");
    AudioReconfigurationResponse apps{false, {}, {"org.a"}};
    EXPECT_EQ(apps.description(), "Record All Audio: false, Apps: [\"org.a\"]");
    EXPECT_EQ(S::none().description(), "None");
    EXPECT_EQ(S::display(d2).description(), "D: DELL U2720Q");
    EXPECT_NE(S::display(d1), S::display(d2));
    EXPECT_NE(S::applicationIds({}), S::none());
}

TEST_F(AudioTest, ResolverFoldsOnTheStreamQueue) {
    std::vector<PresetLayer> layers;
    auto screen = capture(ScreenCaptureKind::entireScreen);
    screen.setBoolParameter("useSelected", true);
    layers.push_back(testing::makeLayer("S", screen));
    auto response = qtr::syncWait(SCKitAudioStreamResolver::shared().audioReconfigurationResponse(layers, *qtr::ActorFactory::processDefault()));
    EXPECT_TRUE(response.recordAllAudio);
    ASSERT_EQ(response.displays.size(), 1u);
    EXPECT_EQ(response.displays[0].displayID(), 70u);
    EXPECT_NE(SCKitAudioStreamResolver().id(), SCKitAudioStreamResolver::shared().id());
}

TEST_F(AudioTest, OwnerOfCapturedSoundIsTheLowestOrder) {
    auto screen = capture(ScreenCaptureKind::entireScreen);
    auto front = testing::makeLayer("Front", screen);
    front.order = 2;
    auto back = testing::makeLayer("Back", screen);
    back.order = 1;
    auto apps = testing::makeLayer("Apps", capture(ScreenCaptureKind::applications));
    apps.order = 0;
    const std::vector<PresetLayer> among{front, back, apps};
    EXPECT_FALSE(front.isSCKitAudioOwner(among, true));
    EXPECT_TRUE(back.isSCKitAudioOwner(among, false));
    EXPECT_FALSE(apps.isSCKitAudioOwner(among, true));  // a display's sound is recorded
    EXPECT_TRUE(apps.isSCKitAudioOwner(among, false));
}

TEST_F(AudioTest, StandardCaptureAudioFormat) {
    CaptureAudioConfiguration c;
    c.configureAudio(true, true);
    EXPECT_EQ(c.channelCount, 2);
    EXPECT_EQ(c.sampleRate, 48000);
    EXPECT_TRUE(c.capturesAudio);
    EXPECT_TRUE(c.excludesCurrentProcessAudio);
}

}  // namespace
}  // namespace dovovo
