#include <gtest/gtest.h>

#include <filesystem>

#include <QTemporaryDir>
#include <QTest>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "Dovovo6/Views/DebugViews/PresetDebuggingView.h"
#include "Dovovo6/Views/DebugViews/SyncStateDebugView.h"
#include "Dovovo6/Views/DebugViews/UIStateView.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {
namespace {

using paneltest::makeLayer;
using paneltest::pumpUntil;
using paneltest::StoreFixture;
using State = OptionIndicator::State;

// A synchroniser that keeps records only for the layers it is given.
class RecordingSync final : public NoOpPresetLayerSynchronization {
public:
    std::map<QUuid, SyncInfoRef> records;
    qtr::Task<SyncInfoRef> syncInfo(QUuid id) override {
        auto it = records.find(id);
        co_return it == records.end() ? nullptr : it->second;
    }
};

PresetLayer imageLayer(const std::string& name, std::map<std::string, std::string> parameters = {}) {
    InputSpecificationState state(LayerType::image());
    for (const auto& [k, v] : parameters) state.mutableParameters()[k] = v;
    return makeLayer(std::move(state), 0, name);
}

class DebugViews : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
};

// ---------------------------------------------------------------- tag

TEST_F(DebugViews, TagsTurnGreenAtOnceAndFadeOnlyAwayFromGreen) {
    OptionIndicator tag("CALayer", State::off);
    EXPECT_EQ(tag.currentColour(), OptionIndicator::colour(State::off));
    tag.setState(State::on);
    EXPECT_FALSE(tag.isFading());
    EXPECT_EQ(tag.currentColour(), OptionIndicator::colour(State::on));
    tag.setState(State::undetermined);
    EXPECT_TRUE(tag.isFading()) << "away from green eases over 0.55 s";
    EXPECT_TRUE(pumpUntil([&] { return !tag.isFading(); }));
    EXPECT_EQ(tag.currentColour(), OptionIndicator::colour(State::undetermined));
    tag.setState(State::off);
    EXPECT_FALSE(tag.isFading()) << "orange to gray keeps the animation key: no fade";
    EXPECT_EQ(tag.currentColour(), OptionIndicator::colour(State::off));
    // Three colours, all different.
    EXPECT_NE(OptionIndicator::colour(State::on), OptionIndicator::colour(State::off));
    EXPECT_NE(OptionIndicator::colour(State::off), OptionIndicator::colour(State::undetermined));
    EXPECT_NE(OptionIndicator::colour(State::on), OptionIndicator::colour(State::undetermined));
}

TEST_F(DebugViews, TheSoundTagComparesWhatIsWithWhatShouldBe) {
    EXPECT_EQ(audioOutputStreamState(true, true), State::on);
    EXPECT_EQ(audioOutputStreamState(true, false), State::undetermined);
    EXPECT_EQ(audioOutputStreamState(false, true), State::undetermined);
    EXPECT_EQ(audioOutputStreamState(false, false), State::off);
}

TEST_F(DebugViews, APermissionCountsOnlyWhenItsParameterIsExactlyTrue) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"true", true}, {"True", false}, {"TRUE", false}, {"yes", false}, {"", false}, {std::nullopt, false}};
    for (const auto& [value, granted] : cases) {
        std::map<std::string, std::string> p;
        if (value) p = {{"scKitPermissionGranted", *value}, {"avfMicrophonePermissionGranted", *value}};
        SyncStateFacts facts;
        readPermissions(imageLayer("L", p), facts);
        EXPECT_EQ(facts.hasSCKitPermission, granted) << value.value_or("(missing)");
        EXPECT_EQ(facts.hasMicPermission, granted);
        EXPECT_FALSE(facts.hasCameraPermission);
    }
}

// ---------------------------------------------------------------- projection

TEST_F(DebugViews, ALayerSnapshotIsConnectedUnlessItsParameterIsMissingOrFalse) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"false", false}, {"true", true}, {"maybe", true}};
    for (const auto& [value, connected] : cases) {
        std::map<std::string, std::string> p;
        if (value) p["isConnected"] = *value;
        StoreFixture f({imageLayer("L", p)});
        auto projection = LayerDebugProjection::fromState(*f.store, f.store->getState(), f.layer().id);
        ASSERT_TRUE(projection);
        EXPECT_EQ(projection->connected, connected) << value.value_or("(missing)");
        EXPECT_EQ(projection->layerInStore()->id, f.layer().id);
    }
}

