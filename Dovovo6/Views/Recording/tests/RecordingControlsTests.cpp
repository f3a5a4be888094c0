#include <chrono>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"
#include "Dovovo6/Views/Properties/RecordingBasenameView.h"
#include "Dovovo6/Views/Properties/TimerSummaryAndVerticalErrorsView.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Views/Recording/RecordingOptions.h"
#include "Dovovo6/Views/Recording/RecordingTime.h"
#include "Dovovo6/Views/Recording/RecordingToolbar.h"
#include "Dovovo6/Views/Recording/SummaryOfRecording.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {
namespace {

using paneltest::pumpUntil;
using S = RecordingStatus;

// What the button shows and does, for every status, whether the preset records anything
// and how many of its layers are enabled.
TEST(RecordButtonLook, StatusTable) {
    struct Row {
        S status;
        const char* symbol;
        QColor colour;
        const char* title;
        const char* help;
        bool transition;  // refused whatever the preset
        bool pressStarts;
    };
    const Row rows[] = {
        {S::notRecording, "record.circle", tint::red, "Record", "Start recording", false, true},
        {S::waitingToStart, "timer.circle.fill", tint::orange, "Record", "Start recording", false, true},
        {S::countdown, "ellipsis.circle.fill", tint::cyan, "Stop", "Stop recording", true, false},
        {S::starting, "stop.circle.fill", tint::orange, "Stop", "Stop recording", true, false},
        {S::recording, "stop.circle.fill", tint::green, "Stop", "Stop recording", false, false},
        {S::paused, "pause.circle.fill", tint::yellow, "Stop", "Stop recording", false, false},
        {S::finishing, "recordingtape.circle", tint::cyan, "Record", "Start recording", true, true},
    };
    for (const auto& row : rows) {
        for (bool records : {false, true}) {
            for (std::int64_t layers : {0, 2}) {
                SCOPED_TRACE(caseName(row.status) + (records ? " records" : " records nothing") +
                             " layers=" + std::to_string(layers));
                const auto look = recordButtonLook(row.status, records, layers);
                EXPECT_TRUE(look.visible);
                EXPECT_EQ(look.symbol, row.symbol);
                EXPECT_EQ(look.colour, row.colour);
                EXPECT_EQ(look.title, row.title);
                EXPECT_EQ(look.help, row.help);
                EXPECT_EQ(look.pressStarts, row.pressStarts);
                EXPECT_EQ(look.enabled, records && layers > 0 && !row.transition);
            }
        }
        EXPECT_FALSE(recordButtonLook(row.status, std::nullopt, 3).visible);
    }
}

struct ControlsFixture : paneltest::StoreFixture {
    std::shared_ptr<V6VideoRecordingStore> recording = std::make_shared<V6VideoRecordingStore>();
    std::shared_ptr<Dovovo6Store> shared{store.get(), [](Dovovo6Store*) {}};
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};

    explicit ControlsFixture(std::vector<PresetLayer> layers = {enabledImage()}) : StoreFixture(std::move(layers)) {}

    static PresetLayer enabledImage() {
        InputSpecificationState image(LayerType::image());
        image.setParameter("enabled", "true");
        return paneltest::makeLayer(image);
    }

    RecordingControls controls(std::vector<RecordingRequest>* sent = nullptr) {
        RecordingControls c{shared, recording, std::make_shared<RecordingHistoryStore>(), &prefs, {}};
        if (sent) c.send = [sent](RecordingRequest r) { sent->push_back(r); };
        return c;
    }
    void setStatus(S status) { recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{status})); }
    void changeVideo(const std::function<void(qtr::VideoRenderSettings&)>& change) {
        auto p = preset();
        auto v = p.renderSettings.videoSettings;
        change(v);
        store->dispatch(PresetStoreAction::preset(p, PresetAction::ChangeVideoSettings{v}));
    }
};

