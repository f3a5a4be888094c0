#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <utility>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"

using namespace dovovo;
using L = PresetLayerAction;

namespace {

PresetLayer layerOf(LayerType type, qtr::Size initial) {
    return PresetLayer(QUuid::createUuid(), 0, "L", false, InputSpecification(InputSpecificationState(type)),
                       qtr::ResponsiveLayerLayout3Transform(initial, 1, 1));
}

// Screens that are not the fixture's connected ones (70 and 71), so a reduction that asks
// the system instead of its context places the layer elsewhere.
qtr::Screen screen(std::uint32_t id, double x) {
    return qtr::Screen(id, "Screen " + std::to_string(id), qtr::Rect{{x, 0}, {1920, 1080}}, 1, 0x1234, id * 10, 0x10AC,
                       0);
}

std::optional<std::uint32_t> storedDisplayID(const PresetLayer& layer) {
    auto info = sckit::decodeScreenInfo(layer.state());
    if (!info) return std::nullopt;
    return info->screenNumber;
}

ReductionContext withScreens(std::vector<qtr::Screen> screens) {
    ReductionContext context;
    context.screens = [screens] { return screens; };
    return context;
}

class ReductionContextTest : public dovovo::testing::AppStoreFixture {};

TEST_F(ReductionContextTest, LayersArePlacedOnTheContextsScreens) {
    const auto s80 = screen(80, 0), s81 = screen(81, 1920);
    const auto toCapture = L::ChangeLayerType{LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {}};
    auto onScreen = [](const qtr::Screen& display) {
        auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {1920, 1080});
        sckit::setDisplay(layer.specification.mutableState(), display, false);
        discovery::setDiscoveryState(layer.specification.mutableState(), DiscoveryState::complete);
        return layer;
    };
    auto crop = [](const PresetLayer& owner, const qtr::Screen& display) {
        return L::SetCropAreaAndDisplay{qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{100, 100}, {800, 450}}, 1, false),
                                                           owner.id, qtr::Size{1920, 1080}, owner.transform),
                                        display};
    };
    struct Row {
        std::string name;
        std::vector<qtr::Screen> screens;
        PresetLayer layer;
        L::Case action;
        std::optional<std::uint32_t> display;
        bool restartsDiscovery;
    };
    const auto image = layerOf(LayerType::image(), {640, 360});
    const std::vector<Row> rows{
        {"a new capture goes on the main display", {s80, s81}, image, toCapture, 80, false},
        {"the main display is the first listed", {s81, s80}, image, toCapture, 81, false},
        {"no screens: no display", {}, image, toCapture, std::nullopt, false},
        {"a connected stored display is kept", {s80, s81}, onScreen(s81), toCapture, 81, false},
        {"a stored display not connected is replaced", {s80}, onScreen(s81), toCapture, 80, false},
        {"a crop on the connected stored display", {s80, s81}, onScreen(s81), crop(onScreen(s81), s81), 81, false},
        {"a crop on another display", {s80, s81}, onScreen(s81), crop(onScreen(s81), s80), 80, true},
        {"a crop whose stored display is not connected", {s80}, onScreen(s81), crop(onScreen(s81), s81), 81, true},
    };
    for (const auto& row : rows) {
        const auto out = qtrPresetLayerReducer(L(row.action), row.layer, withScreens(row.screens));
        EXPECT_EQ(storedDisplayID(out), row.display) << row.name;
        if (std::holds_alternative<L::ChangeLayerType>(row.action))
            EXPECT_EQ(out.state().boolParameter("isConnected"), row.display.has_value()) << row.name;
        else
            EXPECT_EQ(discovery::discoveryState(out.state()) == DiscoveryState::incomplete, row.restartsDiscovery)
                << row.name;
    }
}

TEST_F(ReductionContextTest, TheStoreReducesWithTheScreensItsOwnerGives) {
    main.onMain([&] {
        Preset p("Main");
        const auto layer = layerOf(LayerType::image(), {640, 360});
        p.layers.push_back(layer);
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        const auto change = PresetStoreAction::layer(
            p, layer, L::ChangeLayerType{LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {}});

        store->dispatch(change);
        EXPECT_EQ(storedDisplayID(*store->layer(p.id, layer.id)), 70u);  // the connected main display

        store->setScreensProvider([s = screen(81, 0)] { return std::vector<qtr::Screen>{s}; });
        store->dispatch(PresetStoreAction::layer(p, layer, L::ChangeLayerType{LayerType::image(), {}}));
        store->dispatch(change);
        EXPECT_EQ(storedDisplayID(*store->layer(p.id, layer.id)), 81u);
    });
}