TEST_F(DebugViews, SnapshotsOfTwoStoresDifferAndADeselectionEmptiesTheObservable) {
    auto layer = imageLayer("L");
    StoreFixture a({layer}), b({layer});
    const auto fromA = LayerDebugProjection(*a.store, a.preset(), a.layer());
    const auto fromB = LayerDebugProjection(*b.store, a.preset(), a.layer());
    EXPECT_FALSE(fromA == fromB);
    EXPECT_TRUE(fromA == LayerDebugProjection(*a.store, a.preset(), a.layer()));
    EXPECT_FALSE(LayerDebugProjection::fromState(*a.store, a.store->getState(), QUuid::createUuid()));

    auto observable = layerDebugProjection(*a.store, layer.id);
    ASSERT_TRUE(observable->current());
    a.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{a.preset()}));
    EXPECT_TRUE(pumpUntil([&] { return !observable->current().has_value(); }));
}

// ---------------------------------------------------------------- synchronisation facts

TEST_F(DebugViews, FactsFollowTheSynchronisersRecord) {
    auto sync = std::make_shared<RecordingSync>();
    auto layer = imageLayer("Pic", {{"avfCameraPermissionGranted", "true"}});
    Preset preset("P");
    preset.layers = {layer};
    auto renderer = std::make_shared<RendererForPreset>(QUuid::createUuid(), preset, sync);
    std::function<std::shared_ptr<RendererForPreset>()> current = [renderer] { return renderer; };
    // Runs one gathering on the main queue and waits for it there.
    auto gather = [&] {
        auto result = std::make_shared<std::optional<SyncStateFacts>>();
        qtr::spawn(qtr::mainQueue(), [](auto r, std::shared_ptr<RendererForPreset> renderer, PresetLayer layer,
                                        std::function<std::shared_ptr<RendererForPreset>()> current) -> qtr::Task<void> {
            auto task = gatherSyncFacts(renderer, layer, current);
            *r = co_await std::move(task);
        }(result, renderer, layer, current));
        EXPECT_TRUE(pumpUntil([&] { return result->has_value(); }));
        return result->value_or(SyncStateFacts{});
    };

    auto none = gather();
    EXPECT_FALSE(none.haveSyncInfo);
    EXPECT_FALSE(none.haveCALayer);
    EXPECT_EQ(none.videoFrames, 0);
    EXPECT_FALSE(none.shouldHaveStream || none.audioStreamSet || none.hasAudioSource);
    EXPECT_FALSE(none.isLayerInComposition) << "a renderer without a composition";

    sync->records[layer.id] = SynchronizedLayerInfo::make(1, SyncProperties(preset.id, layer), {}, nullptr);
    auto some = gather();
    EXPECT_TRUE(some.haveSyncInfo);
    EXPECT_FALSE(some.haveCALayer) << "no rendered layer";
    EXPECT_FALSE(some.audioStreamSet) << "no screen-capture source";
}

TEST_F(DebugViews, WithoutARenderingStoreOnlyTheDividerAndAGrayChangeRowShow) {
    StoreFixture f({imageLayer("L")});
    SyncStateDebugView view(layerDebugProjection(*f.store, f.layer().id), nullptr, nullptr);
    view.show();
    EXPECT_FALSE(view.layerRowsShown());
    EXPECT_EQ(view.syncNumberText(), "Sync #: 0");
    for (const char* id : {"affectsSource", "affectsSCKitAudio", "audioVolumeOrMix", "requiresRepaint",
                           "requiresRelayout", "connectionChange"}) {
        ASSERT_TRUE(view.tag(id)) << id;
        EXPECT_EQ(view.tag(id)->state(), State::off) << id;
    }
}

