#include <gtest/gtest.h>

#include <filesystem>

#include <QGridLayout>
#include <QMenu>
#include <QTemporaryDir>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/ColorWell.h"
#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {
namespace {

using namespace paneltest;

class ClickAnimations : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
    static void pick(ColorWell* well, const QColor& colour) {
        qtr::uitest::click(well);
        ASSERT_NE(well->dialog(), nullptr);
        well->dialog()->setCurrentColor(colour);
        well->dialog()->accept();
        qtr::uitest::settle();
    }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};

    static PresetLayer capture(bool clicks = true) {
        auto state = sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
        sckit::setClickAnimations(state, clicks);
        return makeLayer(state, 0, "Screen");
    }
    std::unique_ptr<AnimationSettingsEditor> editor(StoreFixture& f, ClickSide side) {
        auto e = std::make_unique<AnimationSettingsEditor>(*f.store, prefs, f.layer().id, side,
                                                           side == ClickSide::left ? "Left Click" : "Right Click");
        e->show();
        qtr::uitest::settle();
        return e;
    }
    static AnimationSettings left(StoreFixture& f) { return sckit::leftClickAnimationSettings(f.layer().state()); }
    static AnimationSettings right(StoreFixture& f) { return sckit::rightClickAnimationSettings(f.layer().state()); }
};

TEST_F(ClickAnimations, TheSettingsButtonFollowsTheSwitchAndTheInput) {
    struct Case {
        bool clicks, readable, enabled;
    };
    for (const auto& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.clicks << c.readable);
        StoreFixture f({capture(c.clicks)});
        ClickAnimationSettingsView view(*f.store, prefs, f.layer().id, [&] { return c.readable; });
        view.show();
        qtr::uitest::settle();
        EXPECT_EQ(view.button()->text(), "Settings...");
        EXPECT_EQ(view.button()->isEnabled(), c.enabled);
    }
    StoreFixture f({capture(true)});
    ClickAnimationSettingsView view(*f.store, prefs, f.layer().id, [] { return true; });
    view.show();
    qtr::uitest::settle();
    qtr::uitest::click(view.button());
    ASSERT_TRUE(view.popover()->isOpen());
    ASSERT_NE(view.leftEditor(), nullptr);
    ASSERT_NE(view.rightEditor(), nullptr);
    EXPECT_EQ(view.leftEditor()->shown().name, "DefaultLeft");
    EXPECT_EQ(view.rightEditor()->shown().name, "DefaultRight");
}

TEST_F(ClickAnimations, OnAWaylandSessionTheRowSaysNoClicksAreHeard) {
    for (bool wayland : {true, false}) {
        SCOPED_TRACE(wayland);
        StoreFixture f({capture(true)});
        ClickAnimationSettingsView view(*f.store, prefs, f.layer().id, [] { return true; }, nullptr, [&] { return wayland; });
        view.show();
        qtr::uitest::settle();
        EXPECT_EQ(view.waylandNote()->isVisible(), wayland);
        EXPECT_EQ(view.button()->isEnabled(), !wayland);
    }
}

TEST_F(ClickAnimations, EachEditIsOneNamedStepOnItsSideOnly) {
    StoreFixture f({capture()});
    auto e = editor(f, ClickSide::left);
    const auto rightBefore = right(f);
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool(const AnimationSettings&)> stored;
    };
    auto* menu = e->styleMenu()->menu();
    const std::vector<Step> steps = {
        {"Change Timing", [&] { menu->actions()[3]->trigger(); },
         [](const AnimationSettings& r) { return r.timingFunctionName == "easeInEaseOut"; }},
        {"Change Animation Scale", [&] { e->sizeSlider()->binding().setValue(300); },
         [](const AnimationSettings& r) { return r.scaling == 3.0; }},
        {"Change Animation Scale", [&] { qtr::uitest::click(e->sizeReset()); },
         [](const AnimationSettings& r) { return r.scaling == 1.0; }},
        {"Change Animation Duration", [&] { e->durationSlider()->binding().setValue(2.5); },
         [](const AnimationSettings& r) { return r.duration == 2.5; }},
        {"Drawing mode", [&] { qtr::uitest::click(e->depthToggle(), QPoint(6, e->depthToggle()->height() / 2)); },
         [](const AnimationSettings& r) { return !r.useHeirarchical; }},
        {"Change Animation Color",
         [&] { pick(e->colourWell(), QColor(0, 255, 0)); },
         [](const AnimationSettings& r) { return r.color.genericRGBColor().components == std::vector<double>{0, 1, 0, 1}; }},
    };
    std::size_t count = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(f.undo->undoCount(), ++count);
        EXPECT_EQ(f.undo->undoActionName(), step.name);
        EXPECT_TRUE(step.stored(left(f)));
        EXPECT_EQ(right(f), rightBefore) << "the other side stays as it was";
        // The bindings follow the store on a later turn: deliver what is posted, no waiting.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::sendPostedEvents();
        qtr::uitest::settle();
    }
    ASSERT_TRUE(pumpUntil([&] { return e->styleMenu()->text() == "Ease In/Out"; }));
    f.undo->undo();
    EXPECT_EQ(left(f).color, AnimationSettings::defaultLeft().color);
}

