#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"
#include "Dovovo6/Views/Properties/CropAreaHighlight.h"
#include "Dovovo6/Views/Properties/OneToOnePrompt.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "Dovovo6/Views/Properties/SCKitLayerProperties.h"
#include "Dovovo6/Views/Properties/SCKitPropsProjection.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"

namespace dovovo {
namespace {

using namespace paneltest;

// A capture layer with the switches the tests flip off (a new one shows the cursor and
// matches titles partially).
PresetLayer capture(qtr::ScreenCaptureKind kind, std::map<std::string, std::string> parameters = {}) {
    auto state = sckit::makeCaptureState(kind);
    state.setParameter("showCursor", "false");
    state.setParameter("partialMatching", "false");
    for (const auto& [k, v] : parameters) state.setParameter(k, v);
    return makeLayer(state, 0, "Capture");
}

// Projection -----------------------------------------------------------------------------

TEST(CaptureProjection, EachOfItsFieldsTakesPartInEquality) {
    qtr::uitest::ensureApplication();
    StoreFixture f({capture(qtr::ScreenCaptureKind::entireScreen)});
    Dovovo6Store other;
    const SCKitPropsProjection base(*f.store, f.preset(), f.layer(), true);
    using P = SCKitPropsProjection;
    const std::vector<std::pair<const char*, std::function<void(P&)>>> changes = {
        {"store", [&](P& p) { p.store = &other; }},
        {"layerID", [](P& p) { p.layerID = QUuid::createUuid(); }},
        {"layer", [](P& p) { p.layer.order += 1; }},
        {"layerEnabled", [](P& p) { p.layerEnabled = !p.layerEnabled; }},
        {"layerType", [](P& p) { p.layerType = LayerType::image(); }},
        {"presetID", [](P& p) { p.presetID = std::nullopt; }},
        {"presetName", [](P& p) { p.presetName = "Other"; }},
        {"sckitAudioEnabled", [](P& p) { p.sckitAudioEnabled = !p.sckitAudioEnabled; }},
        {"kind", [](P& p) { p.kind = qtr::ScreenCaptureKind::applications; }},
        {"showCursor", [](P& p) { p.showCursor = !p.showCursor; }},
        {"clickAnimations", [](P& p) { p.clickAnimations = !p.clickAnimations; }},
        {"clickAnimationsAndAccessibility", [](P& p) { p.clickAnimationsAndAccessibility = !p.clickAnimationsAndAccessibility; }},
        {"partialMatching", [](P& p) { p.partialMatching = !p.partialMatching; }},
        {"singleWindowInfo", [](P& p) { p.singleWindowInfo = qtr::PickerResult{}; }},
        {"apps", [](P& p) { p.apps.push_back("org.example.app"); }},
        {"hasSCKitPermission", [](P& p) { p.hasSCKitPermission = !p.hasSCKitPermission; }},
        {"hasCameraPermission", [](P& p) { p.hasCameraPermission = !p.hasCameraPermission; }},
        {"hasMicrophonePermission", [](P& p) { p.hasMicrophonePermission = !p.hasMicrophonePermission; }},
        {"flipHorizontal", [](P& p) { p.flipHorizontal = !p.flipHorizontal; }},
        {"flipVertical", [](P& p) { p.flipVertical = !p.flipVertical; }},
        {"display", [](P& p) { p.display = p.display ? std::nullopt : std::optional<std::uint32_t>(7); }},
        {"audioEnabled", [](P& p) { p.audioEnabled = !p.audioEnabled; }},
        {"videoSettings", [](P& p) { p.videoSettings = qtr::VideoRenderSettings("Other", {640, 360}, 15); }},
        {"cropSettings", [](P& p) { p.cropSettings = p.cropSettings ? std::nullopt : std::optional(qtr::CropAreaState{}); }},
        {"subjectLiftingEnabled", [](P& p) { p.subjectLiftingEnabled = !p.subjectLiftingEnabled; }},
        {"zoomEnabled", [](P& p) { p.zoomEnabled = !p.zoomEnabled; }},
        {"zoomAmount", [](P& p) { p.zoomAmount += 0.5; }},
        {"leftClickAnimationSettings", [](P& p) { p.leftClickAnimationSettings.name = "Other"; }},
        {"rightClickAnimationSettings", [](P& p) { p.rightClickAnimationSettings.name = "Other"; }},
    };
    EXPECT_EQ(changes.size(), 29u);
    EXPECT_TRUE(base == SCKitPropsProjection(*f.store, f.preset(), f.layer(), true));
    for (const auto& [field, change] : changes) {
        P changed = base;
        change(changed);
        EXPECT_FALSE(changed == base) << field;
    }
}

TEST(CaptureProjection, ReadsParametersByTheirExactTexts) {
    qtr::uitest::ensureApplication();
    struct Case {
        std::map<std::string, std::string> parameters;
        std::function<bool(const SCKitPropsProjection&)> holds;
        const char* what;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    (void)nan;
    const std::vector<Case> cases = {
        {{}, [](const auto& p) { return p.zoomAmount == 2.0; }, "zoomAmount missing reads 2.0"},
        {{{"zoomAmount", ""}}, [](const auto& p) { return p.zoomAmount == 2.0; }, "empty zoomAmount reads 2.0"},
        {{{"zoomAmount", "abc"}}, [](const auto& p) { return p.zoomAmount == 2.0; }, "not a number reads 2.0"},
        {{{"zoomAmount", "1.5"}}, [](const auto& p) { return p.zoomAmount == 1.5; }, "1.5"},
        {{{"flipHorizontal", "TRUE"}}, [](const auto& p) { return !p.flipHorizontal; }, "TRUE is not true"},
        {{{"flipHorizontal", "1"}}, [](const auto& p) { return !p.flipHorizontal; }, "1 is not true"},
        {{{"flipHorizontal", "true"}}, [](const auto& p) { return p.flipHorizontal; }, "true"},
        {{{"showCursor", "yes"}}, [](const auto& p) { return !p.showCursor; }, "yes is not true"},
        {{{"scKitPermissionGranted", "true"}}, [](const auto& p) { return p.hasSCKitPermission; }, "granted"},
        {{{"scKitPermissionGranted", "false"}}, [](const auto& p) { return !p.hasSCKitPermission; }, "refused"},
        {{{"screen", "not base64 !"}}, [](const auto& p) { return !p.display; }, "undecodable screen"},
        {{{"audioEnabled", "true"}, {"enabled", "false"}}, [](const auto& p) { return !p.audioEnabled; },
         "audio needs the layer enabled"},
        {{{"audioEnabled", "true"}, {"enabled", "true"}}, [](const auto& p) { return p.audioEnabled; }, "audio on"},
    };
    for (const auto& c : cases) {
        StoreFixture f({capture(qtr::ScreenCaptureKind::entireScreen, c.parameters)});
        EXPECT_TRUE(c.holds(SCKitPropsProjection(*f.store, f.preset(), f.layer(), true))) << c.what;
    }
}

TEST(CaptureProjection, PermissionFlagsConcernOnlyTheirLayerTypeAndClickNeedsAccessibility) {
    qtr::uitest::ensureApplication();
    InputSpecificationState cameraState = paneltest::stateOf(LayerType::avfDevice(camera().uniqueID));
    StoreFixture f({makeLayer(cameraState, 0, "Camera"),
                    makeLayer(InputSpecificationState(LayerType::image()), 1, "Image"),
                    capture(qtr::ScreenCaptureKind::entireScreen, {{"clickAnimations", "true"}})});
    const SCKitPropsProjection cam(*f.store, f.preset(), f.layer(0), true);
    EXPECT_FALSE(cam.hasCameraPermission);
    EXPECT_FALSE(cam.hasMicrophonePermission);
    EXPECT_TRUE(cam.hasSCKitPermission);
    EXPECT_EQ(cam.kind, qtr::ScreenCaptureKind::singleWindow) << "the accessor's default for other types";
    const SCKitPropsProjection other(*f.store, f.preset(), f.layer(1), true);
    EXPECT_TRUE(other.hasCameraPermission && other.hasMicrophonePermission && other.hasSCKitPermission);
    const SCKitPropsProjection denied(*f.store, f.preset(), f.layer(2), false);
    EXPECT_TRUE(denied.clickAnimations);
    EXPECT_FALSE(denied.clickAnimationsAndAccessibility);
    EXPECT_FALSE(denied.hasSCKitPermission) << "a capture layer not told of its permission";
}

TEST(CaptureProjection, FollowsTheSelectedPresetAndTheFirstLayerOfAName) {
    qtr::uitest::ensureApplication();
    auto a = capture(qtr::ScreenCaptureKind::entireScreen, {{"showCursor", "true"}});
    a.name = "Display";
    auto b = capture(qtr::ScreenCaptureKind::entireScreen);
    b.name = "Display";
    b.order = 1;
    StoreFixture f({a, b});
    auto byName = SCKitPropsProjection::fromStateNamed(f.store->getState(), "Display", *f.store);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->layerID, f.layer(0).id);
    EXPECT_FALSE(SCKitPropsProjection::fromState(f.store->getState(), QUuid::createUuid(), *f.store));
    auto observed = scKitPropsObservable(*f.store, f.layer(1).id);
    ASSERT_TRUE(observed->current());
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer(1)}));
    EXPECT_TRUE(pumpUntil([&] { return !observed->current(); })) << "a deleted layer projects nothing";
}

