#include <gtest/gtest.h>

#include <QMenu>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <filesystem>

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Views/Properties/AppAudioPropertiesView.h"
#include "Dovovo6/Views/Properties/AppLevelAudioSettingsView.h"
#include "Dovovo6/Views/Properties/AudioDeviceSelection.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "Dovovo6/Views/Properties/DurationFormatter.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/TimerSummaryAndVerticalErrorsView.h"
#include "Dovovo6/Views/Properties/TimerView.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "platform/screens/ScreenSource.h"

namespace dovovo {
namespace {

using namespace paneltest;

// Counts the timer-settings dispatches that pass through the store.
struct TimerDispatches {
    int count = 0;
    std::optional<TimerSettings> last;
    Dovovo6Store::Middleware middleware() {
        return [this](DispatchFunction, Dovovo6Store::GetState) {
            return [this](DispatchFunction next) {
                return [this, next](const Action& action) {
                    if (auto* p = dynamic_cast<const PresetStoreAction*>(&action))
                        if (auto* on = std::get_if<PresetStoreAction::OnPreset>(&p->action))
                            if (auto* t = std::get_if<PresetAction::ChangeTimerSettings>(&on->action.action)) {
                                ++count;
                                last = t->settings;
                            }
                    next(action);
                };
            };
        };
    }
};

class TimerPanel : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        store = std::make_unique<Dovovo6Store>(Dovovo6State{}, std::vector<Dovovo6Store::Middleware>{seen.middleware()});
        store->setUndoManager(undo);
        Preset preset("Timed");
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        undo->removeAllActions();
    }
    TimerSettings stored() const { return store->getState().presets.selectedPreset()->renderSettings.timerSettings; }
    TimerDispatches seen;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<Dovovo6Store> store;
};