TEST_F(ClickAnimations, AnEqualValueOrAResetAtOneMakesNoStep) {
    StoreFixture f({capture()});
    auto e = editor(f, ClickSide::right);
    qtr::uitest::click(e->sizeReset());
    qtr::uitest::click(e->durationReset());
    e->styleMenu()->menu()->actions()[0]->trigger();  // "None", the current style
    EXPECT_EQ(e->styleMenu()->menu()->actions()[0]->text(), "None");
    EXPECT_FALSE(f.undo->canUndo());
    EXPECT_EQ(e->durationSlider()->row()->valueLabel()->text(), "1.0 s");
    EXPECT_EQ(e->sizeSlider()->row()->valueLabel()->text(), "100 %");
    EXPECT_DOUBLE_EQ(e->durationSlider()->slider()->minimum() / 100.0, 0.1);
    EXPECT_DOUBLE_EQ(e->durationSlider()->slider()->maximum() / 100.0, 10.0);
    EXPECT_DOUBLE_EQ(e->sizeSlider()->slider()->minimum() / 100.0, 10);
    EXPECT_DOUBLE_EQ(e->sizeSlider()->slider()->maximum() / 100.0, 500);
}

TEST_F(ClickAnimations, AnEditRenewsTheSpecificationsChangeMarks) {
    StoreFixture f({capture()});
    auto e = editor(f, ClickSide::left);
    const auto before = f.layer().specification;
    e->durationSlider()->binding().setValue(3.0);
    const auto after = f.layer().specification;
    EXPECT_NE(after.lastStateHashValue(), before.lastStateHashValue());
    EXPECT_FALSE(after == before) << "a layer whose record changed must not compare equal to its old self";
}

TEST_F(ClickAnimations, ThePickerOffersTheClickSymbolsAndAPickIsNoStep) {
    StoreFixture f({capture()});
    auto e = editor(f, ClickSide::left);
    const auto rightBefore = right(f);
    qtr::uitest::click(e->symbolArea());
    auto* picker = e->symbolPicker();
    ASSERT_NE(picker, nullptr);
    auto sorted = clickanimation::clickSymbolNames();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(picker->shownNames(), sorted);
    qtr::uitest::type(picker->filterField(), "dotted");
    ASSERT_EQ(picker->shownNames().size(), 3u);
    const auto index = picker->grid()->model()->index(0, 0);  // "circle.dotted"
    QTest::mouseDClick(picker->grid()->viewport(), Qt::LeftButton, {}, picker->grid()->visualRect(index).center());
    EXPECT_EQ(left(f).symbolName, "circle.dotted");
    EXPECT_FALSE(f.undo->canUndo()) << "choosing a symbol is no undo step";
    EXPECT_EQ(right(f), rightBefore);
    EXPECT_FALSE(e->symbolPopover()->isOpen());

    qtr::uitest::click(e->symbolArea());
    ASSERT_NE(e->symbolPicker(), nullptr);
    qtr::uitest::key(e->symbolPicker()->filterField(), Qt::Key_Escape);
    EXPECT_FALSE(e->symbolPopover()->isOpen());
    EXPECT_EQ(left(f).symbolName, "circle.dotted");
}

TEST_F(ClickAnimations, WithoutTheLayerTheEditorsEmptyReadTheLeftDefaultAndEditNothing) {
    StoreFixture f({capture()});
    auto e = editor(f, ClickSide::right);
    EXPECT_EQ(e->shown().name, "DefaultRight");
    EXPECT_TRUE(e->durationSlider()->isVisible());
    const QUuid id = f.layer().id;
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    f.undo->removeAllActions();
    ASSERT_TRUE(pumpUntil([&] { return !e->durationSlider()->isVisible(); })) << "the editor empties";
    EXPECT_EQ(e->shown().name, "DefaultLeft");
    const auto fallback = clickanimation::record(f.store->getState(), id, ClickSide::right);
    EXPECT_EQ(fallback.name, "DefaultLeft") << "the right side falls back to the left default, not its own red one";
    EXPECT_EQ(fallback.color, AnimationSettings::defaultLeft().color);
    e->durationSlider()->binding().setValue(4);
    pick(e->colourWell(), QColor(0, 0, 255));
    EXPECT_FALSE(f.undo->canUndo());
}

