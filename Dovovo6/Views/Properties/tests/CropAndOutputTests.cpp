#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QToolButton>

#include <filesystem>

#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Properties/AppLevelAudioSettingsView.h"
#include "Dovovo6/Views/Properties/ApplicationsPickerView.h"
#include "Dovovo6/Views/Properties/CropAreaHighlight.h"
#include "Dovovo6/Views/Properties/CropRow.h"
#include "Dovovo6/Views/Properties/DeviceSizesIncludingActivePhones.h"
#include "Dovovo6/Views/Properties/OneToOneButton.h"
#include "Dovovo6/Views/Properties/OneToOnePrompt.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/Properties/OutputSizeSettingsView.h"
#include "Dovovo6/Views/Properties/PresetAndOutputToolbarView.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "Dovovo6/Views/Settings/CaptureRateControl.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

namespace dovovo {
namespace {

using namespace paneltest;
using qtr::platform::DisplayRecord;

struct FakeHighlightWindow final : qtr::HighlightWindow {
    void showWithFrame(const qtr::Rect&) override { visible = true; }
    void close() override { visible = false; }
    bool isVisible() const override { return visible; }
    bool visible = false;
};

// Main display 70 (1728x1080) and display 71 (1920x1080) to its right, tops aligned.
class CropAndOutput : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        screens = std::make_shared<qtr::platform::FakeScreenSource>(std::vector<DisplayRecord>{
            dovovo::testing::display(70, {0, 0, 1728, 1080}, 444, true),
            dovovo::testing::display(71, {1728, 0, 1920, 1080}, 555, false)});
        qtr::Screen::setScreenSource(screens);
        highlighter = qtr::Highlighter::make(
            [](const qtr::HighlighterOwner&) { return std::make_unique<FakeHighlightWindow>(); }, {}, clock);
    }
    void TearDown() override {
        highlighter.reset();
        qtr::uitest::settle();
        qtr::Screen::setScreenSource(nullptr);
    }
    static qtr::Screen screenWithID(std::uint32_t id) {
        for (const auto& s : qtr::Screen::screens())
            if (s.displayID() == id) return s;
        throw std::runtime_error("no screen");
    }
    void advance(double seconds) {
        clock->advance(qtr::Nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
        qtr::uitest::settle();
    }
    bool outlined(const std::shared_ptr<qtr::HighlighterArea>& area) const {
        auto owner = highlighter->ownerOf(*area);
        if (!owner) return false;
        auto sublist = highlighter->sublistFor(owner->id);
        if (!sublist) return false;
        for (const auto& a : sublist->visibleAreas())
            if (a == area) return true;
        return false;
    }
    static InputSpecificationState areaState() {
        return InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen));
    }
    static std::optional<qtr::CropAreaState> cropOf(const PresetLayer& layer) {
        return appearance::cropArea(layer.state());
    }

    std::shared_ptr<qtr::platform::FakeScreenSource> screens;
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    std::shared_ptr<qtr::Highlighter> highlighter;
};

// ---- The crop outline and the badge

TEST_F(CropAndOutput, TheOutlineLastsThreeSecondsFromTheFirstShowAndCanBeShownAgain) {
    bool showArea = false;
    const auto crop = qtr::RectWithBacking(qtr::Rect{{100, 200}, {640, 360}}, 1, false);
    CropAreaHighlight view({[&] { return showArea; }, [&](bool v) { showArea = v; }}, crop, screenWithID(71),
                           highlighter, clock);
    EXPECT_EQ(view.area()->color(), QColor("#34C759"));
    EXPECT_EQ(view.area()->thickness(), 10);
    EXPECT_EQ(view.area()->inset(), 5);
    EXPECT_FALSE(outlined(view.area()));

    showArea = true;
    view.showAreaChanged();
    qtr::uitest::settle();
    EXPECT_TRUE(outlined(view.area()));
    // The second display starts at x 1728 points: the outline is placed in the global space.
    EXPECT_EQ(view.area()->quad1Rect(), (qtr::Rect{{1828, 200}, {640, 360}}));
    advance(2.0);
    view.showAreaChanged();  // pressed again while shown: starts nothing
    advance(0.9);
    EXPECT_TRUE(outlined(view.area()));
    EXPECT_TRUE(showArea);
    advance(0.2);
    EXPECT_FALSE(outlined(view.area()));
    EXPECT_FALSE(showArea);

    showArea = true;
    view.showAreaChanged();
    qtr::uitest::settle();
    EXPECT_TRUE(outlined(view.area()));
    advance(3.1);
    EXPECT_FALSE(outlined(view.area()));
}

TEST_F(CropAndOutput, AShownOutlineFollowsTheCurrentCropAndGoesWithItsView) {
    bool showArea = true;
    auto view = std::make_unique<CropAreaHighlight>(qtr::Binding<bool>::constant(true),
                                                    qtr::RectWithBacking(qtr::Rect{{0, 0}, {10, 10}}, 1, false),
                                                    screenWithID(70), highlighter, clock);
    view->showAreaChanged();
    view->setCrop(qtr::RectWithBacking(qtr::Rect{{100, 200}, {640, 360}}, 1, false), screenWithID(71));
    qtr::uitest::settle();
    EXPECT_EQ(view->area()->quad1Rect(), (qtr::Rect{{1828, 200}, {640, 360}}));
    const auto area = view->area();
    view.reset();
    qtr::uitest::settle();
    EXPECT_FALSE(outlined(area)) << "no frame may stay once nothing will hide it";
    (void)showArea;
}

TEST_F(CropAndOutput, TheBadgeHelpNamesTheCanvasInWholeNumbers) {
    const std::vector<std::pair<qtr::Size, std::string>> cases{
        {{0, 0}, "0x0"}, {{1280.6, 720}, "1281x720"}, {{1920, 1080}, "1920x1080"}};
    for (const auto& [size, ending] : cases) {
        const auto text = CroppedIndicator::helpText(size).toStdString();
        EXPECT_EQ(text, "The output is cropped, and will be a 1:1 size of " + ending);
    }
    CroppedIndicator badge;
    EXPECT_EQ(badge.text(), "Cropped");
    EXPECT_TRUE(badge.toolTip().endsWith("0x0"));
}

// ---- The crop row