// A press reads the status at the moment of the press; the button sends nothing itself.
TEST(RecordingButton, PressDirectionFollowsTheStatusAndTransitionsRefuse) {
    ControlsFixture f;
    std::vector<bool> presses;
    RecordingButton button(f.controls(), [&](bool start) { presses.push_back(start); }, 1.0, true);
    button.show();
    ASSERT_TRUE(pumpUntil([&] { return button.isEnabled(); }));
    EXPECT_EQ(button.accessibleName(), "Record");
    EXPECT_EQ(button.toolTip(), "Start recording");
    EXPECT_EQ(button.iconSize(), QSize(22, 22));
    button.click();
    f.setStatus(S::countdown);
    ASSERT_TRUE(pumpUntil([&] { return !button.isEnabled(); }));
    EXPECT_EQ(button.look().colour, tint::cyan);
    EXPECT_EQ(button.toolTip(), "Stop recording");
    f.setStatus(S::recording);
    ASSERT_TRUE(pumpUntil([&] { return button.isEnabled() && button.accessibleName() == "Stop"; }));
    button.click();
    EXPECT_EQ(presses, (std::vector<bool>{true, false}));
    // Without a selected preset the button goes.
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{f.preset()}));
    ASSERT_TRUE(pumpUntil([&] { return button.isHidden(); }));
}

// The button looks again at every change of the recording's state, once a second while
// recording: it keeps its icon while the look stays (a new icon painted each time would put
// a new picture into a process-wide cache) and takes a new one when the look changes.
TEST(RecordingButton, KeepsItsIconWhileTheLookStays) {
    ControlsFixture f;
    RecordingButton button(f.controls(), [](bool) {}, 1.0, true);
    button.show();
    f.setStatus(S::recording);
    ASSERT_TRUE(pumpUntil([&] { return button.accessibleName() == "Stop"; }));
    const auto icon = button.icon().cacheKey();
    for (int i = 0; i < 20; ++i) f.recording->dispatch(V6RecordingAction(V6RecordingAction::KickMePlease{}));
    for (int i = 0; i < 20; ++i) button.refresh();
    EXPECT_EQ(button.icon().cacheKey(), icon);
    f.setStatus(S::paused);
    ASSERT_TRUE(pumpUntil([&] { return button.look().symbol == "pause.circle.fill"; }));
    EXPECT_NE(button.icon().cacheKey(), icon);
}

TEST(RecordingButton, NothingToRecordDisables) {
    ControlsFixture f;
    RecordingButton button(f.controls(), [](bool) {}, 2.2, false);
    button.show();
    EXPECT_EQ(button.iconSize(), QSize(48, 48));
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setRecordVideo(false); });
    auto p = f.preset();
    p.renderSettings.audioSettings.recordAudio = false;
    f.store->dispatch(PresetStoreAction::preset(p, PresetAction::ChangeAudioSettings{p.renderSettings.audioSettings}));
    ASSERT_TRUE(pumpUntil([&] { return !button.isEnabled(); }));
    EXPECT_TRUE(button.isVisible());
}

// The built-in player goes as other windows do: by Escape and by Ctrl+W, with the focus on
// the player's own controls, not only by its title bar's button.
TEST(PlayerWindow, EscapeAndCtrlWCloseIt) {
    qtr::uitest::ensureApplication();
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        QPointer<QWidget> window = openPlayerWindow(QStringLiteral("/nonexistent/Recording.mp4"));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(window->isAncestorOf(focused) || focused == window);
        QTest::keyClick(focused, keys.key(), keys.keyboardModifiers());
        EXPECT_TRUE(pumpUntil([&] { return !window || !window->isVisible(); }));
        // Closed is gone: the window deletes itself.
        EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }));
    }
}

TEST(RecordingTime, ShowsTheStoreDurationAndWidensFromOneHour) {
    ControlsFixture f;
    RecordingTime time(f.controls());
    time.show();
    EXPECT_EQ(time.durationText(), "00:00");
    ASSERT_TRUE(time.button()->isVisible());
    const int narrow = time.sizeHint().width();
    time.updateDuration(MediaTime::fromSeconds(3599, 1000));
    EXPECT_EQ(time.durationText(), "59:59");
    time.updateDuration(MediaTime::fromSeconds(3600, 1000));
    EXPECT_EQ(time.durationText(), "01:00:00");
    EXPECT_EQ(time.button()->accessibleName(), "01:00:00");
    EXPECT_GT(time.sizeHint().width(), narrow);
    time.updateDuration(MediaTime::invalid());
    EXPECT_EQ(time.durationText(), "00:00");
    // Pressing it does nothing (and sends nothing).
    time.button()->click();
}

