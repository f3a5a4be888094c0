#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Extensions/JSONBase64.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

using testing::makeLayer;

class PresetQueriesTest : public testing::ModelTest {
protected:
    qtr::Screen mainScreen() { return qtr::Screen::screens().front(); }
    InputSpecificationState capture(ScreenCaptureKind kind) { return sckit::makeCaptureState(mainScreen(), kind); }
    InputSpecificationState device(const std::string& id) { return InputSpecificationState(LayerType::avfDevice(id)); }
    InputSpecificationState keypress(bool composed) {
        InputSpecificationState s(LayerType::keypress());
        s.setBoolParameter("keypressComposeOntoCanvas", composed);
        return s;
    }
    // The whole main screen, its sound on.
    InputSpecificationState soundingScreen() {
        auto screen = capture(ScreenCaptureKind::entireScreen);
        screen.setBoolParameter("useSelected", true);
        screen.setBoolParameter("enabled", true);
        screen.setBoolParameter("audioEnabled", true);
        return screen;
    }
    // Keys, the sounding screen, the same screen silent, and a microphone whose sound is off.
    Preset keysScreenSilentMic() {
        auto silent = soundingScreen();
        silent.setBoolParameter("audioEnabled", false);
        return preset({makeLayer("Keys", keypress(false)), makeLayer("Screen", soundingScreen()),
                       makeLayer("Silent", silent), makeLayer("Mic", device("alsa_input.usb-mic"))});
    }
    Preset preset(std::vector<PresetLayer> layers) {
        Preset p("Main");
        p.layers = std::move(layers);
        p.regenerateZPositions();
        return p;
    }
};

TEST_F(PresetQueriesTest, LookupsTakeTheFirstMatch) {
    auto a = makeLayer("A", InputSpecificationState(LayerType::image()));
    auto b = makeLayer("B", InputSpecificationState(LayerType::image()));
    b.id = a.id;
    auto p = preset({a, b, makeLayer("A", InputSpecificationState(LayerType::keypress()))});
    ASSERT_TRUE(p.layer(a.id));
    EXPECT_EQ(p.layer(a.id)->name, "A");
    EXPECT_FALSE(p.layer(QUuid::createUuid()));
    EXPECT_EQ(p.layerWithName("A")->layerType(), LayerType::image());
    EXPECT_FALSE(p.layerWithName("a"));
}

TEST_F(PresetQueriesTest, AudioOnlyAndVideoLayers) {
    struct Case {
        const char* what;
        std::vector<InputSpecificationState> states;
        bool audioOnly;
        std::size_t withVideo;
    } cases[] = {
        {"no layers", {}, false, 0},
        {"microphone only", {device("alsa_input.usb-mic")}, true, 0},
        {"camera", {device("usb-0000:00:14.0-1")}, false, 1},
        {"disconnected camera", {device("gone")}, true, 0},
        {"keypress off the canvas", {keypress(false)}, true, 0},
        {"keypress on the canvas", {keypress(true)}, false, 1},
        {"image and microphone", {InputSpecificationState(LayerType::image()), device("alsa_input.usb-mic")}, false, 1},
        {"separator and empty", {InputSpecificationState(LayerType::uiSeparator()), InputSpecificationState(LayerType::empty())},
         true, 0},
    };
    for (const auto& c : cases) {
        std::vector<PresetLayer> layers;
        for (const auto& s : c.states) layers.push_back(makeLayer("L", s));
        auto p = preset(layers);
        EXPECT_EQ(p.isAudioOnly(*deviceDirectory), c.audioOnly) << c.what;
        EXPECT_EQ(p.layersWithVideo(*deviceDirectory).size(), c.withVideo) << c.what;
    }
}

TEST_F(PresetQueriesTest, SimpleModeAudioOnlyFollowsItsType) {
    auto p = preset({makeLayer("Cam", device("usb-0000:00:14.0-1"))});
    p.mode = PresetMode::simple;
    for (auto [type, expected] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {"audioOnly", true}, {"application", false}, {"AudioOnly", false}, {std::nullopt, false}}) {
        p.simpleModeState.parameters.clear();
        if (type) p.simpleModeState.parameters["type"] = *type;
        EXPECT_EQ(p.isAudioOnly(*deviceDirectory), expected) << type.value_or("<missing>");
    }
}