// Panel ----------------------------------------------------------------------------------

class CapturePanel : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
    SCKitLayerProperties::Hooks hooks(bool granted) {
        SCKitLayerProperties::Hooks h;
        h.accessibility.isGranted = [this, granted] { return granted; };
        h.accessibility.ask = [this](const std::string& title) { asked.push_back(title); };
        h.accessibility.openSettings = [this] { ++opened; };
        h.screens = [this] { return screens; };
        return h;
    }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    std::vector<std::string> asked;
    int opened = 0;
    std::vector<qtr::Screen> screens = {qtr::Screen(11, "DP-1", {{0, 0}, {800, 600}}, 1, 0, 101, 0, 0),
                                        qtr::Screen(12, "HDMI-1", {{800, 0}, {800, 600}}, 1, 0, 102, 0, 1)};
};

TEST_F(CapturePanel, EachSwitchStoresItsTextAsOneNamedStepThatOneUndoTakesBack) {
    struct Case {
        const char* key;
        const char* undoName;
        std::function<QCheckBox*(SCKitLayerProperties&)> box;
    };
    const std::vector<Case> cases = {
        {"showCursor", "Show Mouse Cursor", [](auto& p) { return p.showCursor(); }},
        {"clickAnimations", "Click Animations", [](auto& p) { return p.clickAnimations(); }},
        {"zoomEnabled", "Allow zoom via Alt key", [](auto& p) { return p.zoomEnabled(); }},
    };
    for (const auto& c : cases) {
        StoreFixture f({capture(qtr::ScreenCaptureKind::singleWindow)});
        SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
        panel.show();
        c.box(panel)->click();
        EXPECT_EQ(f.layer().state().parameter(c.key), "true") << c.key;
        EXPECT_EQ(f.undo->undoCount(), 1u) << c.key;
        EXPECT_EQ(f.undo->undoActionName(), c.undoName);
        ASSERT_TRUE(pumpUntil([&] { return c.box(panel)->isChecked(); })) << c.key;
        f.undo->undo();
        EXPECT_NE(f.layer().state().parameter(c.key), "true") << c.key;
        EXPECT_TRUE(pumpUntil([&] { return !c.box(panel)->isChecked(); })) << c.key;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(CapturePanel, WithoutAccessibilityTheGuardedSwitchesAskAndWriteNothing) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::singleWindow, {{"zoomEnabled", "true"}})});
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(false));
    panel.show();
    panel.clickAnimations()->click();
    EXPECT_FALSE(panel.clickAnimations()->isChecked()) << "the refused change flips back";
    panel.zoomEnabled()->click();  // switching off is refused too
    EXPECT_TRUE(panel.zoomEnabled()->isChecked());
    EXPECT_EQ(asked, (std::vector<std::string>{kClickAnimationsPermissionTitle, kZoomPermissionTitle}));
    EXPECT_NE(f.layer().state().parameter("clickAnimations"), "true");
    EXPECT_EQ(f.layer().state().parameter("zoomEnabled"), "true");
    EXPECT_EQ(f.undo->undoCount(), 0u);
    // The unchanged cursor switch is not guarded.
    panel.showCursor()->click();
    EXPECT_EQ(f.layer().state().parameter("showCursor"), "true");
}