TEST_F(CropAndOutput, TheCropRowShowsWhatTheStoredCropAllows) {
    struct Case {
        std::string name;
        std::optional<qtr::CropAreaState> crop;
        std::optional<std::uint32_t> display;  // none: a display that is no longer connected
        bool showsSize;
        bool removable;
        std::string sizeText;
    };
    const QUuid owner = QUuid::createUuid();
    auto crop = [&](qtr::Rect r, qtr::Size original) {
        return qtr::CropAreaState(qtr::RectWithBacking(r, 1, false), owner, original, {});
    };
    const std::vector<Case> cases{
        {"no crop", std::nullopt, 70, false, false, ""},
        {"empty rectangle", crop({{0, 0}, {0, 0}}, {1920, 1080}), 70, false, false, ""},
        {"no remembered canvas", crop({{10, 10}, {640, 360}}, {0, 0}), 70, true, false, "640x360"},
        {"fractions", crop({{10, 10}, {1280.4, 719.6}}, {1920, 1080}), 71, true, true, "1280x720"},
        {"vanished display", crop({{10, 10}, {640, 360}}, {1920, 1080}), std::nullopt, false, true, ""},
    };
    for (const auto& c : cases) {
        auto state = areaState();
        if (c.crop) appearance::setCropArea(state, c.crop);
        if (c.display) {
            sckit::setDisplay(state, screenWithID(*c.display), false);
        } else {
            qtr::Screen gone(99, "Gone", qtr::Rect{{5000, 0}, {800, 600}}, 1, 1, 9999, 1, 5);
            sckit::setDisplay(state, gone, false);
        }
        StoreFixture f({makeLayer(state)});
        CropRow row(*f.store, f.layer().id, false, {.highlighter = highlighter, .scheduler = clock});
        EXPECT_EQ(row.label()->text(), "Crop Area") << c.name;
        EXPECT_EQ(!row.sizeText()->isHidden(), c.showsSize) << c.name;
        EXPECT_EQ(!row.editButton()->isHidden(), c.showsSize) << c.name;
        EXPECT_EQ(!row.showButton()->isHidden(), c.showsSize) << c.name;
        EXPECT_EQ(!row.selectButton()->isHidden(), !c.showsSize) << c.name;
        EXPECT_EQ(!row.noneText()->isHidden(), !c.showsSize) << c.name;
        EXPECT_EQ(!row.removeButton()->isHidden(), c.removable) << c.name;
        if (c.showsSize) {
            EXPECT_EQ(row.sizeText()->text().toStdString(), c.sizeText) << c.name;
        }
        EXPECT_FALSE(row.pointsButton()->isHidden());
        EXPECT_FALSE(row.pixelsButton()->isHidden());
    }
    StoreFixture f({makeLayer(areaState())});
    CropRow simple(*f.store, f.layer().id, true, {.highlighter = highlighter, .scheduler = clock});
    EXPECT_EQ(simple.label()->text(), "Selected Area");
}

TEST_F(CropAndOutput, RemovingACropOnAVanishedDisplayUsesTheFirstDisplay) {
    auto state = areaState();
    const auto crop = qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{10, 10}, {640, 360}}, 1, false),
                                         QUuid::createUuid(), {1280, 720}, {});
    appearance::setCropArea(state, crop);
    sckit::setDisplay(state, qtr::Screen(99, "Gone", qtr::Rect{{5000, 0}, {800, 600}}, 1, 1, 9999, 1, 5), false);
    StoreFixture f({makeLayer(state)});
    CropRow row(*f.store, f.layer().id, false, {.highlighter = highlighter, .scheduler = clock});
    row.removeCrop();
    ASSERT_TRUE(cropOf(f.layer()));
    EXPECT_TRUE(cropOf(f.layer())->isDeleteRequest());
    EXPECT_EQ(cropOf(f.layer())->originalCanvasSize, (qtr::Size{1280, 720}));
    EXPECT_EQ(cropOf(f.layer())->ownerID, f.layer().id);
    EXPECT_EQ(sckit::decodeScreen(f.layer().state())->displayID(), 70u);
    EXPECT_EQ(f.undo->undoActionName(), "Set Crop Rectangle");
}

TEST_F(CropAndOutput, ASelectionBecomesTheCropUnlessCancelledOrTheLayerWent) {
    StoreFixture f({makeLayer(areaState())});
    std::function<void(const qtr::Selection&)> confirm;
    qtr::Binding<qtr::Selection> opened;
    CropRowEnvironment env{
        .cropStateFor = [](const qtr::Selection& s,
                           const PresetLayer& l) { return PresetRenderer::cropAreaStateFor(s, l, {1920, 1080}); },
        .beginSelection =
            [&](qtr::Binding<qtr::Selection> b, std::function<void(const qtr::Selection&)> onSuccess) {
                opened = b;
                confirm = std::move(onSuccess);
            },
        .highlighter = highlighter,
        .scheduler = clock};
    CropRow row(*f.store, f.layer().id, false, env);
    const auto layerBefore = f.layer();

    // Escape: the selection window never calls back, and nothing is recorded.
    row.selectButton()->click();
    ASSERT_TRUE(confirm);
    confirm = nullptr;
    EXPECT_EQ(f.layer(), layerBefore);
    EXPECT_FALSE(f.undo->canUndo());

    // Return: the confirmed rectangle becomes the crop on its display, remembering the canvas.
    row.selectButton()->click();
    qtr::Selection chosen;
    chosen.screen = screenWithID(71);
    chosen.rect = qtr::RectWithBacking(qtr::Rect{{100, 100}, {800, 450}}, 1, false);
    opened.set(chosen);
    confirm(chosen);
    ASSERT_TRUE(cropOf(f.layer()));
    EXPECT_EQ(cropOf(f.layer())->cropRect.rectInPoints, (qtr::Rect{{100, 100}, {800, 450}}));
    EXPECT_EQ(cropOf(f.layer())->originalCanvasSize, (qtr::Size{1920, 1080}));
    EXPECT_EQ(sckit::decodeScreen(f.layer().state())->displayID(), 71u);
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Set Crop Rectangle"});
    EXPECT_EQ(row.selection().rect.rectInPoints, (qtr::Rect{{100, 100}, {800, 450}}));

    // Edit starts from the crop; a second crop keeps the first one's remembered canvas,
    // whatever the canvas is by then.
    row.refresh();
    confirm = nullptr;
    row.editButton()->click();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(opened.get().rect.rectInPoints, (qtr::Rect{{100, 100}, {800, 450}}));
    EXPECT_EQ(PresetRenderer::cropAreaStateFor(chosen, f.layer(), {800, 450}).originalCanvasSize,
              (qtr::Size{1920, 1080}));

    // The layer goes while the user selects: nothing is dispatched.
    const auto layer = f.layer();
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{layer}));
    const auto undoCount = f.undo->undoCount();
    const auto state = f.store->getState().presets;
    confirm(chosen);
    EXPECT_EQ(f.store->getState().presets, state);
    EXPECT_EQ(f.undo->undoCount(), undoCount);
}