// The hashes the store writes are the ones of its own screens: a layer on a display the
// store has (and the system has not) hashes as resolved, stays current across actions, and
// a layer naming no display hashes the same whatever the screens.
TEST_F(ReductionContextTest, TheStoreHashesLayersAgainstTheScreensItsOwnerGives) {
    const auto s80 = screen(80, 0), s81 = screen(81, 1920);
    const std::vector<qtr::Screen> given{s80, s81};
    const ScreensQuery givenQuery = [given] { return given; };
    const ScreensQuery noScreens = [] { return std::vector<qtr::Screen>{}; };
    auto onScreen = [](qtr::ScreenCaptureKind kind, const qtr::Screen& display) {
        auto layer = layerOf(LayerType::scKit(kind), {1920, 1080});
        sckit::setDisplay(layer.specification.mutableState(), display, false);
        return layer;
    };
    auto area = onScreen(qtr::ScreenCaptureKind::cropRectOnScreen, s81);
    area = qtrPresetLayerReducer(
        L(L::SetCropAreaAndDisplay{qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{100, 100}, {800, 450}}, 1, false),
                                                      area.id, qtr::Size{1920, 1080}, area.transform),
                                   s81}),
        area, withScreens(given));
    auto window = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), {800, 600});
    sckit::setSingleWindowInfo(window.specification.mutableState(),
                               qtr::PickerResult{qtr::ScreenCaptureKind::singleWindow, {42}, {"Doc"}, {"org.editor"}});
    struct Row {
        std::string name;
        PresetLayer layer;
        bool namesADisplay;
    };
    const std::vector<Row> rows{
        {"the entire screen of the second screen", onScreen(qtr::ScreenCaptureKind::entireScreen, s81), true},
        {"an area on the second screen", area, true},
        {"a window", window, false},
    };
    main.onMain([&] {
        store->setScreensProvider(givenQuery);
        Preset p("Main");
        for (const auto& row : rows) p.layers.push_back(row.layer);
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->dispatch(PresetStoreAction::preset(p, PresetAction::DeselectAllLayers{}));
        const bool showSelf = PresetLayer::showSelfInRecordingDefault();
        const auto directory = store->captureDeviceDirectory();
        const auto& devices = *directory;
        for (const auto& row : rows) {
            const auto first = *store->layer(p.id, row.layer.id);
            EXPECT_EQ(first.hashes, first.freshChangeDetectionHashes(showSelf, givenQuery, devices)) << row.name;
            for (auto id : kAllChangeDetectionIdentifiers)
                EXPECT_EQ(first.hashes.at(id), first.changeHash(id, givenQuery, devices)) << row.name;
            EXPECT_TRUE(first.changeDetectionHashesCurrent(showSelf, givenQuery, devices)) << row.name;
            // Resolving the display counts: without it the layer hashes otherwise.
            EXPECT_EQ(first.hashes != first.freshChangeDetectionHashes(showSelf, noScreens, devices), row.namesADisplay)
                << row.name;
        }
        store->dispatch(PresetStoreAction::preset(p, PresetAction::DeselectAllLayers{}));
        for (const auto& row : rows) {
            const auto before = store->layer(p.id, row.layer.id);
            EXPECT_EQ(before->hashes, before->freshChangeDetectionHashes(showSelf, givenQuery, devices)) << row.name;
        }
    });
}