TEST(DurationFormatter, ReadsTheTypedForms) {
    struct Case {
        const char* text;
        std::optional<std::array<std::int64_t, 3>> hms;
    };
    const std::vector<Case> cases = {
        {"5", std::array<std::int64_t, 3>{0, 0, 5}},    {"1:30", std::array<std::int64_t, 3>{0, 1, 30}},
        {"1:00:00", std::array<std::int64_t, 3>{1, 0, 0}}, {"1::30", std::array<std::int64_t, 3>{0, 1, 30}},
        {":1:30", std::array<std::int64_t, 3>{0, 1, 30}}, {"90", std::array<std::int64_t, 3>{0, 0, 90}},
        {"x:10", std::array<std::int64_t, 3>{0, 0, 10}},  {"-5", std::array<std::int64_t, 3>{0, 0, -5}},
        {"+7", std::array<std::int64_t, 3>{0, 0, 7}},     {"99999999999999999999", std::array<std::int64_t, 3>{0, 0, 0}},
        {"", std::nullopt},                                {"::", std::nullopt},
        {"1:2:3:4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = DurationFormatter::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.hms.has_value());
        if (!parsed) continue;
        EXPECT_EQ((std::array<std::int64_t, 3>{*parsed->hour, *parsed->minute, *parsed->second}), *c.hms);
        EXPECT_EQ(DurationFormatter::parse(DurationFormatter::format(*parsed)), parsed) << "printing reads back";
    }
}

TEST_F(TimerPanel, ChoosingATypeIsOnePlainDispatchEvenWhenAlreadySet) {
    TimerView view(*store, false, false);
    view.show();
    auto* stopMenu = view.findChild<QToolButton*>("typeMenu.end");
    ASSERT_TRUE(stopMenu);
    stopMenu->menu()->actions().at(2)->trigger();  // "After Duration"
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(stored().end.type, TimerInstruction::TimeType::afterDuration);
    EXPECT_EQ(undo->undoCount(), 0u) << "editor changes are no undo steps";
    ASSERT_TRUE(pumpUntil([&] { return stopMenu->text() == "After Duration"; }));
    stopMenu->menu()->actions().at(2)->trigger();
    EXPECT_EQ(seen.count, 2) << "the type already set still dispatches once";
}

TEST_F(TimerPanel, CommittedDurationsAreParsedStoredOrDropped) {
    TimerView view(*store, true, true);
    view.show();
    view.chooseType(view.end(), TimerInstruction::TimeType::afterDuration);
    view.chooseType(view.start(), TimerInstruction::TimeType::afterDuration);
    ASSERT_TRUE(pumpUntil([&] { return view.end().durationRow->isVisible(); }));
    EXPECT_EQ(view.end().durationField->text(), "0:30:00") << "the default shown, not stored";
    EXPECT_FALSE(stored().end.durationComponents);
    EXPECT_TRUE(view.end().durationText->isHidden());

    qtr::uitest::type(view.end().durationField, "");
    view.end().durationField->selectAll();
    qtr::uitest::type(view.end().durationField, "1:30\n");
    EXPECT_EQ(durationText(*stored().end.durationComponents), "1m 30s");
    EXPECT_EQ(stored().end.type, TimerInstruction::TimeType::afterDuration) << "the type does not change";
    ASSERT_TRUE(pumpUntil([&] { return view.end().durationText->text() == "Stops after 1m 30s"; }));

    view.commitDuration(view.start(), "90");
    ASSERT_TRUE(pumpUntil([&] { return view.start().durationText->text() == "Starts in 90s"; }));

    const auto before = seen.count;
    for (const char* rejected : {"", "::", "1:2:3:4"}) view.commitDuration(view.end(), rejected);
    EXPECT_EQ(seen.count, before) << "a rejected text stores nothing";
    EXPECT_EQ(durationText(*stored().end.durationComponents), "1m 30s");
}

TEST_F(TimerPanel, ResetKeepsTheStoredDateAndDurationAndNothingIsDisabled) {
    TimerView view(*store, false, true);
    view.show();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1900000000);
    view.pickDate(view.start(), when);
    EXPECT_EQ(stored().start.type, TimerInstruction::TimeType::atTime);
    view.commitDuration(view.end(), "5");
    ASSERT_TRUE(pumpUntil([&] { return view.start().typeMenu->text() == "At Time"; }));
    view.reset(view.start());
    EXPECT_EQ(stored().start.type, TimerInstruction::TimeType::notSet);
    EXPECT_TRUE(stored().start.date);
    EXPECT_NEAR(TimerView::fromReferenceSeconds(*stored().start.date).toSecsSinceEpoch(), 1900000000, 1);
    ASSERT_TRUE(pumpUntil([&] { return view.start().typeMenu->text() == "Not Set"; }));
    view.chooseType(view.start(), TimerInstruction::TimeType::atTime);
    ASSERT_TRUE(pumpUntil([&] { return view.start().timePicker->isVisible(); }));
    EXPECT_EQ(view.start().timePicker->dateTime().toSecsSinceEpoch() / 60, 1900000000 / 60) << "the earlier date again";
    EXPECT_TRUE(stored().end.durationComponents);

    // During a recording nothing is disabled (the editor does not follow the recording state).
    for (auto* w : view.findChildren<QWidget*>()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

// A presets file may hold any number as a date. One beyond what the clock counts is shown
// a year short of the clock's end (either way), as a recording holds it, not as whatever
// an overflowing conversion makes of it; the summary beside the editor reads the same.
TEST_F(TimerPanel, ADateBeyondTheClockIsShownAtTheClocksEnd) {
    struct Case {
        double date;
        int leastYear, mostYear;
    };
    const Case cases[] = {{1e300, 2261, 2262}, {-1e300, 1677, 1679}, {std::nan(""), 2261, 2262}, {1e19, 2261, 2262}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const QDateTime shown = TimerView::fromReferenceSeconds(c.date);
        ASSERT_TRUE(shown.isValid());
        EXPECT_GE(shown.toUTC().date().year(), c.leastYear);
        EXPECT_LE(shown.toUTC().date().year(), c.mostYear);
        if (std::isfinite(c.date)) {
            TimerInstruction at;
            at.type = TimerInstruction::TimeType::atTime;
            at.date = c.date;
            const std::string summary = at.summary(true, 800'000'000);
            const QString year = QString::number(shown.date().year());
            EXPECT_NE(summary.find(year.toStdString()), std::string::npos) << summary;
        }
    }
    EXPECT_EQ(TimerView::fromReferenceSeconds(0).toSecsSinceEpoch(), 978307200) << "a date within reach is itself";

    auto settings = stored();
    settings.start.type = TimerInstruction::TimeType::atTime;
    settings.start.date = 1e300;
    store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(),
                                              PresetAction::ChangeTimerSettings{settings}));
    TimerView view(*store, false, true);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.start().timePicker->isVisible(); }));
    EXPECT_GE(view.start().timePicker->dateTime().toUTC().date().year(), 2261);
}