// The crop becomes the canvas: an area too small for the preset's codec is not taken, and the
// person is told why; the same area is taken for a codec that records it.
TEST_F(CropAndOutput, AnAreaTooSmallForTheCodecIsNotTakenAsTheCrop) {
    StoreFixture f({makeLayer(areaState())});
    const auto codec = [&](qtr::VideoCodecType type) {
        auto v = f.preset().renderSettings.videoSettings;
        v.setRecordingUseMp4(true);
        v.setVideoCodec(type);
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeVideoSettings{v}));
    };
    std::function<void(const qtr::Selection&)> confirm;
    CropRowEnvironment env{
        .cropStateFor = [](const qtr::Selection& s,
                           const PresetLayer& l) { return PresetRenderer::cropAreaStateFor(s, l, {1920, 1080}); },
        .beginSelection = [&](qtr::Binding<qtr::Selection>,
                              std::function<void(const qtr::Selection&)> onSuccess) { confirm = std::move(onSuccess); },
        .highlighter = highlighter,
        .scheduler = clock};
    CropRow row(*f.store, f.layer().id, false, env);
    qtr::Selection chosen;
    chosen.screen = screenWithID(71);
    chosen.rect = qtr::RectWithBacking(qtr::Rect{{100, 100}, {4, 4}}, 2, false);  // 8 x 8 pixels

    codec(qtr::VideoCodecType::hevc());
    row.selectButton()->click();
    ASSERT_TRUE(confirm);
    confirm(chosen);
    EXPECT_FALSE(cropOf(f.layer()) && cropOf(f.layer())->isSetCropAreaRequest());
    EXPECT_EQ(f.store->getState().ui.errorToShowUser,
              "A canvas of 8 x 8 pixels cannot be recorded as HEVC: each side must be at least 16 pixels.");

    f.store->dispatch(UIAction(UIAction::ShowErrorToUser{""}));
    codec(qtr::VideoCodecType::h264());
    confirm(chosen);
    ASSERT_TRUE(cropOf(f.layer()));
    EXPECT_EQ(cropOf(f.layer())->cropRect.rectInPoints, (qtr::Rect{{100, 100}, {4, 4}}));
    EXPECT_EQ(f.store->getState().ui.errorToShowUser, "");
}

TEST_F(CropAndOutput, AnEmptyCropStartsTheSelectionFromTheMiddleOfItsDisplay) {
    auto state = areaState();
    appearance::setCropArea(state, qtr::CropAreaState(qtr::RectWithBacking::zero(), QUuid::createUuid(), {0, 0}, {}));
    sckit::setDisplay(state, screenWithID(71), false);
    StoreFixture f({makeLayer(state)});
    qtr::Binding<qtr::Selection> opened;
    CropRow row(*f.store, f.layer().id, false,
                {.beginSelection = [&](qtr::Binding<qtr::Selection> b,
                                       std::function<void(const qtr::Selection&)>) { opened = b; },
                 .highlighter = highlighter,
                 .scheduler = clock});
    row.selectButton()->click();
    ASSERT_TRUE(opened.get);
    EXPECT_EQ(opened.get().screen->displayID(), 71u);
    EXPECT_EQ(opened.get().rect.rectInPoints, (qtr::Rect{{480, 270}, {960, 540}}));
    EXPECT_FALSE(opened.get().rect.isInQuadrant4);
}

TEST_F(CropAndOutput, OneToOneAndTwoToTwoAskForTheDisplaySizeAsOneStep) {
    auto state = areaState();
    sckit::setDisplay(state, screenWithID(71), false);
    StoreFixture f({makeLayer(state)});
    CropRow row(*f.store, f.layer().id, false, {.highlighter = highlighter, .scheduler = clock});
    row.pointsButton()->click();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1920, 1080}));
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Change Canvas Size"});
    f.undo->undo();
    EXPECT_NE(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1920, 1080}));
}

// ---- The one-to-one prompt

TEST_F(CropAndOutput, TheOneToOneTargetIsPixelsInRetinaModeAndPointsOtherwise) {
    struct Case {
        qtr::Size native;
        std::optional<double> scale;
        bool retina;
        qtr::Size expected;
    };
    const std::vector<Case> cases{
        {{2880, 1800}, 2.0, true, {2880, 1800}}, {{2880, 1800}, 2.0, false, {1440, 900}},
        {{1001, 601}, 2.0, false, {500.5, 300.5}}, {{1280, 720}, 1.0, true, {1280, 720}},
        {{1280, 720}, std::nullopt, false, {1280, 720}},
    };
    for (const auto& c : cases) {
        const auto t = oneToOneTargetSize(c.native, c.scale, c.retina);
        EXPECT_EQ(t, c.expected) << c.native.width << " at " << c.scale.value_or(0) << (c.retina ? " retina" : "");
    }
    // The unrounded size reaches the store, which rounds each side half away from zero.
    StoreFixture f({makeLayer(areaState())});
    setCanvasOneToOne(*f.store, f.preset(), f.layer(), oneToOneTargetSize({1001, 601}, 2.0, false));
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{501, 301}));
    EXPECT_EQ(f.undo->undoActionName(), "Set Canvas 1:1");
}

TEST_F(CropAndOutput, ThePromptRefusesATargetOfZeroOrNoNumber) {
    for (const auto& size : std::vector<std::optional<qtr::Size>>{std::nullopt, qtr::Size{0, 0}, qtr::Size{1280, 720}}) {
        auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        if (size) discovery::setNativeFrameSize(state, *size);
        StoreFixture f({makeLayer(state)});
        const auto canvasBefore = f.preset().renderSettings.videoSettings.targetFrameSize();
        OneToOnePrompt prompt(*f.store, f.preset(), f.layer(), "Heading");
        prompt.open();
        const bool usable = size && size->width > 0;
        EXPECT_EQ(prompt.canvasLine()->text().toStdString(),
                  usable ? " - Update the canvas to 1280x720" : " - Update the canvas to 0x0");
        EXPECT_EQ(prompt.updateButton()->isEnabled(), usable);
        EXPECT_TRUE(prompt.retinaToggle()->isHidden()) << "a screen of scale 1 has no retina choice";
        prompt.confirm();
        EXPECT_EQ(f.undo->canUndo(), usable);
        const qtr::Size expected = usable ? qtr::Size{1280, 720} : canvasBefore;
        EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), expected);
        prompt.cancel();
    }
    EXPECT_FALSE(isUsableCanvasSize({std::numeric_limits<double>::infinity(), 10}));
    EXPECT_FALSE(isUsableCanvasSize({std::nan(""), 10}));
}