TEST(Scaling, RawValuesDescriptionsAndFactors) {
    const std::vector<std::tuple<Scaling, const char*, const char*, double>> table = {
        {Scaling::full, "full", "100%", 1.0},
        {Scaling::threeQuarters, "threeQuarters", "75%", 0.75},
        {Scaling::half, "half", "50%", 0.5},
        {Scaling::quarter, "quarter", "25%", 0.25},
    };
    ASSERT_EQ(allScalings().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [s, raw, text, f] = table[i];
        EXPECT_EQ(allScalings()[i], s);
        EXPECT_EQ(rawValue(s), raw);
        EXPECT_EQ(description(s), text);
        EXPECT_EQ(factor(s), f);
        EXPECT_EQ(scalingFromRaw(raw), s);
    }
    EXPECT_FALSE(scalingFromRaw("Half"));
    EXPECT_FALSE(scalingFromRaw("50%"));
}

TEST(CodecMenu, OffersTheContainersCodecsThatCanBeEncoded) {
    auto titles = [](const std::vector<CodecMenuEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.title + (e.dividerAfter ? " |" : ""));
        return out;
    };
    const auto all = [](const std::string&) { return true; };
    EXPECT_EQ(titles(codecMenuEntries(true, all)), (std::vector<std::string>{"HEVC |", "H.264", "Motion JPEG"}));
    EXPECT_EQ(titles(codecMenuEntries(false, all)),
              (std::vector<std::string>{"HEVC |", "H.264", "ProRes 422 Proxy", "ProRes 422 LT", "ProRes 422 HQ",
                                        "ProRes 4444 |", "Motion JPEG"}));
    // A codec whose encoder is missing is not offered.
    EXPECT_EQ(titles(codecMenuEntries(true, [](const std::string& id) { return id != "hvc1"; })),
              (std::vector<std::string>{"H.264", "Motion JPEG"}));
    qtr::VideoRenderSettings audioOnly;
    audioOnly.setRecordVideo(false);
    EXPECT_EQ(codecMenuTitle(audioOnly), "Audio Only");
}

TEST(ScaleOption, TextsAndSizeChoices) {
    qtr::VideoRenderSettings vs("Test", qtr::Size{1920, 1080}, 30);
    vs.setScaling(0.5);
    EXPECT_EQ(scaleHelpText(vs), "Scaling for final video (currently: 960x540)");
    EXPECT_EQ(scaleMenuTitle(vs), "50%");
    qtr::VideoRenderSettings hd("HD", qtr::Size{1280, 720}, 30);
    auto scaled = scaledToSize(vs, hd);
    ASSERT_TRUE(scaled);
    EXPECT_DOUBLE_EQ(scaled->scaling(), 1280.0 / 1920.0);
    EXPECT_EQ(scaled->targetFrameSize(), (qtr::Size{1920, 1080}));
    // A target width of 0 cannot be scaled to a size: refused, not a NaN scale.
    qtr::VideoRenderSettings empty("Empty", qtr::Size{0, 0}, 30);
    EXPECT_FALSE(scaledToSize(empty, hd));
    qtr::VideoRenderSettings half("Half", qtr::Size{960, 540}, 30);
    auto current = currentSizeEntry(vs, {qtr::VideoRenderSettings::divider(), hd, half});
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name(), "Half");
    EXPECT_FALSE(currentSizeEntry(vs, {hd}));
}

TEST(ScaleOption, ChoicesAreOneNamedStepEach) {
    ControlsFixture f;
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setTargetFrameSize(qtr::Size{1920, 1080}); });
    f.undo->removeAllActions();
    RecordingScaleView view(f.controls(), {});
    view.chooseScaling(0.25);
    EXPECT_EQ(f.preset().renderSettings.videoSettings.scaling(), 0.25);
    EXPECT_EQ(f.undo->undoActionName(), "Change Scaling");
    f.undo->undo();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.scaling(), 1.0);
    // The popover reads the scale through the projection: a width of 0 refuses a size.
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setTargetFrameSize(qtr::Size{0, 0}); });
    ASSERT_TRUE(pumpUntil([&] { return view.settings() && view.settings()->targetFrameSize().width == 0; }));
    EXPECT_FALSE(view.chooseSize(qtr::VideoRenderSettings("HD", qtr::Size{1280, 720}, 30)));
    EXPECT_EQ(f.preset().renderSettings.videoSettings.scaling(), 1.0);
}