TEST_F(CapturePanel, TheAccessibilityNoteShowsOnlyWhileAnimationsAreOnWithoutThePermission) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::singleWindow, {{"clickAnimations", "true"}})});
    SCKitLayerProperties denied(*f.store, prefs, f.layer().id, hooks(false));
    denied.show();
    EXPECT_TRUE(denied.accessibilityNote()->isVisible());
    auto* request = qobject_cast<QAbstractButton*>(denied.accessibilityNote()->trailingView());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->text(), "Request Permission");
    const auto before = f.store->getState().presets.presets;
    request->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(f.store->getState().presets.presets == before);
    EXPECT_FALSE(denied.clickAnimationSettingsRow()->isEnabled());
    SCKitLayerProperties granted(*f.store, prefs, f.layer().id, hooks(true));
    granted.show();
    EXPECT_FALSE(granted.accessibilityNote()->isVisible());
}

// In the side column at its opening width (260 points) every switch keeps the room its text
// needs: the click-animation settings do not squeeze "Show Mouse Click Animations".
TEST_F(CapturePanel, AtTheColumnsWidthNoSwitchIsCutShort) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::singleWindow)});
    auto h = hooks(true);
    h.clickAnimationSettings = [](Dovovo6Store&, const SCKitPropsProjection&, QWidget* parent) -> QWidget* {
        return new QPushButton(QStringLiteral("Settings..."), parent);
    };
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, h);
    // The column holds it at its own width, below the panel's wish if need be.
    panel.setFixedSize(260, 500);
    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return panel.clickAnimationSettingsRow()->layout()->count() == 1; }));
    qtr::uitest::settle();
    for (QCheckBox* box : {panel.showCursor(), panel.clickAnimations(), panel.zoomEnabled()})
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
    auto* settings = panel.clickAnimationSettingsRow();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_LE(settings->mapTo(&panel, QPoint(settings->width(), 0)).x(), panel.width());
}