// A window smaller than the preset's codec records: 1:1 is refused with the reason, and the
// canvas stays; for a codec that records it, it is taken.
TEST_F(CropAndOutput, ThePromptRefusesACanvasTheCodecCannotRecord) {
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    discovery::setNativeFrameSize(state, qtr::Size{12, 10});
    StoreFixture f({makeLayer(state)});
    const auto codec = [&](qtr::VideoCodecType type) {
        auto v = f.preset().renderSettings.videoSettings;
        v.setRecordingUseMp4(true);
        v.setVideoCodec(type);
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeVideoSettings{v}));
    };
    codec(qtr::VideoCodecType::hevc());
    const auto canvasBefore = f.preset().renderSettings.videoSettings.targetFrameSize();
    OneToOnePrompt prompt(*f.store, f.preset(), f.layer(), "Heading");
    prompt.open();
    prompt.confirm();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), canvasBefore);
    EXPECT_FALSE(f.undo->canUndo());
    EXPECT_EQ(f.store->getState().ui.errorToShowUser,
              "A canvas of 12 x 10 pixels cannot be recorded as HEVC: each side must be at least 16 pixels.");
    codec(qtr::VideoCodecType::h264());
    f.undo->removeAllActions();
    prompt.open();
    prompt.confirm();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{12, 10}));
    EXPECT_EQ(f.undo->undoActionName(), "Set Canvas 1:1");
}

// Near the bottom of the screen the popover opens over its button, never off the screen.
TEST_F(CropAndOutput, ThePopoverOpensInsideTheScreen) {
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    discovery::setNativeFrameSize(state, qtr::Size{1280, 720});
    StoreFixture f({makeLayer(state)});
    OneToOnePrompt prompt(*f.store, f.preset(), f.layer(), "Heading");
    prompt.setWindowFlag(Qt::FramelessWindowHint);
    prompt.show();
    const QScreen* display = static_cast<QWidget&>(prompt).screen();
    ASSERT_TRUE(display);
    const QRect screen = display->availableGeometry();
    struct Case {
        const char* where;
        QPoint at;  // the prompt's top left, from the screen's corner
        bool below;
    };
    const std::vector<Case> cases{{"top left", {10, 10}, true},
                                  {"bottom", {10, screen.height() - 40}, false},
                                  {"bottom right", {screen.width() - 30, screen.height() - 40}, false}};
    for (const auto& c : cases) {
        prompt.move(screen.topLeft() + c.at);
        ASSERT_TRUE(pumpUntil([&] { return prompt.button()->mapToGlobal(QPoint(0, 0)).y() >= screen.top() + c.at.y(); }))
            << c.where;
        prompt.open();
        const QRect popover = prompt.popover()->geometry();
        const QRect button(prompt.button()->mapToGlobal(QPoint(0, 0)), prompt.button()->size());
        EXPECT_TRUE(screen.contains(popover)) << c.where << ": popover at " << popover.x() << "," << popover.y() << " "
                                              << popover.width() << "x" << popover.height();
        EXPECT_EQ(popover.top() > button.top(), c.below) << c.where;
        EXPECT_FALSE(popover.intersects(button)) << c.where << ": the popover covers its button";
        prompt.cancel();
    }
}

// The prompt is the kit's popover, as the other panels': a second press on its button closes it
// (and does not open it again), Escape closes it; neither changes the canvas.
TEST_F(CropAndOutput, ThePromptIsTheKitsPopoverClosedByItsButtonOrEscape) {
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    discovery::setNativeFrameSize(state, qtr::Size{1280, 720});
    StoreFixture f({makeLayer(state)});
    const auto canvasBefore = f.preset().renderSettings.videoSettings.targetFrameSize();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* prompt = new OneToOnePrompt(*f.store, f.preset(), f.layer(), "Sizing Tools");
    layout->addWidget(prompt);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return prompt->button()->isVisible(); }));
    qtr::uitest::click(prompt->button());
    kit::Popover* popover = prompt->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isOpen());
    EXPECT_EQ(popover->anchor(), prompt->button());
    EXPECT_TRUE(popover->isAncestorOf(prompt->updateButton()));
    qtr::uitest::click(prompt->button());
    EXPECT_FALSE(popover->isOpen()) << "the button's press closes it, its click does not open it again";
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_FALSE(popover->isVisible());

    qtr::uitest::click(prompt->button());
    ASSERT_TRUE(popover->isOpen());
    qtr::uitest::key(prompt->updateButton(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(popover->lastCloseReason(), kit::Popover::Reason::escape);
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), canvasBefore);
    EXPECT_FALSE(f.undo->canUndo());

    // Opened again, it keeps what it offered; Update closes it and makes the one step.
    qtr::uitest::click(prompt->button());
    ASSERT_TRUE(popover->isOpen());
    EXPECT_EQ(prompt->canvasLine()->text(), " - Update the canvas to 1280x720");
    qtr::uitest::click(prompt->updateButton());
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(f.undo->undoActionName(), "Set Canvas 1:1");
}

// The viewfinder button of "Sizing Tools": on the store's newest copies, gone with its layer.
TEST_F(CropAndOutput, TheOneToOneButtonWorksOnTheNewestLayerAndGoesWithIt) {
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    discovery::setNativeFrameSize(state, qtr::Size{1280, 720});
    StoreFixture f({makeLayer(state)});
    QWidget panel;
    auto* row = new SizingToolsRow(*f.store, f.layer().id, &panel);
    panel.show();
    OneToOneButton* button = row->button();
    ASSERT_TRUE(button && button->prompt());
    EXPECT_TRUE(row->isVisibleTo(&panel));
    EXPECT_EQ(button->prompt()->button()->toolTip(), "Set the canvas to the window size, to produce crisp 1:1 output");
    EXPECT_EQ(button->prompt()->toolTip(), button->heading());
    EXPECT_EQ(button->prompt()->button()->accessibleName(), "viewfinder");
    button->prompt()->open();
    EXPECT_TRUE(button->prompt()->retinaMode()) << "the prompt opens in retina mode";
    button->prompt()->cancel();

    // The window grows: the prompt offers its new size.
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(),
                                               PresetLayerAction::SetDiscoveryComplete{qtr::Size{1600, 900}}));
    ASSERT_TRUE(pumpUntil([&] { return button->prompt() && button->prompt()->nativeSize() == qtr::Size{1600, 900}; }));
    button->prompt()->open();
    button->prompt()->confirm();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1600, 900}));

    // The layer goes: the button and its row go with the next update.
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    ASSERT_TRUE(pumpUntil([&] { return !button->isShown(); }));
    EXPECT_EQ(button->prompt(), nullptr);
    EXPECT_FALSE(row->isVisibleTo(&panel));
}