// The scale slider reads the stored fraction as a percentage of the canvas and steps by
// one per cent with the arrow keys and ten on the track (Page Up/Down), within 1 and 100;
// each key stores the fraction as a step of its own named "Recording Scale".
TEST(ScaleOption, TheSliderShowsAPercentageAndStoresTheFraction) {
    ControlsFixture f;
    f.prefs.setOutputScalingPreference(1);
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setScaling(0.5); });
    f.undo->removeAllActions();
    QWidget window;
    auto* view = new RecordingScaleView(f.controls(), {}, &window);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return view->slider() && view->slider()->isVisible(); }));
    auto text = [&] { return view->slider()->row()->valueLabel()->text(); };
    EXPECT_EQ(text(), "50 %");
    auto scaling = [&] { return f.preset().renderSettings.videoSettings.scaling(); };
    const struct {
        Qt::Key key;
        double stored;
        const char* text;
    } steps[] = {{Qt::Key_Right, 0.51, "51 %"}, {Qt::Key_Left, 0.5, "50 %"},  {Qt::Key_PageUp, 0.6, "60 %"},
                 {Qt::Key_Home, 0.01, "1 %"},   {Qt::Key_Left, 0.01, "1 %"}, {Qt::Key_End, 1.0, "100 %"},
                 {Qt::Key_Right, 1.0, "100 %"}, {Qt::Key_PageDown, 0.9, "90 %"}};
    std::size_t moves = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        const double before = scaling();
        QTest::keyClick(view->slider()->slider(), step.key);
        EXPECT_EQ(scaling(), step.stored);
        EXPECT_EQ(text(), step.text);
        moves += step.stored != before;
        EXPECT_EQ(f.undo->undoCount(), moves);
    }
    EXPECT_EQ(f.undo->undoActionName(), "Recording Scale");
    // A fraction set elsewhere reads in whole per cent.
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setScaling(0.33); });
    EXPECT_TRUE(pumpUntil([&] { return text() == "33 %"; })) << text().toStdString();
}

// Turning MP4 on from ProRes changes the container and the codec in one step.
TEST(ContainerOption, Mp4OnReplacesProResInOneUndoStep) {
    ControlsFixture f;
    f.changeVideo([](qtr::VideoRenderSettings& v) {
        v.setRecordingUseMp4(false);
        v.setVideoCodec(qtr::VideoCodecType::proRes4444());
    });
    f.undo->removeAllActions();
    RecordingContainerTypeView view(f.controls());
    EXPECT_FALSE(view.box()->isChecked());
    view.box()->click();
    EXPECT_TRUE(f.preset().renderSettings.videoSettings.recordingUseMp4());
    EXPECT_EQ(f.preset().renderSettings.videoSettings.videoCodec(), qtr::VideoCodecType::hevc());
    EXPECT_EQ(f.undo->undoActionName(), "Change MP4 Container Type");
    f.undo->undo();
    EXPECT_FALSE(f.preset().renderSettings.videoSettings.recordingUseMp4());
    EXPECT_EQ(f.preset().renderSettings.videoSettings.videoCodec(), qtr::VideoCodecType::proRes4444());
}

// A codec without a quality setting (ProRes) has no "Quality" row in the popover: neither the
// slider nor its label; a codec with one brings both back.
TEST(OptionsPopover, QualityRowGoesWithTheSlider) {
    ControlsFixture f;
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setVideoCodec(qtr::VideoCodecType::hevc()); });
    RecordingOptionsContent content(f.controls());
    content.show();
    // The row's label is the popover's own (the slider has a heading of the same text inside).
    auto qualityLabel = [&]() -> QLabel* {
        for (auto* l : content.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (l->text() == "Quality") return l;
        return nullptr;
    };
    auto* quality = content.findChild<RecordingQualityView*>();
    ASSERT_TRUE(qualityLabel() && quality);
    ASSERT_TRUE(pumpUntil([&] { return qualityLabel()->isVisible() && quality->isVisible(); }));
    const struct {
        qtr::VideoCodecType codec;
        bool mp4;
        bool row;
    } steps[] = {
        {qtr::VideoCodecType::proRes422HQ(), false, false},
        {qtr::VideoCodecType::h264(), false, true},
        {qtr::VideoCodecType::proRes4444(), false, false},
        {qtr::VideoCodecType::hevc(), true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.codec.userReadableDescription());
        f.changeVideo([&](qtr::VideoRenderSettings& v) {
            v.setRecordingUseMp4(step.mp4);
            v.setVideoCodec(step.codec);
        });
        EXPECT_TRUE(pumpUntil([&] { return qualityLabel()->isVisible() == step.row && quality->isVisible() == step.row; }))
            << "label " << qualityLabel()->isVisible() << ", slider " << quality->isVisible();
    }
}