TEST_F(CapturePanel, TitleMatchingIsStoredWithoutAnUndoStepAndOnlyOfferedForAWindow) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::singleWindow)});
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
    panel.show();
    ASSERT_TRUE(panel.partialMatching()->isVisible());
    panel.showCursor()->click();
    panel.partialMatching()->click();
    EXPECT_EQ(f.layer().state().parameter("partialMatching"), "true");
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Show Mouse Cursor") << "the Undo item stays as it was";

    StoreFixture apps({capture(qtr::ScreenCaptureKind::applications)});
    SCKitLayerProperties appsPanel(*apps.store, prefs, apps.layer().id, hooks(true));
    appsPanel.show();
    EXPECT_FALSE(appsPanel.partialMatching()->isVisible());
    EXPECT_EQ(appsPanel.screenPicker(), nullptr);
}

TEST_F(CapturePanel, AZoomDragIsOneStepStoringTheFactorAndTheSliderFollowsTheSwitch) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::entireScreen, {{"zoomEnabled", "false"}})});
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
    panel.resize(320, 400);
    panel.show();
    EXPECT_FALSE(panel.zoomAmount()->isEnabled());
    EXPECT_EQ(panel.zoomAmount()->value(), 200) << "missing amount shows 200 %";
    panel.zoomEnabled()->click();
    ASSERT_TRUE(pumpUntil([&] { return panel.zoomAmount()->isEnabled(); }));
    f.undo->removeAllActions();
    auto& binding = panel.zoomAmount()->binding();
    // Two starts and one end: one step.
    binding.editingChanged(true);
    binding.valueChanged(130);
    binding.editingChanged(true);
    binding.valueChanged(150);
    binding.editingChanged(false);
    EXPECT_EQ(f.layer().state().parameter("zoomAmount"), "1.5");
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Zoom Amount");
    f.undo->undo();
    EXPECT_NE(f.layer().state().parameter("zoomAmount"), "1.5");
}