// ---- The offered canvas sizes

std::vector<qtr::ScreenSizeInfo> oneScreen() { return {{"Built-in", {1728, 1080}, 1}}; }

std::vector<std::string> names(const std::vector<qtr::VideoRenderSettings>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.isDivider() ? "-" : e.name());
    return out;
}

TEST_F(CropAndOutput, CustomIsOfferedOnlyForACanvasThatIsNoneOfTheSizes) {
    StoreFixture f({makeLayer(areaState())});
    auto setCanvas = [&](qtr::Size s) {
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeTargetFrameSize{s}));
    };
    DeviceSizesIncludingActivePhones sizes(*f.store, {}, oneScreen);
    const auto standard = qtr::CommonVideoSettings::commonSettingsForScreens(oneScreen(), {});

    setCanvas({1280, 720});
    sizes.refreshAllVideoSettings();
    EXPECT_EQ(names(sizes.allVideoSettings()), names(standard));

    setCanvas({1000, 700});
    sizes.refreshAllVideoSettings();
    const auto list = sizes.allVideoSettings();
    ASSERT_EQ(list.size(), standard.size() + 2);
    // The screens, a divider, "Custom" as the phone section, a divider, the standard sizes.
    std::size_t at = 0;
    while (!list[at].isDivider()) ++at;
    EXPECT_EQ(list[at + 1].name(), "Custom");
    EXPECT_EQ(list[at + 1].targetFrameSize(), (qtr::Size{1000, 700}));
    EXPECT_EQ(list[at + 1].targetFrameRate(), 60);
    EXPECT_TRUE(list[at + 2].isDivider());

    // A canvas of nothing is not a size to offer.
    setCanvas({0, 0});
    ASSERT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{0, 0}));
    sizes.refreshAllVideoSettings();
    EXPECT_EQ(names(sizes.allVideoSettings()), names(standard));
    EXPECT_FALSE(sizes.customSizeEntry({}));

    // No preset selected: no "Custom".
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{f.preset()}));
    sizes.refreshAllVideoSettings();
    EXPECT_FALSE(sizes.customSizeEntry({}));
}

TEST_F(CropAndOutput, EachConnectedPhoneWithADiscoveredSizeIsOneEntry) {
    StoreFixture f({makeLayer(areaState())});
    DeviceSizesIncludingActivePhones sizes(*f.store, {}, oneScreen);
    const std::vector<ConnectedPhone> phones{{"phone-1", "Anna's Phone"}, {"tablet-2", "Tablet"}, {"phone-3", "Spare"}};
    const std::vector<V6DiscoveryResult> results{
        {QUuid::createUuid(), std::string("phone-1"), {1170, 2532}},
        {QUuid::createUuid(), std::nullopt, {640, 480}},
        {QUuid::createUuid(), std::string("tablet-2"), {2048, 1536}},
        {QUuid::createUuid(), std::string("phone-1"), {1080, 1920}},
    };
    sizes.updateActivePhones(phones, results);
    ASSERT_EQ(names(sizes.activePhones()), (std::vector<std::string>{"Anna's Phone", "Tablet"}));
    EXPECT_EQ(sizes.activePhones()[0].targetFrameSize(), (qtr::Size{1170, 2532}));
    EXPECT_EQ(sizes.activePhones()[1].targetFrameSize(), (qtr::Size{2048, 1536}));
}

// The canvas size menu refuses a size the preset's codec cannot record, with the reason, and
// takes it for a codec that can.
TEST_F(CropAndOutput, TheCanvasMenuRefusesASizeTheCodecCannotRecord) {
    StoreFixture f({makeLayer(areaState())});
    const auto codec = [&](qtr::VideoCodecType type) {
        auto v = f.preset().renderSettings.videoSettings;
        v.setRecordingUseMp4(true);
        v.setVideoCodec(type);
        v.setTargetFrameSize({1920, 1080});
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeVideoSettings{v}));
    };
    OutputSizeSettingsView view(*f.store, {.showLabel = true, .screens = oneScreen});
    codec(qtr::VideoCodecType::hevc());
    view.choose(qtr::VideoRenderSettings("Small", {8, 8}, 30));
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1920, 1080}));
    EXPECT_EQ(f.store->getState().ui.errorToShowUser,
              "A canvas of 8 x 8 pixels cannot be recorded as HEVC: each side must be at least 16 pixels.");
    view.choose(qtr::VideoRenderSettings("Sliver", {1, 1080}, 30));
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1920, 1080}));
    EXPECT_EQ(f.store->getState().ui.errorToShowUser,
              "A canvas of 1 x 1080 pixels cannot be recorded as HEVC: each side must be at least 16 pixels.");
    f.store->dispatch(UIAction(UIAction::ShowErrorToUser{""}));
    codec(qtr::VideoCodecType::h264());
    view.choose(qtr::VideoRenderSettings("Small", {8, 8}, 30));
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{8, 8}));
    EXPECT_EQ(f.store->getState().ui.errorToShowUser, "");
}

// The menu ticks the canvas's size (the first entry of it), and nothing for a size it does
// not offer; the tick follows a change.
TEST_F(CropAndOutput, TheCanvasMenuTicksTheCurrentSize) {
    StoreFixture f({makeLayer(areaState())});
    OutputSizeSettingsView view(*f.store, {.showLabel = true, .screens = oneScreen});
    auto ticked = [&] {
        view.refresh();
        std::vector<std::string> out;
        for (auto* a : view.menu()->actions())
            if (a->isChecked()) out.push_back(a->text().toStdString());
        return out;
    };
    auto written = [](qtr::Size size) { return fmt::format("{}x{}", size.width, size.height); };
    auto offered = [&](qtr::Size size) {
        for (auto* a : view.menu()->actions())
            if (!a->isSeparator() && a->text().toStdString().find(written(size)) != std::string::npos) return true;
        return false;
    };
    for (const qtr::Size size : {qtr::Size{1920, 1080}, qtr::Size{1280, 720}}) {
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeTargetFrameSize{size}));
        view.refresh();
        ASSERT_TRUE(offered(size)) << written(size);
        const auto marks = ticked();
        ASSERT_EQ(marks.size(), 1u) << written(size);
        EXPECT_NE(marks[0].find(written(size)), std::string::npos) << marks[0];
        for (auto* a : view.menu()->actions()) EXPECT_TRUE(a->isSeparator() || a->isCheckable());
    }
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeTargetFrameSize{{333, 222}}));
    EXPECT_TRUE(ticked().empty());
}