// A dispatch hashes again only the layers it changed, and the layers whose display came,
// went or moved: a layer that names a display is not hashed again for being on one.
TEST_F(ReductionContextTest, TheStoreHashesALayerAgainOnlyWhenItOrWhatItReadsOfTheMachineChanged) {
    const auto s80 = screen(80, 0), s81 = screen(81, 1920);
    std::vector<qtr::Screen> connected{s80, s81};
    auto window = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), {800, 600});
    sckit::setSingleWindowInfo(window.specification.mutableState(),
                               qtr::PickerResult{qtr::ScreenCaptureKind::singleWindow, {42}, {"Doc"}, {"org.editor"}});
    Preset p("Main");
    constexpr int kOnDisplay = 6;
    for (int i = 0; i < kOnDisplay; ++i) {
        auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {1920, 1080});
        sckit::setDisplay(layer.specification.mutableState(), i % 2 ? s81 : s80, false);
        p.layers.push_back(layer);
    }
    p.layers.push_back(window);
    p.layers.push_back(layerOf(LayerType::image(), {640, 360}));
    const auto total = static_cast<std::uint64_t>(p.layers.size());
    main.onMain([&] {
        store->setScreensProvider([&connected] { return connected; });
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        auto hashings = [since = PresetLayer::changeHashingsMade()]() mutable {
            const auto now = PresetLayer::changeHashingsMade();
            return now - std::exchange(since, now);
        };
        const auto deselect = PresetStoreAction::preset(p, PresetAction::DeselectAllLayers{});
        store->dispatch(deselect);
        EXPECT_EQ(hashings(), total) << "every layer is hashed once";
        store->dispatch(deselect);
        EXPECT_EQ(hashings(), 0u) << "nothing changed";
        store->dispatch(PresetStoreAction::layer(p, window, L::ChangeNameAndSetEdited{"Renamed"}));
        EXPECT_EQ(hashings(), 1u) << "one layer changed";

        // The second display moves: the layers on it hash otherwise, the others as before.
        const auto before = preset();
        connected = {s80, screen(81, 3840)};
        store->dispatch(deselect);
        EXPECT_EQ(hashings(), static_cast<std::uint64_t>(kOnDisplay / 2));
        const auto after = preset();
        const ScreensQuery now = [&connected] { return connected; };
        const bool showSelf = PresetLayer::showSelfInRecordingDefault();
        for (std::size_t i = 0; i < after.layers.size(); ++i) {
            const auto& layer = after.layers[i];
            const bool onMoved = i < kOnDisplay && i % 2 == 1;
            EXPECT_EQ(layer.hashes != before.layers[i].hashes, onMoved) << i;
            EXPECT_EQ(layer.hashes, layer.freshChangeDetectionHashes(showSelf, now, *store->captureDeviceDirectory())) << i;
            EXPECT_TRUE(layer.changeDetectionHashesCurrent(showSelf, now, *store->captureDeviceDirectory())) << i;
        }
        // The moved display goes: its layers hash otherwise again.
        hashings();
        connected = {s80};
        store->dispatch(deselect);
        EXPECT_EQ(hashings(), static_cast<std::uint64_t>(kOnDisplay / 2));
    });
}

TEST_F(ReductionContextTest, TwoStoresOnTwoThreadsSizeTheSameActionToTheirOwnRenderSizes) {
    Preset p("Main");
    const auto layer = layerOf(LayerType::image(), {640, 360});
    p.layers.push_back(layer);
    Dovovo6Store wide, narrow;
    main.onMain([&] {
        for (auto* s : {&wide, &narrow}) s->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        wide.dispatch(UIAction(UIAction::SetRenderSize{{1920, 1080}}));
        narrow.dispatch(UIAction(UIAction::SetRenderSize{{1280, 720}}));
    });

    // Both reductions are inside the layer reducer together: each waits there for the other
    // before the layer is sized.
    std::barrier both(2);
    const auto action = PresetStoreAction::preset(
        p, PresetAction::Layers{{layer, layer},
                                {L(L::ExternalLayerReducer{"meet", [&](PresetLayer&) { both.arrive_and_wait(); }}),
                                 L(L::SetSizeToPercent{0.5})}});
    auto reduceOnThisThread = [&](Dovovo6Store& store) {
        // This thread stands in for the store's main thread.
        qtr::detail::ExecutorScope onMain(&qtr::mainQueue(), &main.queue(), "com.qtr.main");
        store.dispatch(action);
    };
    std::thread first(reduceOnThisThread, std::ref(wide));
    std::thread second(reduceOnThisThread, std::ref(narrow));
    first.join();
    second.join();

    // Half the render width over the layer's 640 points.
    EXPECT_DOUBLE_EQ(wide.layer(p.id, layer.id)->transform.scale().x, 0.5 * 1920 / 640);
    EXPECT_DOUBLE_EQ(narrow.layer(p.id, layer.id)->transform.scale().x, 0.5 * 1280 / 640);
}

