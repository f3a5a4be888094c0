#include <gtest/gtest.h>

#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;

namespace {

Preset named(const char* name, PresetMode mode) {
    Preset p(name);
    p.mode = mode;
    return p;
}

class PresetsStateTest : public dovovo::testing::ModelTest {
protected:
    Preset a = named("A", PresetMode::simple), b = named("B", PresetMode::simple), c = named("C", PresetMode::simple);
    Preset x = named("X", PresetMode::advanced), y = named("Y", PresetMode::advanced);
    QTRPresetsState state() const {
        QTRPresetsState s;
        s.presets = {a, x, b, y, c};
        return s;
    }
};

}  // namespace

TEST_F(PresetsStateTest, RemovingTheSelectedPresetSelectsItsNeighbourInItsOwnMode) {
    struct Case {
        const Preset* removed;
        const Preset* selected;
        const Preset* expected;
    };
    const std::vector<Case> cases = {{&b, &b, &c}, {&c, &c, &b}, {&a, &c, &c}, {&y, &y, &x}, {&x, &b, &b}};
    for (const auto& k : cases) {
        auto s = state();
        s.selectPreset(k.selected->id);
        auto next = qtrPresetStoreReducer(PresetStoreAction(PresetStoreAction::Remove{*k.removed}), s);
        EXPECT_FALSE(next.findPreset(k.removed->id)) << k.removed->name;
        EXPECT_EQ(next.selectedPresetID, k.expected->id) << "removing " << k.removed->name;
    }
    // The only preset of its mode: nothing selected, its last-used identifier cleared.
    QTRPresetsState s;
    s.presets = {a, x};
    s.selectPreset(a.id);
    s = qtrPresetStoreReducer(PresetStoreAction(PresetStoreAction::Remove{a}), s);
    EXPECT_FALSE(s.selectedPresetID);
    EXPECT_FALSE(s.lastSelectedSimpleModePresetID);
}

TEST_F(PresetsStateTest, SelectionAndViewMode) {
    auto s = state();
    s.viewMode = PresetMode::advanced;
    s.lastSelectedProModePresetID = y.id;
    s.selectPreset(b.id);
    EXPECT_EQ(s.viewMode, PresetMode::simple);
    EXPECT_EQ(s.lastSelectedSimpleModePresetID, b.id);
    EXPECT_EQ(s.lastSelectedProModePresetID, y.id);

    qtr::testing::LogCapture log(storelog::app(), qtr::log::Level::info);
    s.setViewMode(PresetMode::simple);  // unchanged: nothing logged
    EXPECT_TRUE(log.lines().empty());
    s.lastSelectedProModePresetID.reset();
    s.setViewMode(PresetMode::advanced);
    EXPECT_EQ(s.selectedPresetID, x.id);  // the first advanced preset
    EXPECT_EQ(s.viewMode, PresetMode::advanced);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Switching to last used advanced preset"});

    // Selecting a preset that does not exist keeps the view mode and the remembered ones.
    auto before = s;
    s = qtrPresetStoreReducer(PresetStoreAction(PresetStoreAction::Select{named("ghost", PresetMode::simple)}), s);
    EXPECT_EQ(s, before);
}

TEST_F(PresetsStateTest, AStaleRememberedPresetGivesTheModesFirstPreset) {
    struct Case {
        const char* what;
        std::optional<QUuid> remembered;
        PresetMode mode;
        std::optional<QUuid> expected;
    };
    const QUuid gone = QUuid::createUuid();
    const std::vector<Case> cases = {
        {"gone simple", gone, PresetMode::simple, a.id},
        {"gone advanced", gone, PresetMode::advanced, x.id},
        {"a preset of the other mode", y.id, PresetMode::simple, a.id},
        {"still there", c.id, PresetMode::simple, c.id},
    };
    for (const auto& k : cases) {
        auto s = state();
        s.viewMode = k.mode == PresetMode::simple ? PresetMode::advanced : PresetMode::simple;
        s.selectedPresetID.reset();
        (k.mode == PresetMode::simple ? s.lastSelectedSimpleModePresetID : s.lastSelectedProModePresetID) = k.remembered;
        s.setViewMode(k.mode);
        EXPECT_EQ(s.selectedPresetID, k.expected) << k.what;
        EXPECT_EQ(k.mode == PresetMode::simple ? s.lastSelectedSimpleModePresetID : s.lastSelectedProModePresetID,
                  k.expected)
            << k.what;
        ASSERT_TRUE(s.selectedPreset()) << k.what;
    }
    // No preset of the mode at all: nothing selected, nothing remembered.
    QTRPresetsState s;
    s.presets = {x};
    s.viewMode = PresetMode::advanced;
    s.lastSelectedSimpleModePresetID = gone;
    s.setViewMode(PresetMode::simple);
    EXPECT_FALSE(s.selectedPresetID);
    EXPECT_FALSE(s.lastSelectedSimpleModePresetID);
}

TEST_F(PresetsStateTest, EmptyStateCodingAndDeviceLookup) {
    QTRPresetsState empty;
    EXPECT_EQ(empty.toJSON().dump(),
              R"({"presets":[],"selectedPresetID":null,"momento":null,"participantState":{},)"
              R"("lastProModePresetID":null,"lastSimpleModePresetID":null,"viewMode":"simple"})");
    EXPECT_EQ(QTRPresetsState::fromJSON(empty.toJSON(), *deviceDirectory), empty);
    EXPECT_THROW(QTRPresetsState::fromJSON(Json::parse(R"({"presets":[],"selectedPresetID":null,"viewMode":"odd"})"),
                                           *deviceDirectory),
                 ModelDecodingError);

    auto s = state();
    auto withDevice = [](const char* primary, const char* secondary) {
        auto l = PresetLayer::emptyLayer();
        l.id = QUuid::createUuid();
        if (primary) l.specification.mutableState().setParameter("avDeviceID", std::string(primary));
        if (secondary) l.specification.mutableState().setParameter("secondaryAvDeviceID", std::string(secondary));
        return l;
    };
    s.presets[0].layers = {withDevice("cam-1", "mic-9")};
    s.presets[1].layers = {withDevice(nullptr, "mic-9")};
    auto [p, l] = s.firstPresetAndLayer(std::string("mic-9"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, x.id);  // the layer whose own device differs does not match
    EXPECT_FALSE(s.layer(a.id, s.presets[1].layers[0].id));
    EXPECT_EQ(s.description(), "QTRPreset_Store: 5 presets: A, X, B, Y, C");
}

TEST(UIStateReducer, SetsOneFieldAndLogsSizes) {
    qtr::testing::LogCapture log(storelog::ui(), qtr::log::Level::debug);
    UIState s;
    s.errorToShowUser = "old";
    s.isInLiveDragOrResize = true;
    auto r = qtrUIStoreReducer(UIAction(UIAction::SetRenderSize{{1920, 1080}}), s);
    EXPECT_EQ(r.currentRenderSizeInPixels.width, 1920);
    EXPECT_EQ(r.errorToShowUser, "old");
    EXPECT_TRUE(r.isInLiveDragOrResize);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Set render size to: (1920.0, 1080.0) (pixels)"});
    EXPECT_EQ(qtrUIStoreReducer(UIAction(UIAction::ShowErrorToUser{""}), s).errorToShowUser, "");
    EXPECT_EQ(qtrUIStoreReducer(PresetStoreAction(PresetStoreAction::Clear{}), s), s);
    auto j = s.toJSON();
    EXPECT_EQ(UIState::fromJSON(j), s);
    j.erase("errorToShowUser");
    EXPECT_THROW(UIState::fromJSON(j), ModelDecodingError);
}