TEST_F(PresetQueriesTest, HasVideoAndAudioFlagsFollowTheLayers) {
    struct Case {
        const char* what;
        std::vector<InputSpecificationState> states;
        bool video, audio;
    } cases[] = {
        {"no layers", {}, false, false},
        {"screen capture", {capture(ScreenCaptureKind::entireScreen)}, true, true},
        {"disconnected camera", {device("gone")}, false, false},
        {"camera", {device("usb-0000:00:14.0-1")}, true, false},
        {"microphone", {device("alsa_input.usb-mic")}, false, true},
        {"keypress composed", {keypress(true)}, true, false},
        {"image", {InputSpecificationState(LayerType::image())}, true, false},
    };
    for (const auto& c : cases) {
        std::vector<PresetLayer> layers;
        for (const auto& s : c.states) layers.push_back(makeLayer("L", s));
        auto p = preset(layers);
        p.renderSettings.videoSettings.setRecordVideo(!c.video);
        p.renderSettings.audioSettings.recordAudio = !c.audio;
        EXPECT_TRUE(p.computeHasVideoAndAudio(*deviceDirectory)) << c.what;
        EXPECT_EQ(p.renderSettings.videoSettings.recordVideo(), c.video) << c.what;
        EXPECT_EQ(p.renderSettings.audioSettings.recordAudio, c.audio) << c.what;
        EXPECT_FALSE(p.computeHasVideoAndAudio(*deviceDirectory)) << c.what;
    }
}

TEST_F(PresetQueriesTest, ApplicationIDsByLayer) {
    auto apps = capture(ScreenCaptureKind::applications);
    apps.setParameter("appIDs", "org.a,org.b,org.a");
    auto emptyApps = capture(ScreenCaptureKind::applications);
    emptyApps.setParameter("appIDs", std::nullopt);
    auto window = capture(ScreenCaptureKind::singleWindow);
    sckit::setSingleWindowInfo(window, qtr::PickerResult{ScreenCaptureKind::singleWindow, {42}, {"Doc"}, {"org.editor"}});
    auto brokenWindow = capture(ScreenCaptureKind::singleWindow);
    brokenWindow.setParameter("singleWindowInfo", "%%% not base64");
    auto p = preset({makeLayer("Apps", apps), makeLayer("None", emptyApps), makeLayer("Window", window),
                     makeLayer("Broken", brokenWindow), makeLayer("Screen", capture(ScreenCaptureKind::entireScreen))});
    const auto map = p.applicationIDsByLayer();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].first.name, "Apps");
    EXPECT_EQ(map[0].second, (std::set<std::string>{"org.a", "org.b"}));
    EXPECT_EQ(map[1].first.name, "None");
    EXPECT_TRUE(map[1].second.empty());
    EXPECT_EQ(map[2].first.name, "Window");
    EXPECT_EQ(map[2].second, (std::set<std::string>{"org.editor"}));
}

TEST_F(PresetQueriesTest, CropRectangleLayers) {
    auto p = preset({makeLayer("Screen", capture(ScreenCaptureKind::entireScreen))});
    EXPECT_FALSE(p.cropRectLayer());
    EXPECT_TRUE(p.isMissingCropArea());
    auto area = capture(ScreenCaptureKind::cropRectOnScreen);
    appearance::setCropArea(area, std::nullopt);
    p.layers.push_back(makeLayer("Area", area));
    EXPECT_EQ(p.cropRectLayer()->name, "Area");
    EXPECT_TRUE(p.isMissingCropArea());
    appearance::setCropArea(p.layers[1].specification.mutableState(),
                qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect(0, 0, 10, 10), 1, false), p.layers[1].id,
                                   qtr::Size{1920, 1080}, qtr::ResponsiveLayerLayout3Transform()));
    EXPECT_EQ(p.cropRectLayerWithCropArea()->name, "Area");
    EXPECT_FALSE(p.isMissingCropArea());
}

TEST_F(PresetQueriesTest, DragOrResizeOfAnyLayer) {
    auto p = preset({makeLayer("A", InputSpecificationState(LayerType::image())),
                     makeLayer("B", InputSpecificationState(LayerType::image()))});
    EXPECT_FALSE(p.isAnyLayerInDragOrResize());
    p.layers[1].uiState.isInResize = true;
    EXPECT_TRUE(p.isAnyLayerInDragOrResize());
    p.layers[1].uiState.isInResize = false;
    p.layers[0].uiState.isInDrag = true;
    EXPECT_TRUE(p.isAnyLayerInDragOrResize());
}

TEST_F(PresetQueriesTest, DisplayOfFirstVideoLayer) {
    auto second = sckit::makeCaptureState(qtr::Screen::screens()[1], ScreenCaptureKind::entireScreen);
    auto broken = capture(ScreenCaptureKind::entireScreen);
    broken.setParameter("screen", qtr::base64Encode("{\"name\": 3}"));
    auto p = preset({makeLayer("Mic", device("alsa_input.usb-mic")), makeLayer("Broken", broken),
                     makeLayer("Second", second), makeLayer("Main", capture(ScreenCaptureKind::entireScreen))});
    ASSERT_TRUE(p.displayOfFirstVideoLayer(*deviceDirectory));
    EXPECT_EQ(p.displayOfFirstVideoLayer(*deviceDirectory)->displayID(), 71u);
    removeAllScreens();
    EXPECT_FALSE(p.displayOfFirstVideoLayer(*deviceDirectory));
}