// The quality row reads "Quality" once (its label; the slider beside it only its value), in
// both slider forms, and the slider keeps the name the interface map finds it by.
TEST(OptionsPopover, QualityIsSaidOnceInEitherSliderForm) {
    ControlsFixture f;
    f.changeVideo([](qtr::VideoRenderSettings& v) { v.setVideoCodec(qtr::VideoCodecType::hevc()); });
    RecordingOptionsContent content(f.controls());
    content.show();
    auto* quality = content.findChild<RecordingQualityView*>();
    ASSERT_NE(quality, nullptr);
    auto shownQualityTexts = [&] {
        int n = 0;
        for (auto* l : content.findChildren<QLabel*>())
            if (l->isVisible() && l->text().contains("Quality")) ++n;
        return n;
    };
    for (const bool compact : {f.prefs.useCompactSliders(), !f.prefs.useCompactSliders()}) {
        SCOPED_TRACE(compact ? "compact" : "standard");
        f.prefs.setUseCompactSliders(compact);
        auto* slider = quality->findChild<UndoableDovovoSliderWithHeading*>();
        ASSERT_NE(slider, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return slider->isCompact() == compact && quality->isVisible(); }));
        EXPECT_EQ(shownQualityTexts(), 1);
        EXPECT_EQ(slider->slider()->accessibleName(), "Quality");
    }
}

// The popover holds the base-name row: what is typed is the setting at once, and
// "Output to: " names the next movie by it.
TEST(OptionsPopover, TheBaseNameRowWritesTheSettingAndTheOutputLineFollows) {
    ControlsFixture f;
    RecordingOptionsContent content(f.controls());
    content.show();
    auto* row = content.findChild<RecordingBasenameView*>();
    ASSERT_NE(row, nullptr);
    row->field()->clear();
    QTest::keyClicks(row->field(), "Take");
    EXPECT_EQ(f.prefs.recordingBaseFilename(), "Take");
    EXPECT_TRUE(pumpUntil([&] { return content.outputLine()->text().contains("Take"); }))
        << content.outputLine()->text().toStdString();
    f.prefs.setRecordingBaseFilename("Other");
    EXPECT_TRUE(pumpUntil([&] { return row->field()->text() == "Other" && content.outputLine()->text().contains("Other"); }))
        << content.outputLine()->text().toStdString();
}

// Below the timer editor the popover says what the times will do and what is wrong with
// them: a start in the past, an end before the start; the periodic-saving row says when the
// codec cannot be saved periodically.
TEST(OptionsPopover, TheTimerLinesAndTheWarningsFollowThePreset) {
    ControlsFixture f;
    f.changeVideo([](qtr::VideoRenderSettings& v) {
        v.setRecordingUseMp4(true);
        v.setVideoCodec(qtr::VideoCodecType::h264());
    });
    f.prefs.setValue(f.prefs.saveRecordingPeriodicallyRecord(), true);
    const double now = secondsSinceReferenceDate();
    TimerSettings timer;
    timer.start = {TimerInstruction::TimeType::atTime, now - 3600, std::nullopt};
    timer.end = {TimerInstruction::TimeType::atTime, now - 7200, std::nullopt};
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeTimerSettings{timer}));
    RecordingOptionsContent content(f.controls());
    content.show();
    auto* lines = content.findChild<TimerSummaryAndVerticalErrorsView*>();
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->isVisible());
    EXPECT_EQ(lines->summaryLines().size(), 2);
    EXPECT_EQ(lines->warnings(), (QStringList{"Start time is in the past. Recording will begin immediately.",
                                              "End time is in the past. Recording will not end automatically."}));
    EXPECT_EQ(lines->errors(), QStringList{"Start time is after end time"});
    auto* periodic = content.findChild<PeriodicSavingWarning*>();
    ASSERT_NE(periodic, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return periodic->shownText() == QString("'Save Periodically' is not available for MP4 & H.264"); }));
    // The times mended in the editor: the warnings and the error go.
    timer.start = {TimerInstruction::TimeType::atTime, now + 3600, std::nullopt};
    timer.end = {TimerInstruction::TimeType::atTime, now + 7200, std::nullopt};
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeTimerSettings{timer}));
    EXPECT_TRUE(pumpUntil([&] { return lines->warnings().isEmpty() && lines->errors().isEmpty(); }));
    EXPECT_EQ(lines->summaryLines().size(), 2);
}