TEST_F(CropAndOutput, TheCanvasMenuShowsTheSizeAndIsDisabledWhileCropped) {
    auto state = areaState();
    sckit::setDisplay(state, screenWithID(70), false);
    StoreFixture f({makeLayer(state)});
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeTargetFrameSize{{1920, 1080}}));
    OutputSizeSettingsView view(*f.store, {.showLabel = true, .screens = oneScreen});
    view.refresh();
    EXPECT_EQ(view.menuButton()->text(), "1920 x 1080");
    EXPECT_TRUE(view.croppedIndicator()->isHidden());
    auto actions = view.menu()->actions();
    ASSERT_FALSE(actions.empty());
    for (auto* a : actions) EXPECT_TRUE(a->isSeparator() || a->isEnabled());
    EXPECT_EQ(OutputSizeSettingsView::sizeText({1280.7, 720.2}), "1280 x 720");

    setCropArea(*f.store, f.preset(), f.layer(),
                qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{0, 0}, {800, 600}}, 1, false), f.layer().id,
                                   {1920, 1080}, {}),
                screenWithID(70));
    view.refresh();
    EXPECT_FALSE(view.croppedIndicator()->isHidden());
    for (auto* a : view.menu()->actions()) EXPECT_TRUE(a->isSeparator() || !a->isEnabled());
}

// ---- Applications and windows

TEST_F(CropAndOutput, ApplicationsSortUnnamedFirstAndEqualNamesKeepTheirOrder) {
    auto app = [](std::string id, std::optional<std::string> name) {
        qtr::ApplicationMetadata m;
        m.bundleID = std::move(id);
        m.name = std::move(name);
        return m;
    };
    const auto sorted = sortedApplications({app("z", "zed"), app("b", "Editor"), app("u", std::nullopt),
                                            app("a", "editor"), app("c", "Browser"), app("v", std::nullopt)});
    std::vector<std::string> ids;
    for (const auto& m : sorted) ids.push_back(m.bundleID);
    EXPECT_EQ(ids, (std::vector<std::string>{"u", "v", "c", "b", "a", "z"}));
}

TEST_F(CropAndOutput, RemovingAnApplicationDropsEveryCopyAsOneStep) {
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::applications));
    state.setParameter("appIDs", std::string("org.one,,org.two,org.one"));
    StoreFixture f({makeLayer(state)});
    ApplicationsPickerView view(*f.store, f.layer().id, false);
    EXPECT_EQ(view.shownIDs().size(), 3u);
    EXPECT_EQ(view.emptyNotice(), nullptr);
    ASSERT_TRUE(removeApplication(*f.store, f.layer().id, "org.one"));
    EXPECT_EQ(f.layer().state().parameter("appIDs"), std::optional<std::string>("org.two"));
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Remove App"});
    ASSERT_TRUE(removeApplication(*f.store, f.layer().id, "org.two"));
    view.refresh();
    EXPECT_TRUE(view.shownIDs().empty());
    ASSERT_NE(view.emptyNotice(), nullptr);
    ASSERT_NE(view.addApplicationsButton(), nullptr);
    f.undo->undo();
    f.undo->undo();
    EXPECT_EQ(f.layer().state().parameter("appIDs"), std::optional<std::string>("org.one,,org.two,org.one"));
}

TEST_F(CropAndOutput, TheWindowRowShowsTheNoticeForAnythingButAStoredPickerResult) {
    qtr::PickerResult picked;
    picked.windowIds = {77};
    picked.windowTitles = {"Notes - draft"};
    picked.applicationIds = {"org.example.Notes"};
    auto withInfo = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    sckit::setSingleWindowInfo(withInfo, picked);
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, true},
        {std::string("not base64 !"), true},
        {std::string("bm90IGpzb24="), true},  // Base64 of "not json"
        {withInfo.parameter("singleWindowInfo"), false},
    };
    for (const auto& [text, notice] : cases) {
        auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        if (text) state.setParameter("singleWindowInfo", *text);
        StoreFixture f({makeLayer(state)});
        int chosen = 0;
        WindowSourceRow row(*f.store, f.layer().id, [&](Dovovo6Store&, const QUuid&, const QUuid&) { ++chosen; });
        EXPECT_EQ(row.showsNotice(), notice) << text.value_or("(none)");
        row.chooseButton()->click();
        EXPECT_EQ(chosen, 1);
        EXPECT_EQ(f.layer().state().parameter("singleWindowInfo"), text) << "the stored text stays";
    }
}

// In the side panel's width the chosen window's application and title read whole: the row
// gives them the room up to "Choose...".
TEST_F(CropAndOutput, TheWindowRowGivesTheDescriptionTheRoomBesideTheButton) {
    qtr::PickerResult picked;
    picked.windowIds = {77};
    picked.windowTitles = {"Orange Pane"};
    picked.applicationIds = {"OrangeApp"};  // no name known: "Unknown App OrangeApp"
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    sckit::setSingleWindowInfo(state, picked);
    StoreFixture f({makeLayer(state)});
    WindowSourceRow row(*f.store, f.layer().id, [](Dovovo6Store&, const QUuid&, const QUuid&) {});
    ASSERT_FALSE(row.showsNotice());
    QLabel* name = nullptr;
    for (auto* label : row.description()->findChildren<QLabel*>())
        if (label->accessibleName() == "Application name") name = label;
    ASSERT_TRUE(name);
    // Room for the whole name beside the button, and a little more.
    const int needed = QFontMetrics(name->font()).horizontalAdvance("Unknown App OrangeApp") +
                       row.chooseButton()->sizeHint().width() + 40;
    row.resize(needed, 40);
    row.show();
    ASSERT_TRUE(pumpUntil([&] { return row.description()->width() > 40; }));
    qtr::uitest::settle();
    EXPECT_EQ(name->text().toStdString(), "Unknown App OrangeApp")
        << "shortened in a row of " << row.width() << " px, the description given " << row.description()->width();
}