TEST_F(PresetQueriesTest, ResolvedResourcesHashFollowsConnections) {
    auto cam = device("usb-0000:00:14.0-1");
    cam.setParameter("secondaryAvDeviceID", "alsa_input.usb-mic");
    auto p = preset({makeLayer("Screen", capture(ScreenCaptureKind::entireScreen)), makeLayer("Cam", cam)});
    const auto all = p.resolvedResourcesHash(*deviceDirectory);
    EXPECT_EQ(p.resolvedResourcesHash(*deviceDirectory), all);

    removeAllScreens();
    const auto noScreens = p.resolvedResourcesHash(*deviceDirectory);
    EXPECT_NE(noScreens, all);
    SetUp();  // the screens and devices come back
    EXPECT_EQ(p.resolvedResourcesHash(*deviceDirectory), all);

    setDevices({testing::camera("usb-0000:00:14.0-1", "Integrated Camera")});  // microphone gone
    EXPECT_NE(p.resolvedResourcesHash(*deviceDirectory), all);
    setDevices({testing::microphone("alsa_input.usb-mic", "USB Microphone")});  // camera gone
    EXPECT_NE(p.resolvedResourcesHash(*deviceDirectory), all);
}

TEST_F(PresetQueriesTest, SettingsHashesChangeWithTheirSettings) {
    Preset p("Main");
    const auto audio = p.audioSettingsHash();
    const auto canvas = p.canvasHash();
    Preset q = p;
    q.renderSettings.audioSettings.sckitVolume = 0.5;
    EXPECT_NE(q.audioSettingsHash(), audio);
    EXPECT_EQ(q.canvasHash(), canvas);
    q = p;
    q.renderSettings.audioSettings.sckitMonitoring = qtr::MonitoringOptions::notHeard;
    EXPECT_NE(q.audioSettingsHash(), audio);
    q = p;
    q.renderSettings.videoSettings.setTargetFrameRate(p.renderSettings.videoSettings.targetFrameRate() + 1);
    EXPECT_NE(q.canvasHash(), canvas);
    EXPECT_EQ(q.audioSettingsHash(), audio);
    q = p;
    q.renderSettings.videoSettings.setTargetFrameSize(qtr::Size{1280, 720});
    EXPECT_NE(q.canvasHash(), canvas);
    q = p;
    q.renderSettings.audioSettings.sckitVolume = -0.0;
    Preset r = p;
    r.renderSettings.audioSettings.sckitVolume = 0.0;
    EXPECT_EQ(q.audioSettingsHash(), r.audioSettingsHash());
}

TEST_F(PresetQueriesTest, AsynchronousQueriesRunOnTheMainQueue) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto p = keysScreenSilentMic();
    auto wait = [&](auto task) {
        using T = decltype(qtr::syncWait(std::move(task)));
        std::optional<T> result;
        std::atomic<bool> done{false};
        std::thread t([&] {
            result = qtr::syncWait(std::move(task));
            done = true;
        });
        main->runUntil([&] { return done.load(); }, std::chrono::seconds(10));
        t.join();
        return result.value();
    };
    const auto screens = wait(p.screenCaptureLayers());
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].name, "Screen");
    const auto keys = wait(p.keypressLayers());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name, "Keys");
    qtr::setMainQueue(nullptr);
}

// Whether a layer's sound is on is a function of the layer, the contributors and their
// resolution it is given: no queue is needed (none is installed here), and a resolution
// that captures all sound gives it to the first contributor alone.
TEST_F(PresetQueriesTest, ActiveAudioFollowsTheContributorsAndResolutionItIsGiven) {
    const auto screen = soundingScreen();
    auto p = keysScreenSilentMic();
    const auto contributors = p.layersWithScreen();
    const auto resolution = foldAudioContributions(contributors);
    EXPECT_TRUE(Preset::hasActiveAudio(p.layers[1], contributors, resolution));
    EXPECT_FALSE(Preset::hasActiveAudio(p.layers[2], contributors, resolution));
    auto mic = p.layers[3];
    EXPECT_FALSE(Preset::hasActiveAudio(mic, contributors, resolution));
    mic.specification.mutableState().setBoolParameter("audioEnabled", true);
    mic.specification.mutableState().setBoolParameter("enabled", true);
    EXPECT_TRUE(Preset::hasActiveAudio(mic, contributors, resolution));

    // A second screen with sound, ordered behind the first: the first owns the captured
    // sound, and the second owns it where it is the only contributor given.
    auto second = makeLayer("Second", screen);
    second.order = p.layers[1].order + 1;
    const std::vector<PresetLayer> two{p.layers[1], second};
    const auto both = foldAudioContributions(two);
    ASSERT_TRUE(both.recordAllAudio);
    EXPECT_TRUE(Preset::hasActiveAudio(p.layers[1], two, both));
    EXPECT_FALSE(Preset::hasActiveAudio(second, two, both));
    EXPECT_TRUE(Preset::hasActiveAudio(second, {second}, foldAudioContributions(std::vector{second})));
}

}  // namespace
}  // namespace dovovo