TEST_F(TimerPanel, WithoutAPresetTheMenusAndPickersHideAndDurationsAreDropped) {
    store->dispatch(PresetStoreAction(PresetStoreAction::Clear{}));
    TimerView view(*store, false, false);
    view.show();
    qtr::uitest::settle();
    EXPECT_TRUE(view.start().typeRow->isHidden());
    EXPECT_TRUE(view.end().typeRow->isHidden());
    EXPECT_FALSE(view.start().row->isHidden()) << "the sections stay";
    const auto before = seen.count;
    view.commitDuration(view.end(), "1:00");
    view.chooseType(view.end(), TimerInstruction::TimeType::afterDuration);
    EXPECT_EQ(seen.count, before);
}

// Audio device selection ---------------------------------------------------------------

// Beside the editor: a line for each time set; a warning once a set time has passed, found
// by the minute's check with nothing changed in the store; an error for an end before the
// start, as soon as the change arrives; nothing without a selected preset. The check runs
// only while the lines are on screen.
TEST_F(TimerPanel, TheSummaryWarnsOfAPassedTimeWithinAMinuteAndErrsOnAnEndBeforeTheStart) {
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    const double base = 800'000'000;  // seconds since 2001
    auto now = [&] { return base + static_cast<double>(clock->now()) / 1e9; };
    QWidget window;
    auto* view = new TimerSummaryAndVerticalErrorsView(*store, {.scheduler = clock, .now = now}, &window);
    window.show();
    auto shown = [&](const char* name) {
        QStringList texts;
        for (auto* l : view->findChildren<QLabel*>(name))
            if (l->isVisibleTo(&window)) texts << l->text();
        return texts;
    };
    EXPECT_FALSE(view->isVisibleTo(&window)) << "no time set";
    auto set = [&](std::optional<double> start, std::optional<double> end) {
        TimerSettings t;
        if (start) t.start = {TimerInstruction::TimeType::atTime, *start, std::nullopt};
        if (end) t.end = {TimerInstruction::TimeType::atTime, *end, std::nullopt};
        auto p = *store->getState().presets.selectedPreset();
        const auto waiting = clock->pendingCount();
        store->dispatch(PresetStoreAction::preset(p, PresetAction::ChangeTimerSettings{t}));
        // The change reaches the view through its projection's throttle, on the test's clock.
        ASSERT_TRUE(pumpUntil([&] { return clock->pendingCount() > waiting; }));
        clock->advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(qtr::uitest::drain());  // and the main queue, where the projection lands
    };

    set(now() + 60, std::nullopt);
    ASSERT_EQ(shown("timerSummaryLine").size(), 1);
    EXPECT_TRUE(shown("timerSummaryLine").front().startsWith("Starts ")) << shown("timerSummaryLine").front().toStdString();
    EXPECT_TRUE(view->warnings().isEmpty());
    clock->advance(std::chrono::seconds(59));
    EXPECT_TRUE(view->warnings().isEmpty()) << "the time has not passed at the minute's check";
    clock->advance(std::chrono::seconds(61));  // the time passes just after one check; the next sees it
    const QStringList startPassed{"Start time is in the past. Recording will begin immediately."};
    EXPECT_EQ(view->warnings(), startPassed);
    EXPECT_EQ(shown("timerWarning"), startPassed);

    set(now() + 200, now() + 100);
    EXPECT_TRUE(view->warnings().isEmpty());
    EXPECT_EQ(shown("timerError"), QStringList{"Start time is after end time"});
    EXPECT_EQ(shown("timerSummaryLine").size(), 2);
    set(now() + 100, now() + 100);
    EXPECT_TRUE(view->errors().isEmpty()) << "equal times";
    EXPECT_TRUE(shown("timerError").isEmpty());

    window.hide();
    EXPECT_EQ(clock->pendingCount(), 0u) << "no check while off screen";
    window.show();
    EXPECT_EQ(clock->pendingCount(), 1u);

    store->dispatch(PresetStoreAction(PresetStoreAction::Remove{*store->getState().presets.selectedPreset()}));
    ASSERT_TRUE(pumpUntil([&] { return clock->pendingCount() > 1; }));
    clock->advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_FALSE(view->isVisibleTo(&window)) << "no preset";
}