TEST_F(CapturePanel, TheDisplayMenuListsTheConnectedDisplaysAndRetargetsTheLayer) {
    auto layer = capture(qtr::ScreenCaptureKind::entireScreen);
    auto state = layer.state();
    sckit::storeScreenInfo(state, screens[0].screenInfo());
    layer.specification = InputSpecification(state);
    StoreFixture f({layer});
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
    panel.show();
    ASSERT_NE(panel.screenPicker(), nullptr);
    EXPECT_EQ(panel.screenPicker()->button()->text(), "DP-1");
    QStringList names;
    for (auto* a : panel.screenPicker()->menu()->actions()) names << a->text();
    EXPECT_EQ(names, (QStringList{"DP-1", "HDMI-1"}));
    panel.screenPicker()->menu()->actions().at(1)->trigger();
    auto info = sckit::decodeScreenInfo(f.layer().state());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, screens[1].screenInfo());
    EXPECT_TRUE(f.layer().state().parameter("pendingActions").has_value()) << "measured again on the new display";
    // Unplugged: the title empties, the remaining display is still offered.
    ASSERT_TRUE(pumpUntil([&] { return panel.screenPicker() && panel.screenPicker()->button()->text() == "HDMI-1"; }));
    screens.erase(screens.begin() + 1);
    panel.screenPicker()->rebuild();
    EXPECT_EQ(panel.screenPicker()->button()->text(), "");
    EXPECT_EQ(panel.screenPicker()->menu()->actions().size(), 1);
}

// "Cropped" stands beside the display menu while the preset records a cropped area, its
// help naming the canvas size; once the crop is deleted it goes.
TEST_F(CapturePanel, TheDisplayMenuShowsCroppedWhileThePresetHasACropArea) {
    auto area = capture(qtr::ScreenCaptureKind::cropRectOnScreen);
    auto state = area.state();
    sckit::storeScreenInfo(state, screens[0].screenInfo());
    area.specification = InputSpecification(state);
    StoreFixture f({area});
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
    panel.show();
    ASSERT_NE(panel.screenPicker(), nullptr);
    EXPECT_TRUE(panel.screenPicker()->croppedIndicator()->isHidden()) << "no crop area yet";

    setCropArea(*f.store, f.preset(), f.layer(),
                qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{0, 0}, {800, 600}}, 1, false), f.layer().id,
                                   {1920, 1080}, {}),
                screens[0]);
    ASSERT_TRUE(pumpUntil([&] {
        return panel.screenPicker() && panel.screenPicker()->croppedIndicator()->isVisibleTo(&panel);
    }));
    auto* cropped = panel.screenPicker()->croppedIndicator();
    EXPECT_EQ(cropped->text(), "Cropped");
    EXPECT_EQ(cropped->toolTip(), CroppedIndicator::helpText(f.preset().renderSettings.videoSettings.targetFrameSize()));
    EXPECT_TRUE(cropped->toolTip().startsWith("The output is cropped, and will be a 1:1 size of "));

    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(), PresetLayerAction::DeleteCropArea{std::nullopt}));
    ASSERT_TRUE(pumpUntil([&] {
        return panel.screenPicker() && !panel.screenPicker()->croppedIndicator()->isVisibleTo(&panel);
    }));
}