TEST_F(DebugViews, TheChangeRowFollowsTheLastSynchronisationAndTheRowsTheLayer) {
    auto layer = imageLayer("L", {{"scKitPermissionGranted", "true"}});
    StoreFixture f({layer});
    auto rendering = std::make_shared<RenderingStore>(GlobalRenderingState());
    SyncStateDebugView view(layerDebugProjection(*f.store, layer.id), nullptr, rendering);
    view.show();
    EXPECT_FALSE(view.layerRowsShown()) << "no renderer yet";

    SynchronizationChanges changes = GlobalRenderingState::placeholderSyncState();
    changes.syncNumber = 3000000000LL;
    changes.changeSummary.changed[ChangeDetectionIdentifiers::requiresRelayout] = 1;
    rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetLastSyncState{changes}));
    EXPECT_TRUE(pumpUntil([&] { return view.syncNumberText() == "Sync #: 3000000000"; }));
    EXPECT_EQ(view.tag("requiresRelayout")->state(), State::on);
    EXPECT_EQ(view.tag("affectsSource")->state(), State::off);
    changes.syncNumber = 3000000001LL;
    changes.changeSummary.changed.clear();
    rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetLastSyncState{changes}));
    EXPECT_TRUE(pumpUntil([&] { return view.tag("requiresRelayout")->state() == State::off; }));

    auto sync = std::make_shared<RecordingSync>();
    auto renderer = std::make_shared<RendererForPreset>(QUuid::createUuid(), f.preset(), sync);
    rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{renderer}));
    EXPECT_TRUE(pumpUntil([&] { return view.layerRowsShown(); }));
    view.refreshNow();
    EXPECT_EQ(view.tag("SCKit")->state(), State::on);
    EXPECT_EQ(view.tag("Mic")->state(), State::off);
    EXPECT_EQ(view.hasSyncInfoText(), "Has sync info: NO");

    sync->records[layer.id] = SynchronizedLayerInfo::make(1, SyncProperties(f.preset().id, layer), {}, nullptr);
    view.refreshNow();
    EXPECT_TRUE(pumpUntil([&] { return view.hasSyncInfoText() == "Has sync info: YES"; }));

    // The layer leaves the store: the rows go.
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{f.preset()}));
    EXPECT_TRUE(pumpUntil([&] { return !view.layerRowsShown(); }));
}

// ---------------------------------------------------------------- data sources

TEST_F(DebugViews, TheInterfaceStatePanelRedrawsOnlyWhenTheInterfaceStateChanges) {
    auto fixture = std::make_shared<StoreFixture>(std::vector<PresetLayer>{imageLayer("L")});
    std::shared_ptr<Dovovo6Store> store(fixture, fixture->store.get());
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{812.4, 600}}));
    UIStateView view(store, nullptr);
    EXPECT_EQ(view.lines(), (QStringList{"UI State", "Render size (pixels): 0x0", "View canvas size (points): 812x600",
                                         "In Drag/Resize: false"}));
    store->dispatch(PresetStoreAction::preset(fixture->preset(), PresetAction::ChangePresetName{"Renamed"}));
    EXPECT_EQ(view.redraws(), 0) << "a preset edit leaves the interface state alone";
    store->dispatch(UIAction(UIAction::ShowErrorToUser{"oops"}));
    EXPECT_EQ(view.redraws(), 1) << "delivered on the store's own thread, no queue hop";
    store->dispatch(UIAction(UIAction::SetRenderSize{{1920, 1080}}));
    EXPECT_EQ(view.lines().at(1), "Render size (pixels): 1920x1080");
}

TEST_F(DebugViews, TheFallbackTextureStreamIsOneSharedEmptyTexture) {
    const auto& a = RenderingTextureDebugView::defaultTexturePublisher();
    EXPECT_EQ(&a, &RenderingTextureDebugView::defaultTexturePublisher());
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        int values = 0, ends = 0;
        bool emptyTexture = false;
        auto c = a.sink(
            [&](const std::optional<qtr::MetalTextureWrapper>& w) {
                ++values;
                emptyTexture = w.has_value() && !w->texture;
            },
            [&](qtr::rx::Completion) { ++ends; });
        EXPECT_EQ(values, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(emptyTexture);
    }
    RenderingTextureDebugView view;  // no rendering store here: it counts the fallback's one texture
    EXPECT_TRUE(pumpUntil([&] { return view.textureCounter() == 1; }));
    EXPECT_EQ(view.lines(), (QStringList{"Tex Pub Creates: 0", "Texture Count: 1"}));
}

// ---------------------------------------------------------------- preset view