// The codec menu is found by its name whatever codec it shows: its title follows the
// choice, its accessible name stays "Codec".
TEST(CodecOption, TheMenuKeepsItsNameWhileItsTitleFollowsTheCodec) {
    ControlsFixture f;
    f.changeVideo([](qtr::VideoRenderSettings& v) {
        v.setRecordingUseMp4(true);
        v.setVideoCodec(qtr::VideoCodecType::hevc());
    });
    RecordingEncodingTypeView view(f.controls(), true, [](const std::string&) { return true; });
    view.show();
    auto* menu = view.menuButton();
    ASSERT_TRUE(pumpUntil([&] { return menu->text() == "HEVC"; })) << menu->text().toStdString();
    EXPECT_EQ(menu->accessibleName(), "Codec");
    for (const auto& codec : {qtr::VideoCodecType::h264(), qtr::VideoCodecType::jpeg(), qtr::VideoCodecType::hevc()}) {
        const QString title = QString::fromStdString(codec.userReadableDescription());
        f.changeVideo([&](qtr::VideoRenderSettings& v) { v.setVideoCodec(codec); });
        EXPECT_TRUE(pumpUntil([&] { return menu->text() == title; })) << menu->text().toStdString();
        EXPECT_EQ(menu->accessibleName(), "Codec") << menu->text().toStdString();
    }
}

TEST(CodecOption, ChoosingACodecOnAPresetThatLeftSendsNothing) {
    ControlsFixture f;
    RecordingEncodingTypeView view(f.controls(), true, [](const std::string&) { return true; });
    view.choose(qtr::VideoCodecType::h264());
    EXPECT_EQ(f.preset().renderSettings.videoSettings.videoCodec(), qtr::VideoCodecType::h264());
    EXPECT_EQ(f.undo->undoActionName(), "Change Video Codec");
    const auto before = f.undo->undoCount();
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{f.preset()}));
    view.choose(qtr::VideoCodecType::jpeg());  // the projection still names the deleted preset
    EXPECT_EQ(f.undo->undoCount(), before);
}