TEST_F(ClickAnimations, AnUndecodableRecordShowsItsDefaultUntilTheNextWrite) {
    auto layer = capture();
    layer.specification.mutableState().setParameter("leftClickAnimationSettings", "not a record");
    StoreFixture f({layer});
    auto e = editor(f, ClickSide::left);
    EXPECT_EQ(e->shown().name, "DefaultLeft");
    e->durationSlider()->binding().setValue(2.0);
    EXPECT_EQ(left(f).duration, 2.0);
    EXPECT_EQ(left(f).name, "DefaultLeft");
}

// The periodic-saving warning -----------------------------------------------------------------

TEST(PeriodicSaving, TheWarningShowsOnlyForVideoInMp4WithoutHevc) {
    auto settings = [](bool mp4, qtr::VideoCodecType codec, bool video) {
        qtr::VideoRenderSettings s;
        s.setRecordingUseMp4(mp4);
        s.setVideoCodec(codec);
        s.setRecordVideo(video);
        return std::optional<qtr::VideoRenderSettings>(s);
    };
    struct Case {
        const char* what;
        std::optional<qtr::VideoRenderSettings> settings;
        bool periodically, hidden, shown;
    };
    const std::vector<Case> cases = {
        {"MP4 + H.264", settings(true, qtr::VideoCodecType::h264(), true), true, false, true},
        {"MP4 + HEVC", settings(true, qtr::VideoCodecType::hevc(), true), true, false, false},
        {"MOV + H.264", settings(false, qtr::VideoCodecType::h264(), true), true, false, false},
        {"audio only", settings(true, qtr::VideoCodecType::h264(), false), true, false, false},
        {"saving off", settings(true, qtr::VideoCodecType::h264(), true), false, false, false},
        {"hidden", settings(true, qtr::VideoCodecType::h264(), true), true, true, false},
        {"no preset", std::nullopt, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = PeriodicSavingWarning::message(c.settings, c.periodically, c.hidden);
        EXPECT_EQ(text.has_value(), c.shown);
        if (text) {
            EXPECT_EQ(text->toStdString(), "'Save Periodically' is not available for MP4 & H.264");
        }
    }
}

TEST_F(ClickAnimations, TheWarningFollowsThePresetAndTheSettingLive) {
    StoreFixture f({capture()});
    auto change = [&](bool mp4, qtr::VideoCodecType codec) {
        auto p = f.preset();
        auto v = p.renderSettings.videoSettings;
        v.setRecordingUseMp4(mp4);
        v.setVideoCodec(codec);
        v.setRecordVideo(true);
        f.store->dispatch(PresetStoreAction::preset(p, PresetAction::ChangeVideoSettings{v}));
    };
    change(true, qtr::VideoCodecType::h264());
    prefs.setValue(prefs.saveRecordingPeriodicallyRecord(), true);
    QWidget window;
    auto* grid = new QGridLayout(&window);
    auto* warning = new PeriodicSavingWarning(*f.store, prefs, true, &window);
    PeriodicSavingWarning::placeInGridRow(grid, 0, warning);
    window.show();
    qtr::uitest::settle();
    EXPECT_EQ(warning->shownText(), "'Save Periodically' is not available for MP4 & H.264");
    EXPECT_EQ(grid->itemAtPosition(0, 2)->widget(), warning) << "the third cell of its row";
    EXPECT_EQ(warning->pill()->closeButton(), nullptr) << "no close button";
    change(true, qtr::VideoCodecType::hevc());
    ASSERT_TRUE(pumpUntil([&] { return !warning->shownText(); }));
    change(true, qtr::VideoCodecType::h264());
    ASSERT_TRUE(pumpUntil([&] { return warning->shownText().has_value(); }));
    prefs.setValue(prefs.saveRecordingPeriodicallyRecord(), false);
    ASSERT_TRUE(pumpUntil([&] { return !warning->shownText(); }));
    EXPECT_FALSE(grid->itemAtPosition(0, 0)->widget()->isVisible());
}

}  // namespace
}  // namespace dovovo