// The chosen window's application without a desktop entry goes by its window's class while
// that window is open ("Unknown App <id>" otherwise); at the side panel's width a long name
// keeps its start readable and ends with an ellipsis, the whole name in its tooltip.
TEST_F(CropAndOutput, TheWindowRowNamesAnApplicationByItsWindowAndKeepsTheNamesStart) {
    using qtr::platform::CaptureApplication;
    using qtr::platform::CaptureWindow;
    using qtr::platform::ShareableContent;
    const std::string longClass = "SizingTargetOfAVeryLongApplicationName";
    struct Case {
        const char* what;
        std::optional<CaptureWindow> window;
        std::string shown;
    } cases[] = {
        {"the window open", CaptureWindow{77, std::string("Orange Pane"), {0, 0, 400, 300}, 0, true, false,
                                          CaptureApplication{"OrangeApp", "OrangeApp", 4321}},
         "OrangeApp"},
        {"the window closed", std::nullopt, "Unknown App OrangeApp"},
        {"another application's window now", CaptureWindow{77, std::string("Other"), {0, 0, 400, 300}, 0, true, false,
                                                            CaptureApplication{"PlumApp", "PlumApp", 99}},
         "Unknown App OrangeApp"},
    };
    auto nameOf = [](WindowSourceRow& row) -> QLabel* {
        for (auto* label : row.description()->findChildren<QLabel*>())
            if (label->accessibleName() == "Application name") return label;
        return nullptr;
    };
    for (const auto& c : cases) {
        qtr::PickerResult picked;
        picked.windowIds = {77};
        picked.windowTitles = {"Orange Pane"};
        picked.applicationIds = {"OrangeApp"};
        auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        sckit::setSingleWindowInfo(state, picked);
        StoreFixture f({makeLayer(state)});
        auto window = c.window;
        WindowSourceRow row(*f.store, f.layer().id, [](Dovovo6Store&, const QUuid&, const QUuid&) {}, nullptr,
                            [window] {
                                ShareableContent content;
                                if (window) content.windows = {*window};
                                return content;
                            });
        auto* name = nameOf(row);
        ASSERT_TRUE(name) << c.what;
        row.resize(600, 40);
        row.show();
        ASSERT_TRUE(pumpUntil([&] { return row.description()->width() > 40; }));
        qtr::uitest::settle();
        EXPECT_EQ(name->text().toStdString(), c.shown) << c.what;
        EXPECT_EQ(name->toolTip().toStdString(), c.shown) << c.what;
    }

    qtr::PickerResult picked;
    picked.windowIds = {78};
    picked.windowTitles = {"Sizing Target"};
    picked.applicationIds = {longClass};
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    sckit::setSingleWindowInfo(state, picked);
    StoreFixture f({makeLayer(state)});
    WindowSourceRow row(*f.store, f.layer().id, [](Dovovo6Store&, const QUuid&, const QUuid&) {}, nullptr, [&] {
        ShareableContent content;
        content.windows = {CaptureWindow{78, std::string("Sizing Target"), {0, 0, 400, 300}, 0, true, false,
                                         CaptureApplication{longClass, longClass, 4321}}};
        return content;
    });
    row.setFixedWidth(260);
    row.show();
    ASSERT_TRUE(pumpUntil([&] { return row.description()->width() > 40; }));
    qtr::uitest::settle();
    auto* name = nameOf(row);
    ASSERT_TRUE(name);
    const QString shown = name->text();
    EXPECT_TRUE(shown.startsWith("SizingTarg")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->width()) << shown.toStdString();
    EXPECT_EQ(name->toolTip().toStdString(), longClass);
}

// ---- The toolbar and the audio preview device

TEST_F(CropAndOutput, OnlyARunningRecordingIsBusy) {
    const std::vector<std::pair<RecordingStatus, bool>> table{
        {RecordingStatus::notRecording, false}, {RecordingStatus::waitingToStart, false},
        {RecordingStatus::countdown, true},     {RecordingStatus::starting, true},
        {RecordingStatus::recording, true},     {RecordingStatus::paused, true},
        {RecordingStatus::finishing, false}};
    for (const auto& [status, busy] : table) EXPECT_EQ(isRecordingBusy(status), busy) << caseName(status);
    EXPECT_EQ(renderRateOptions(), (std::vector<int>{5, 10, 15, 20, 25, 30, 40, 50, 60}));
}

// In the side panel's narrowest column (260 px) the preset's controls keep their whole texts:
// a long preset name and the canvas size "1920 x 1080" are not cut; both lock while busy.
TEST_F(CropAndOutput, TheColumnsPresetSettingsShowWholeTextsAt260) {
    StoreFixture f({makeLayer(areaState())});
    QToolButton* picker = nullptr;
    PresetAndOutputSettingsView view(*f.store, nullptr, [&](QWidget* parent) {
        picker = new QToolButton(parent);
        picker->setText("Three Colours");
        auto* group = new QWidget(parent);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        picker->setParent(group);
        row->addWidget(picker, 1);
        auto* manage = new QToolButton(group);
        manage->setText("...");
        row->addWidget(manage);
        return group;
    });
    // The column: no wider than 260, whatever its content asks for.
    QWidget column;
    column.setFixedSize(260, 300);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    view.setParent(&column);
    layout->addWidget(&view);
    column.show();
    qtr::uitest::settle();
    auto* size = view.canvasSize()->findChild<QToolButton*>("canvasSize");
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(size->text().contains(" x ")) << size->text().toStdString();
    // Whole: as wide as its text asks, and inside the column.
    for (QWidget* w : {static_cast<QWidget*>(size), static_cast<QWidget*>(picker)}) {
        SCOPED_TRACE(w->objectName().toStdString() + " " + qobject_cast<QToolButton*>(w)->text().toStdString());
        EXPECT_GE(w->width(), w->sizeHint().width());
        EXPECT_LE(w->mapTo(&column, QPoint(w->width(), 0)).x(), column.width());
    }

    view.applyRecordingStatus(RecordingStatus::recording);
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(view.canvasSize()->isEnabled());
    view.applyRecordingStatus(RecordingStatus::notRecording);
    EXPECT_TRUE(view.canvasSize()->isEnabled());
    view.setParent(nullptr);
}