// A codec whose encoder does not take the canvas is not chosen, and the person is told why:
// HEVC refuses the small canvases H.264 and ProRes record; MP4, which turns ProRes into
// HEVC, is refused the same way.
TEST(CodecOption, ACodecThatCannotRecordTheCanvasIsRefusedWithItsReason) {
    struct Case {
        qtr::Size canvas;
        bool hevcRefused;
    };
    for (const Case c : {Case{{8, 8}, true}, Case{{17, 9}, true}, Case{{15, 15}, true}, Case{{16, 16}, false}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.canvas.width)) + " x " +
                     std::to_string(static_cast<int>(c.canvas.height)));
        ControlsFixture f;
        f.changeVideo([&](qtr::VideoRenderSettings& v) {
            v.setRecordingUseMp4(false);
            v.setVideoCodec(qtr::VideoCodecType::proRes422());
            v.setTargetFrameSize(c.canvas);
        });
        f.store->dispatch(UIAction(UIAction::ShowErrorToUser{""}));
        const auto steps = f.undo->undoCount();
        RecordingEncodingTypeView view(f.controls(), true, [](const std::string&) { return true; });
        view.choose(qtr::VideoCodecType::hevc());
        const auto& error = f.store->getState().ui.errorToShowUser;
        if (c.hevcRefused) {
            EXPECT_EQ(f.preset().renderSettings.videoSettings.videoCodec(), qtr::VideoCodecType::proRes422());
            EXPECT_EQ(f.undo->undoCount(), steps);
            EXPECT_EQ(error, fmt::format("A canvas of {} x {} pixels cannot be recorded as HEVC: each side must be "
                                         "at least 16 pixels.",
                                         static_cast<int>(c.canvas.width), static_cast<int>(c.canvas.height)));
        } else {
            EXPECT_EQ(f.preset().renderSettings.videoSettings.videoCodec(), qtr::VideoCodecType::hevc());
            EXPECT_EQ(error, "");
        }
        // H.264 records them all.
        f.store->dispatch(UIAction(UIAction::ShowErrorToUser{""}));
        view.choose(qtr::VideoCodecType::h264());
        EXPECT_EQ(f.preset().renderSettings.videoSettings.videoCodec(), qtr::VideoCodecType::h264());
        EXPECT_EQ(f.store->getState().ui.errorToShowUser, "");
        // MP4 on a ProRes preset would make it HEVC.
        f.changeVideo([&](qtr::VideoRenderSettings& v) {
            v.setRecordingUseMp4(false);
            v.setVideoCodec(qtr::VideoCodecType::proRes4444());
        });
        RecordingContainerTypeView container(f.controls());
        auto* box = container.findChild<QCheckBox*>();
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->isChecked());
        box->click();
        EXPECT_EQ(f.preset().renderSettings.videoSettings.recordingUseMp4(), !c.hevcRefused);
        EXPECT_EQ(box->isChecked(), !c.hevcRefused);
        EXPECT_EQ(f.store->getState().ui.errorToShowUser.empty(), !c.hevcRefused);
    }
}

TEST(SummaryOfRecording, Cases) {
    const FixedCaptureDeviceDirectory noDevices;
    const auto none = SummaryOfRecording::make(std::nullopt, noDevices, nullptr);
    EXPECT_EQ(none.summary, "No preset selected");
    EXPECT_FALSE(none.hasVideo);
    EXPECT_FALSE(none.areaBeingCaptured);
    EXPECT_FALSE(none.videoSettings);

    Preset empty("");
    empty.mode = PresetMode::advanced;
    const auto e = SummaryOfRecording::make(empty, noDevices, nullptr);
    EXPECT_EQ(e.summary.front(), ' ');
    EXPECT_FALSE(e.hasVideo);
    EXPECT_FALSE(e.isAudioOnly);

    Preset simple("Simple");
    simple.mode = PresetMode::simple;
    simple.simpleModeState.parameters.clear();
    EXPECT_TRUE(SummaryOfRecording::make(simple, noDevices, nullptr).hasVideo);
    simple.simpleModeState.parameters["type"] = "audioOnly";
    const auto audio = SummaryOfRecording::make(simple, noDevices, nullptr);
    EXPECT_FALSE(audio.hasVideo);
    EXPECT_FALSE(audio.frameSizePart.empty());

    // Two summaries that differ only outside the line and the area are equal.
    auto a = SummaryOfRecording::make(empty, noDevices, nullptr);
    auto b = a;
    b.outputPart = "/elsewhere.mov";
    b.hasVideo = !a.hasVideo;
    EXPECT_EQ(a, b);
}

TEST(SummaryOfRecording, OutputNamesTheNextMovieAndRefusesAPathAsBaseName) {
    ControlsFixture f;
    QTemporaryDir folder;
    f.prefs.setRecordingOutputFolderPath(folder.path().toStdString());
    f.prefs.setRecordingBaseFilename("");
    auto s = SummaryOfRecording::make(f.preset(), *f.store->captureDeviceDirectory(), &f.prefs);
    EXPECT_EQ(s.outputPart, folder.filePath("Recording.mp4").toStdString());
    f.prefs.setRecordingBaseFilename("../x");
    s = SummaryOfRecording::make(f.preset(), *f.store->captureDeviceDirectory(), &f.prefs);
    EXPECT_EQ(QFileInfo(QString::fromStdString(s.outputPart)).absolutePath(), QDir(folder.path()).absolutePath());
    EXPECT_EQ(QFileInfo(QString::fromStdString(s.outputPart)).fileName(), "Recording.mp4");
}

}  // namespace
}  // namespace dovovo
