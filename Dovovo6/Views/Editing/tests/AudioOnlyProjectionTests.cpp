// The audio-only projection: its four fields for each kind of selected preset, and its
// observables, which follow the selected preset (of one store, or of the store installed)
// and are silent while nothing of it changes.
#include <gtest/gtest.h>

#include "Dovovo6/Interface/Projections/AudioOnlyProjection.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"

using namespace dovovo;

namespace {

PresetLayer deviceLayer(const std::string& id) {
    InputSpecificationState state(LayerType::avfDevice(id));
    state.setParameter("avDeviceID", id);
    state.setParameter("isConnected", "true");
    return PresetLayer(QUuid::createUuid(), 0, id, false, InputSpecification(std::move(state)),
                       qtr::ResponsiveLayerLayout3Transform());
}

Preset presetOf(std::vector<PresetLayer> layers, PresetMode mode, const std::string& simpleType = "") {
    Preset preset("P");
    preset.mode = mode;
    preset.layers = std::move(layers);
    if (!simpleType.empty()) preset.simpleModeState.parameters["type"] = simpleType;
    return preset;
}

std::shared_ptr<const CaptureDeviceDirectory> devices() {
    return std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{{"mic", "Mic", true, false, false}, {"cam", "Cam", false, true, false}});
}

class AudioOnlyTest : public ::testing::Test {
protected:
    dovovo::testing::MainQueueScope main;
    std::shared_ptr<Dovovo6Store> store = std::make_shared<Dovovo6Store>();
    void SetUp() override { store->setCaptureDeviceDirectory(devices()); }
    void select(const Preset& preset) {
        main.onMain([&] {
            store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
            store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        });
    }
};

}  // namespace

TEST(AudioOnlyProjection, FieldsForEachKindOfPreset) {
    struct Row {
        const char* what;
        std::optional<Preset> preset;
        AudioOnlyProjection expected;
        bool face;
    };
    const auto p = [](bool audioOnly, PresetMode mode, std::int64_t layers, std::int64_t visible) {
        AudioOnlyProjection a;
        a.isAudioOnly = audioOnly;
        a.mode = mode;
        a.numberOfLayersProMode = layers;
        a.numberOfVisibleLayersInProMode = visible;
        return a;
    };
    const Row rows[] = {
        {"no preset", std::nullopt, p(false, PresetMode::simple, 0, 0), false},
        {"simple, audio only", presetOf({}, PresetMode::simple, "audioOnly"), p(true, PresetMode::simple, 0, 0), true},
        {"simple, a display; its layers are not counted", presetOf({deviceLayer("cam")}, PresetMode::simple, "screenOrArea"),
         p(false, PresetMode::simple, 0, 0), false},
        {"pro, three layers, one with video",
         presetOf({deviceLayer("mic"), deviceLayer("cam"), deviceLayer("mic")}, PresetMode::advanced),
         p(false, PresetMode::advanced, 3, 1), false},
        {"pro, two layers, none with video", presetOf({deviceLayer("mic"), deviceLayer("mic")}, PresetMode::advanced),
         p(true, PresetMode::advanced, 2, 0), true},
        {"pro, no layers", presetOf({}, PresetMode::advanced), p(false, PresetMode::advanced, 0, 0), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const AudioOnlyProjection got(row.preset, *devices());
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(got.showsAudioOnlyFace(), row.face);
    }
}

TEST_F(AudioOnlyTest, WithoutAStoreTheValueIsAbsentAndTheStreamEnds) {
    int values = 0;
    bool ended = false;
    auto sub = AudioOnlyProjection::publisher(nullptr).subscribe(qtr::rx::Observer<std::optional<AudioOnlyProjection>>{
        [&](const std::optional<AudioOnlyProjection>& v) {
            ++values;
            EXPECT_FALSE(v);
        },
        [&](qtr::rx::Completion) { ended = true; }});
    EXPECT_EQ(values, 1);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(AudioOnlyProjection::makeObservable(std::shared_ptr<Dovovo6Store>())->current());
}

TEST_F(AudioOnlyTest, TheObservableFollowsTheSelectedPresetAndDropsRepeats) {
    auto audioOnly = AudioOnlyProjection::makeObservable(store);
    ASSERT_TRUE(audioOnly->current());
    EXPECT_EQ(*audioOnly->current(), AudioOnlyProjection());
    std::vector<bool> seen;
    auto sub = audioOnly->objectDidChange.sink([&](const auto& c) { seen.push_back(c.now && c.now->isAudioOnly); });

    const Preset mics = presetOf({deviceLayer("mic")}, PresetMode::advanced);
    select(mics);
    main.queue().runUntilIdle();
    ASSERT_TRUE(audioOnly->current());
    EXPECT_TRUE(audioOnly->current()->isAudioOnly);
    EXPECT_EQ(audioOnly->current()->numberOfLayersProMode, 1);

    // A change that leaves the four fields alone publishes nothing.
    const auto before = seen.size();
    main.onMain([&] { store->dispatch(PresetStoreAction::preset(mics, PresetAction::ChangePresetName{"Renamed"})); });
    main.queue().runUntilIdle();
    EXPECT_EQ(seen.size(), before);

    // A camera added gives the preset a picture.
    main.onMain([&] { store->dispatch(PresetStoreAction::preset(mics, PresetAction::AddLayer{deviceLayer("cam")})); });
    main.queue().runUntilIdle();
    ASSERT_TRUE(audioOnly->current());
    EXPECT_FALSE(audioOnly->current()->isAudioOnly);
    EXPECT_EQ(audioOnly->current()->numberOfVisibleLayersInProMode, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back());
}

TEST_F(AudioOnlyTest, TheInstalledStoresObservableStartsFromTheStoreGivenAndFollowsEachInstallation) {
    const Preset mics = presetOf({deviceLayer("mic")}, PresetMode::advanced);
    select(mics);
    qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>> installations{nullptr};

    // No store installed: absent.
    auto before = AudioOnlyProjection::makeObservable(nullptr, installations);
    EXPECT_FALSE(before->current());

    // A store installed later is followed from its state at installation, then its changes.
    main.onMain([&] { installations.send(store); });
    ASSERT_TRUE(before->current());
    EXPECT_TRUE(before->current()->isAudioOnly);
    main.onMain([&] { store->dispatch(PresetStoreAction::preset(mics, PresetAction::AddLayer{deviceLayer("cam")})); });
    ASSERT_TRUE(before->current());
    EXPECT_FALSE(before->current()->isAudioOnly);

    // The store installed now gives the value at once, before any delivery.
    auto now = AudioOnlyProjection::makeObservable(store, installations);
    ASSERT_TRUE(now->current());
    EXPECT_FALSE(now->current()->isAudioOnly);
    EXPECT_EQ(now->current()->numberOfVisibleLayersInProMode, 1);

    // The store removed: both are absent again.
    main.onMain([&] { installations.send(nullptr); });
    EXPECT_FALSE(before->current());
    EXPECT_FALSE(now->current());
}