TEST_F(CropAndOutput, ToolbarItemsHideByChoiceAndThePickerAndSizeWhileBusy) {
    StoreFixture f({makeLayer(areaState())});
    // A folder of the run's own: the defaults write their file again as they go.
    qtr::testing::TempDir dir("toolbar-items");
    qtr::UserDefaults defaults(dir.path / "defaults.json");
    PresetAndOutputToolbarView toolbar(*f.store, nullptr,
                                       {.makePresetPicker = [](QWidget* p) { return new QWidget(p); },
                                        .defaults = &defaults});
    for (const char* id : PresetAndOutputToolbarView::kItems) {
        ASSERT_NE(toolbar.item(id), nullptr) << id;
        EXPECT_FALSE(toolbar.item(id)->isHidden()) << id;
    }
    toolbar.setItemShown("renderSettings", false);
    EXPECT_TRUE(toolbar.item("renderSettings")->isHidden());
    EXPECT_EQ((*defaults.object("tools"))["renderSettings"], false);
    PresetAndOutputToolbarView again(*f.store, nullptr,
                                     {.makePresetPicker = [](QWidget* p) { return new QWidget(p); },
                                      .defaults = &defaults});
    EXPECT_TRUE(again.item("renderSettings")->isHidden()) << "the choice is kept";
    EXPECT_FALSE(again.item("audio")->isHidden());

    toolbar.applyRecordingStatus(RecordingStatus::recording);
    EXPECT_FALSE(toolbar.presetPicker()->isEnabled());
    EXPECT_FALSE(toolbar.canvasSize()->isEnabled());
    EXPECT_TRUE(toolbar.item("audio")->isEnabled());
    toolbar.applyRecordingStatus(RecordingStatus::waitingToStart);
    EXPECT_TRUE(toolbar.presetPicker()->isEnabled());
    EXPECT_TRUE(toolbar.canvasSize()->isEnabled());

    PresetAndOutputToolbarView none(*f.store, nullptr,
                                    {.showPresetLeftLabel = true,
                                     .showPresetSelection = false,
                                     .showCanvasSize = false,
                                     .showFrameRate = false,
                                     .showAudioPreviewDevice = false,
                                     .makePresetPicker = [](QWidget* p) { return new QWidget(p); },
                                     .defaults = &defaults});
    for (const char* id : PresetAndOutputToolbarView::kItems) EXPECT_EQ(none.item(id), nullptr) << id;
}

// The side panel's "Preset" rows at the panel's opening width: the rate slider keeps a usable
// length beside its heading and value.
TEST_F(CropAndOutput, ThePresetRowsRateSliderKeepsItsLengthInTheSidePanel) {
    StoreFixture f({makeLayer(areaState())});
    PresetAndOutputSettingsView view(*f.store, nullptr, [](QWidget* p) { return new QComboBox(p); });
    view.resize(260, 200);
    view.show();
    auto* rate = view.findChild<CaptureRateControl*>();
    ASSERT_TRUE(rate && rate->slider());
    ASSERT_TRUE(pumpUntil([&] { return rate->slider()->slider()->width() > 0; }));
    const int length = rate->slider()->slider()->width();
    EXPECT_GE(length, 60) << "the slider is squeezed to " << length << " px";
    EXPECT_LE(length, 120);
}

TEST_F(CropAndOutput, TheAudioMenuListsTheOutputsAndAChoiceIsOneStep) {
    StoreFixture f({makeLayer(areaState())});
    auto outputs = std::make_shared<std::vector<AudioDeviceEntry>>(
        std::vector<AudioDeviceEntry>{{"sink-a", "Speakers"}, {"sink-b", ""}});
    auto devices = std::make_unique<Audio2Devices>([] { return std::vector<AudioDeviceEntry>{}; },
                                                   [outputs] { return *outputs; });
    auto* list = devices.get();
    AppLevelAudioSettingsView view(*f.store, true, std::move(devices));
    std::vector<QString> titles;
    for (auto* a : view.menu()->actions()) titles.push_back(a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"Speakers", "Unknown"}));
    EXPECT_TRUE(view.menuButton()->text().startsWith("Preview To: "));

    view.choose({"sink-a", "Speakers"});
    EXPECT_EQ(f.preset().renderSettings.audioSettings.selectedOutputID, "sink-a");
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Set Output Device"});

    // The sink goes away: the menu drops it, the preset keeps its choice.
    outputs->erase(outputs->begin());
    list->refresh();
    ASSERT_EQ(view.menu()->actions().size(), 1);
    EXPECT_EQ(view.menu()->actions()[0]->text(), "Unknown");
    EXPECT_EQ(f.preset().renderSettings.audioSettings.selectedOutputID, "sink-a");

    // No preset selected: nothing changes.
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{f.preset()}));
    const auto steps = f.undo->undoCount();
    view.choose({"sink-b", ""});
    EXPECT_EQ(f.undo->undoCount(), steps);
}

TEST_F(CropAndOutput, AnOpenAudioMenuKeepsItsItemsUntilItOpensAgain) {
    StoreFixture f({makeLayer(areaState())});
    auto outputs = std::make_shared<std::vector<AudioDeviceEntry>>(std::vector<AudioDeviceEntry>{{"sink-a", "Speakers"}});
    auto devices = std::make_unique<Audio2Devices>([] { return std::vector<AudioDeviceEntry>{}; },
                                                   [outputs] { return *outputs; });
    auto* list = devices.get();
    AppLevelAudioSettingsView view(*f.store, false, std::move(devices));
    const auto titles = [&] {
        std::vector<QString> t;
        for (auto* a : view.menu()->actions()) t.push_back(a->text());
        return t;
    };
    // The sound server says "changed" for any device that comes or goes: a list read again
    // unchanged keeps the items.
    QPointer<QAction> speakers = view.menu()->actions().value(0);
    ASSERT_TRUE(speakers);
    list->refresh();
    EXPECT_EQ(view.menu()->actions().value(0), speakers.data());

    view.show();
    view.menu()->popup(view.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(pumpUntil([&] { return view.menu()->isVisible(); }));
    outputs->push_back({"sink-c", "Headphones"});
    list->refresh();
    ASSERT_TRUE(speakers) << "an item of the open menu was destroyed";
    EXPECT_EQ(titles(), std::vector<QString>{"Speakers"});
    // The click on its way reaches its device.
    speakers->trigger();
    EXPECT_EQ(f.preset().renderSettings.audioSettings.selectedOutputID, "sink-a");

    view.menu()->hide();
    ASSERT_TRUE(pumpUntil([&] { return !view.menu()->isVisible(); }));
    view.menu()->popup(view.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(pumpUntil([&] { return view.menu()->isVisible(); }));
    EXPECT_EQ(titles(), (std::vector<QString>{"Speakers", "Headphones"}));
    view.menu()->hide();
}

}  // namespace
}  // namespace dovovo