TEST_F(CapturePanel, ALayerDeletedUnderThePanelEmptiesItAndADragUnderWayRecordsNothing) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::entireScreen, {{"zoomEnabled", "true"}})});
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
    panel.show();
    auto& binding = panel.zoomAmount()->binding();
    binding.editingChanged(true);
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    f.undo->removeAllActions();
    binding.valueChanged(300);
    binding.editingChanged(false);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    EXPECT_TRUE(pumpUntil([&] { return !panel.projection(); }));
    EXPECT_FALSE(panel.showCursor()->isVisible());
}

TEST_F(CapturePanel, TheSourceRowsHookFillsTheSectionAndIsMadeAnewWithTheSpecification) {
    StoreFixture f({capture(qtr::ScreenCaptureKind::singleWindow)});
    int made = 0;
    auto h = hooks(true);
    h.sourceRows = [&](Dovovo6Store&, const SCKitPropsProjection&, QWidget* parent) {
        ++made;
        auto* label = new QLabel(QStringLiteral("Sizing Tools"), parent);
        return label;
    };
    SCKitLayerProperties panel(*f.store, prefs, f.layer().id, h);
    panel.show();
    EXPECT_EQ(made, 1);
    EXPECT_NE(panel.sourceSection()->findChild<QLabel*>(), nullptr);
    panel.showCursor()->click();
    EXPECT_TRUE(pumpUntil([&] { return made == 2; }));
}


// A window capture's panel holds "Sizing Tools" with the viewfinder button below the window
// rows, whoever makes those rows; its prompt sets the canvas to the window's size as one
// step "Set Canvas 1:1" that one undo takes back. The other kinds have no such row.
TEST_F(CapturePanel, AWindowCaptureOffersTheOneToOneButtonUnderSizingTools) {
    const struct {
        qtr::ScreenCaptureKind kind;
        bool offered;
    } cases[] = {{qtr::ScreenCaptureKind::singleWindow, true},
                 {qtr::ScreenCaptureKind::entireScreen, false},
                 {qtr::ScreenCaptureKind::cropRectOnScreen, false},
                 {qtr::ScreenCaptureKind::applications, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        StoreFixture f({capture(c.kind, {{"nativeFrameSize", "{1280, 720}"}, {"scKitPermissionGranted", "true"}})});
        ASSERT_EQ(discovery::nativeFrameSize(f.layer().state()), (qtr::Size{1280, 720}));
        const auto before = f.preset().renderSettings.videoSettings.targetFrameSize();
        SCKitLayerProperties panel(*f.store, prefs, f.layer().id, hooks(true));
        panel.show();
        auto* row = panel.sourceSection()->findChild<SizingToolsRow*>();
        ASSERT_EQ(row != nullptr, c.offered);
        if (!c.offered) continue;
        ASSERT_TRUE(pumpUntil([&] { return row->isVisibleTo(&panel); }));
        EXPECT_NE(row->findChild<QLabel*>(), nullptr);
        EXPECT_EQ(row->findChild<QLabel*>()->text(), "Sizing Tools");
        OneToOnePrompt* prompt = row->prompt();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->button()->toolTip(), "Set the canvas to the window size, to produce crisp 1:1 output");
        EXPECT_EQ(prompt->button()->accessibleName(), "viewfinder");
        prompt->button()->click();
        ASSERT_NE(prompt->popover(), nullptr);
        EXPECT_TRUE(prompt->retinaMode());
        prompt->updateButton()->click();
        ASSERT_NE(before, (qtr::Size{1280, 720}));
        EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), prompt->targetSize());
        EXPECT_EQ(f.undo->undoCount(), 1u);
        EXPECT_EQ(f.undo->undoActionName(), "Set Canvas 1:1");
        f.undo->undo();
        EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), before);
    }
}

}  // namespace
}  // namespace dovovo