class AudioPanels : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
    }
    std::vector<std::string> deviceIDs{microphone().uniqueID};
    AudioDeviceSelection::DeviceSource devices{[this] { return deviceIDs; },
                                               [](const std::string& id) -> std::optional<std::string> {
                                                   if (id == microphone().uniqueID) return microphone().localizedName;
                                                   return std::nullopt;
                                               }};
};

TEST_F(AudioPanels, PickingAMicrophoneIsOneChangeTypeStep) {
    StoreFixture f({makeLayer(device::makeDeviceState(microphone(), *paneltest::devices()), 0, "Audio Input")});
    AudioDeviceSelection picker(*f.store, f.layer().id, devices);
    picker.show();
    EXPECT_EQ(picker.deviceMenu()->text(), "Desk Microphone");
    ASSERT_EQ(picker.audioLayerTypes().size(), 1u);
    picker.deviceMenu()->menu()->actions().at(0)->trigger();  // the one already chosen still dispatches
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Type");
}

TEST_F(AudioPanels, AnUnpluggedDeviceShowsItsIdentifierAndNoDevicesGiveAnEmptyMenu) {
    StoreFixture f({makeLayer(paneltest::stateOf(LayerType::avfDevice("usb-mic-7")), 0, "Audio Input")});
    deviceIDs.clear();
    AudioDeviceSelection picker(*f.store, f.layer().id, devices);
    picker.show();
    EXPECT_EQ(picker.deviceMenu()->text(), "AVF Device usb-mic-7");
    EXPECT_TRUE(picker.deviceMenu()->menu()->actions().isEmpty());

    AudioDeviceSelection missing(*f.store, QUuid::createUuid(), devices);
    missing.show();
    EXPECT_TRUE(missing.deviceMenu()->isHidden()) << "no layer: nothing shown";
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
    ASSERT_TRUE(pumpUntil([&] { return picker.deviceMenu()->isHidden(); }));
}

// The microphone pulled out while the picker is on screen, then plugged back: the title
// follows the sound server's device list without any change in the store.
TEST_F(AudioPanels, TheTitleFollowsAMicrophonePulledOutAndPluggedBack) {
    StoreFixture f({makeLayer(device::makeDeviceState(microphone(), *paneltest::devices()), 0, "Audio Input")});
    bool plugged = true;
    AudioDeviceSelection picker(*f.store, f.layer().id,
                                AudioDeviceSelection::DeviceSource{
                                    [&] { return plugged ? deviceIDs : std::vector<std::string>{}; },
                                    [&](const std::string& id) -> std::optional<std::string> {
                                        if (plugged && id == microphone().uniqueID) return microphone().localizedName;
                                        return std::nullopt;
                                    }});
    picker.show();
    ASSERT_EQ(picker.deviceMenu()->text(), "Desk Microphone");
    plugged = false;
    qtr::NotificationCenter::defaultCenter().post(qtr::kAudioDevicesChanged);
    const QString byIdentifier = "AVF Device " + QString::fromStdString(microphone().uniqueID);
    EXPECT_TRUE(pumpUntil([&] { return picker.deviceMenu()->text() == byIdentifier; }))
        << picker.deviceMenu()->text().toStdString();
    EXPECT_TRUE(picker.audioLayerTypes().empty());
    plugged = true;
    qtr::NotificationCenter::defaultCenter().post(qtr::kAudioDevicesChanged);
    EXPECT_TRUE(pumpUntil([&] { return picker.deviceMenu()->text() == "Desk Microphone"; }))
        << picker.deviceMenu()->text().toStdString();
    EXPECT_EQ(picker.audioLayerTypes().size(), 1u);
    EXPECT_EQ(f.undo->undoCount(), 0u) << "following the devices writes nothing";
}