TEST_F(DebugViews, VideoAndCropLinesSayNaWhereNothingIsKnown) {
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("d.json").toStdString())};
    Preferences prefs{defaults};
    qtr::VideoRenderSettings video("T", qtr::Size{1000, 600}, 30);
    video.setRecordingUseMp4(false);
    EXPECT_TRUE(videoSettingsLines(video, prefs).at(0).startsWith("Target Size: 1000x600, rate: 30.000000"));
    EXPECT_TRUE(videoSettingsLines(video, prefs).at(1).endsWith(", MP4: no"));
    prefs.setMakeWidthMultipleOf(true);
    EXPECT_EQ(videoSettingsLines(video, prefs).at(0), "Target Size: 992x600, rate: 30.000000");
    video = qtr::VideoRenderSettings("T", qtr::Size{1920, 1080}, 30);
    EXPECT_EQ(videoSettingsLines(video, prefs).at(0), "Target Size: 1920x1080, rate: 30.000000");

    EXPECT_EQ(cropSettingsLines(std::nullopt),
              (QStringList{"Crop Area: n/a, orig canvas (pixels): n/a", "Owner Layer ID: n/a"}));
    qtr::CropAreaState crop;
    EXPECT_TRUE(cropSettingsLines(crop).at(0).endsWith("orig canvas (pixels): n/a")) << "0 by 0";
    EXPECT_EQ(cropSettingsLines(crop).at(1), "Owner Layer ID: n/a");
    crop.originalCanvasSize = qtr::Size{1280, 0};
    crop.ownerID = QUuid("{6f1c2a6e-0000-4000-8000-000000000001}");
    EXPECT_TRUE(cropSettingsLines(crop).at(0).endsWith("orig canvas (pixels): 1280x0"));
    EXPECT_EQ(cropSettingsLines(crop).at(1), "Owner Layer ID: 6F1C2A6E-0000-4000-8000-000000000001");
}

TEST_F(DebugViews, ThePresetViewShowsTheSelectedPresetAndItsLayers) {
    auto fixture = std::make_shared<StoreFixture>(std::vector<PresetLayer>{imageLayer("One"), imageLayer("Two")});
    std::shared_ptr<Dovovo6Store> store(fixture, fixture->store.get());
    auto rendering = std::make_shared<RenderingStore>(GlobalRenderingState());
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("d.json").toStdString())};
    Preferences prefs{defaults};
    PresetDebuggingView view(nullptr, store, rendering, &prefs);
    view.resize(700, 500);
    view.show();
    const auto lines = view.presetLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(0), QString("Preset: Fixture  FPS: %1  Mode: advanced")
                               .arg(QString::asprintf("%lf", fixture->preset().renderSettings.videoSettings.targetFrameRate())));
    EXPECT_EQ(lines.at(1), "Crop Area: n/a, orig canvas (pixels): n/a");
    auto* layers = view.findChild<PresetLayersDebuggingView*>();
    ASSERT_TRUE(layers);
    EXPECT_EQ(layers->layerNames(), (QStringList{"One", "Two"}));

    store->dispatch(PresetStoreAction::preset(fixture->preset(), PresetAction::ExecuteCode{[](Preset& p) {
                                                  p.mode = PresetMode::simple;
                                                  p.renderSettings.videoSettings.setTargetFrameRate(25);
                                              }}));
    EXPECT_TRUE(pumpUntil([&] { return view.presetLines().value(0) == "Preset: Fixture  FPS: 25.000000  Mode: simple"; }));

    store->dispatch(PresetStoreAction(PresetStoreAction::Remove{fixture->preset()}));
    EXPECT_TRUE(pumpUntil([&] { return view.presetLines().isEmpty(); }));
    EXPECT_TRUE(pumpUntil([&] { return layers->emptyText() == "No Current Preset in presetProjection"; }));

    EXPECT_EQ(PresetDebuggingView::rightHandFrame(QRect(0, 0, 1920, 1000), 500), QRect(1420, 0, 500, 962));
}

TEST_F(DebugViews, APresetWithoutLayersListsNothing) {
    auto fixture = std::make_shared<StoreFixture>();
    std::shared_ptr<Dovovo6Store> store(fixture, fixture->store.get());
    PresetLayersDebuggingView view(store, nullptr, nullptr);
    EXPECT_TRUE(view.layerNames().isEmpty());
    EXPECT_EQ(view.emptyText(), "");
}

}  // namespace
}  // namespace dovovo