// One device identifier that is a camera in one store's directory and a microphone in the
// other's (and unknown to the process's): the two reduce the same actions on two threads at
// once, and each names the layer, records its grants and sets the preset's video and audio
// by its own directory.
TEST_F(ReductionContextTest, TwoStoresOnTwoThreadsResolveTheSameDeviceInTheirOwnDirectories) {
    struct Row {
        std::string name;
        CaptureDeviceInfo device;
        bool video, audio;
    };
    const std::vector<Row> rows{{"camera", {"shared-id", "Side Camera", false, true, false}, true, false},
                                {"microphone", {"shared-id", "Lapel Microphone", true, false, false}, false, true}};
    std::vector<std::optional<Preset>> out(rows.size());
    const auto layer = layerOf(LayerType::image(), {640, 360});
    Preset preset("Devices");
    preset.layers.push_back(layer);
    const std::vector<qtr::AskPermissionResponse> granted{
        {qtr::AskPermissionTarget::camera, qtr::AskAuthorizationStatus{3}},
        {qtr::AskPermissionTarget::microphone, qtr::AskAuthorizationStatus{3}}};
    std::barrier meet(static_cast<std::ptrdiff_t>(rows.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < rows.size(); ++i)
        threads.emplace_back([&, i] {
            const auto& row = rows[i];
            ReductionContext context;
            context.captureDevices = std::make_shared<FixedCaptureDeviceDirectory>(std::vector{row.device});
            meet.arrive_and_wait();
            auto p = qtrPresetReducer(
                PresetAction(PresetAction::Layer{layer, L(L::ChangeLayerType{LayerType::avfDevice("shared-id"), {}})}),
                preset, context);
            p = qtrPresetReducer(PresetAction(PresetAction::PropagatePermissions{granted}), p, context);
            QTRPresetsState presets;
            presets.presets = {p};
            presets.selectedPresetID = p.id;
            out[i] = qtrPresetStoreReducer(ComputeIfPresetHasVideoAndAudio(), presets, context).presets[0];
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_TRUE(out[i]) << row.name;
        const auto& state = out[i]->layers[0].state();
        EXPECT_EQ(state.parameter("computedLayerName"), row.device.localizedName) << row.name;
        EXPECT_EQ(state.parameter("avfCameraPermissionGranted").has_value(), row.video) << row.name;
        EXPECT_EQ(state.parameter("avfMicrophonePermissionGranted").has_value(), row.audio) << row.name;
        EXPECT_EQ(out[i]->renderSettings.videoSettings.recordVideo(), row.video) << row.name;
        EXPECT_EQ(out[i]->renderSettings.audioSettings.recordAudio, row.audio) << row.name;
    }
}

// Two stores whose resolvers know one output identifier by different names: choosing it in
// each resolves it with that store's resolver, and an identifier only the fixture's
// resolver knows falls back to the store's own default output.
TEST_F(ReductionContextTest, EachStoreResolvesTheChosenOutputDeviceWithItsOwnResolver) {
    auto resolverNaming = [](const std::string& name) {
        auto outputs = std::make_shared<dovovo::testing::FixedOutputDevices>();
        outputs->devices = {{"shared_out", name}};
        outputs->defaultDevice = OutputDeviceRef{"default_out", name + " default"};
        return outputs;
    };
    Dovovo6Store other;
    store->setOutputDeviceResolver(resolverNaming("Desk"));
    other.setOutputDeviceResolver(resolverNaming("Studio"));
    auto choose = [](Dovovo6Store& s, const std::string& uid) {
        s.dispatch(PresetStoreAction::preset(*s.getState().presets.selectedPreset(), PresetAction::SetAudioOutputDevice{uid}));
        return s.getState().presets.selectedPreset()->renderSettings.audioSettings.selectedOutput;
    };
    main.onMain([&] {
        for (Dovovo6Store* s : {store.get(), &other}) {
            Preset p("Output");
            s->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
            s->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        }
        EXPECT_EQ(choose(*store, "shared_out"), (OutputDeviceRef{"shared_out", "Desk"}));
        EXPECT_EQ(choose(other, "shared_out"), (OutputDeviceRef{"shared_out", "Studio"}));
        // "test_out" is the fixture's output only.
        EXPECT_EQ(choose(*store, "test_out"), (OutputDeviceRef{"default_out", "Desk default"}));
    });
}

}  // namespace