// The preview device's menu names the device the sound goes to: the settings' name for it,
// the device list's when the settings hold none, and the default output's title when
// nothing (or a device this machine lacks) is chosen; never a placeholder.
TEST_F(AudioPanels, ThePreviewDeviceMenuNamesTheDeviceOrTheDefaultOutput) {
    const std::vector<AudioDeviceEntry> outputs = {{"spk-1", "Desk Speakers"}, {"hdmi-2", "Monitor Sound"}};
    const QString byDefault = AppLevelAudioSettingsView::defaultOutputName();
    struct Case {
        const char* what;
        std::string id;
        std::optional<OutputDeviceRef> resolved;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"nothing chosen", "", std::nullopt, byDefault},
        // Loaded again after a restart, the settings resolve the empty choice to the default
        // output of the moment; the menu still reads as chosen.
        {"nothing chosen, the default resolved on loading", "", OutputDeviceRef{"spk-1", "Desk Speakers"}, byDefault},
        {"resolved with its name", "spk-1", OutputDeviceRef{"spk-1", "Desk Speakers"}, "Desk Speakers"},
        {"resolved without a name", "hdmi-2", OutputDeviceRef{"hdmi-2", ""}, "Monitor Sound"},
        {"chosen, not resolved, listed", "hdmi-2", std::nullopt, "Monitor Sound"},
        {"chosen, not on this machine", "gone-9", std::nullopt, byDefault},
        {"chosen, not found on loading, listed now", "hdmi-2", OutputDeviceRef{"spk-1", "Desk Speakers"}, "Monitor Sound"},
        {"chosen, not found on loading, not listed", "gone-9", OutputDeviceRef{"spk-1", "Desk Speakers"}, byDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture f;
        auto settings = f.preset().renderSettings.audioSettings;
        settings.selectedOutputID = c.id;
        settings.selectedOutput = c.resolved;
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeAudioSettings{settings}));
        for (const bool labelled : {false, true}) {
            AppLevelAudioSettingsView view(*f.store, labelled,
                                           std::make_unique<Audio2Devices>([] { return std::vector<AudioDeviceEntry>{}; },
                                                                           [outputs] { return outputs; }));
            EXPECT_EQ(view.menuButton()->text().toStdString(),
                      (labelled ? "Preview To: " + c.shown : c.shown).toStdString());
        }
    }
    EXPECT_FALSE(byDefault.isEmpty());
    EXPECT_FALSE(byDefault.contains('<'));
}

// Application audio ----------------------------------------------------------------------

class AppAudio : public AudioPanels {
protected:
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};

    static PresetLayer window(const std::string& name, std::int64_t order, double volume = 0.35) {
        auto state = sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
        state.setBoolParameter("audioEnabled", true);
        state.setBoolParameter("enabled", true);
        audio::setAudioVolume(state, volume);
        return makeLayer(state, order, name);
    }
};

TEST_F(AppAudio, PerLayerVolumeShowsPercentAndStoresAFraction) {
    StoreFixture f({window("Browser", 0)});
    AppAudioPropertiesView view(*f.store, f.layer().id, true, prefs);
    view.show();
    EXPECT_EQ(view.volumeSlider()->value(), 35);
    view.volumeSlider()->slider()->setValue(8000);
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.8);
    EXPECT_EQ(f.undo->undoActionName(), "Change Volume");
    QStringList entries;
    for (auto* a : view.monitoringMenu()->menu()->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Output Only", "Output && Monitored"})) << "the ampersand escaped: no mnemonic";
    view.chooseMonitoring(qtr::MonitoringOptions::outputAndMonitored);
    EXPECT_EQ(audio::audioMonitoringOption(f.layer().state()), qtr::MonitoringOptions::outputAndMonitored);
    EXPECT_EQ(f.undo->undoActionName(), "Change Monitoring");
}

TEST_F(AppAudio, SoundOffDisablesSliderMenuAndMeterButNotTheSwitch) {
    auto layer = window("Browser", 0);
    layer.specification.mutableState().setBoolParameter("enabled", false);  // audioEnabled alone is not enough
    StoreFixture f({layer});
    AppAudioPropertiesView view(*f.store, f.layer().id, true, prefs);
    view.show();
    EXPECT_FALSE(view.appAudioToggle()->isChecked());
    EXPECT_FALSE(view.volumeSlider()->isEnabled());
    EXPECT_FALSE(view.monitoringMenu()->isEnabled());
    EXPECT_FALSE(view.levelMeter()->isEnabled());
    EXPECT_TRUE(view.appAudioToggle()->isEnabled());
    view.appAudioToggle()->click();
    EXPECT_EQ(f.undo->undoActionName(), "Change Audio Enabled");
}

TEST_F(AppAudio, TheNoticeNamesTheLayerThatCarriesTheSound) {
    qtr::platform::DisplayRecord main;
    main.displayID = 70;
    main.outputName = "Fixture-1";
    main.bounds = {0, 0, 1920, 1080};
    main.primary = true;
    qtr::Screen::setScreenSource(std::make_shared<qtr::platform::FakeScreenSource>(std::vector{main}));
    struct Restore {
        ~Restore() { qtr::Screen::setScreenSource(nullptr); }
    } restore;
    auto display = sckit::makeCaptureState(qtr::Screen::screens().at(0), qtr::ScreenCaptureKind::entireScreen);
    ASSERT_TRUE(sckit::decodeScreen(display));
    display.setBoolParameter("audioEnabled", true);
    display.setBoolParameter("enabled", true);
    StoreFixture f({makeLayer(display, 0, "Main Display"), window("Browser", 1)});
    AppAudioPropertiesView view(*f.store, f.layer(1).id, true, prefs);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.notice()->isVisible(); }));
    EXPECT_EQ(view.notice()->text(), "Audio is being provided by Main Display");
    prefs.setHideSharedAudioNotification(true);
    ASSERT_TRUE(pumpUntil([&] { return view.notice()->isHidden(); }));
}

TEST_F(AppAudio, SharedModelEditsThePresetsAudioSettings) {
    prefs.setUseNewSCKitAudioMethod(false);
    StoreFixture f({window("Browser", 0)});
    AppAudioPropertiesView view(*f.store, f.layer().id, true, prefs);
    view.show();
    EXPECT_EQ(view.volumeSlider()->value(), f.preset().renderSettings.audioSettings.sckitVolume * 100);
    view.volumeSlider()->slider()->setValue(2500);
    EXPECT_DOUBLE_EQ(f.preset().renderSettings.audioSettings.sckitVolume, 0.25);
    view.chooseMonitoring(qtr::MonitoringOptions::outputAndMonitored);
    EXPECT_EQ(f.preset().renderSettings.audioSettings.sckitMonitoring, qtr::MonitoringOptions::outputAndMonitored);
    EXPECT_EQ(f.undo->undoActionName(), "Change Monitoring Enabled");
    view.appAudioToggle()->click();
    EXPECT_FALSE(f.preset().renderSettings.audioSettings.sckitAudioEnabled);
    ASSERT_TRUE(pumpUntil([&] { return !view.volumeSlider()->isEnabled(); }));
    EXPECT_TRUE(audio::hasActiveAudio(f.layer().state())) << "the layer's own settings are untouched";
}

TEST_F(AppAudio, TheMeterReadsTheLayersLevelOrTheSharedOneByModel) {
    paneltest::RecordedLevelFeed feed;
    auto& asked = feed.asked;
    auto& levels = feed.levels;
    StoreFixture f({window("Browser", 0)});
    AppAudioPropertiesView view(*f.store, f.layer().id, true, prefs);
    view.show();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.back(), std::optional<std::string>(uuidText(f.layer().id)));
    prefs.setUseNewSCKitAudioMethod(false);  // the meter follows the model at its next refresh
    ASSERT_TRUE(pumpUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked.back(), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] {
        levels.send(qtr::AudioLevel(0.8f));  // reaches the meter on a later turn of the main loop
        qtr::uitest::drain();
        view.levelMeter()->tick();
        return view.levelMeter()->lastComputedPowerLevel() > 0.0f;
    }));
}

TEST_F(AppAudio, NothingForLayersWithoutApplicationSoundOrWhenTheLayerGoes) {
    StoreFixture f({makeLayer(keypress::newKeypressState(), 0, "keys"), makeLayer(device::makeDeviceState(camera(), *paneltest::devices()), 1, "cam"),
                    window("Browser", 2)});
    for (std::size_t i = 0; i < 2; ++i) {
        AppAudioPropertiesView view(*f.store, f.layer(i).id, true, prefs);
        view.show();
        qtr::uitest::settle();
        EXPECT_FALSE(view.volumeSlider()->isVisible()) << i;
    }
    AppAudioPropertiesView view(*f.store, f.layer(2).id, true, prefs);
    view.show();
    EXPECT_TRUE(view.volumeSlider()->isVisible());
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer(2)}));
    ASSERT_TRUE(pumpUntil([&] { return !view.volumeSlider()->isVisible(); }));
}

}  // namespace
}  // namespace dovovo
