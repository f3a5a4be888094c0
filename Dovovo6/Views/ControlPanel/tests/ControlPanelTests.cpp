#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Interface/Map/InterfaceMap.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Views/ControlPanel/ControlPanelView.h"
#include "Dovovo6/Views/ControlPanel/LevelMeterAccessibility.h"
#include "Dovovo6/Views/ControlPanel/SlideableDivider.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/Recording/ControlPopover.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRAudio2/Levels/AudioLevelView.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {
namespace {

using paneltest::pumpUntil;

class MeteredDevices final : public Audio2ConductorAudioLevelsCallback {
public:
    std::vector<qtr::AudioDevicePtr> allDevicesInvolvedInAudio() const override { return devices; }
    std::vector<qtr::AudioDevicePtr> devices;
};

using S = RecordingStatus;
using P = ControlPanelParts;

TEST(ControlPanelParts, SetOperationsKeepUnknownBits) {
    P parts{32 | P::kStatus};
    EXPECT_FALSE(parts.insert(P::status()));
    EXPECT_EQ(parts.rawValue, 33);
    EXPECT_TRUE(parts.insert(P::timerInfo()));
    EXPECT_EQ(parts.remove(P::status()), P::status());
    EXPECT_EQ(parts.remove(P::status()), std::nullopt);
    EXPECT_EQ(parts.rawValue, 32 | P::kTimerInfo);
    EXPECT_TRUE(parts.contains(P::timerInfo()));
    EXPECT_FALSE(parts.contains(P::timerInfo() | P::status()));
    EXPECT_EQ((P::all() ^ P::status()).rawValue, 30);
    EXPECT_EQ(P::all().subtracting(P::audioLevels()).rawValue, 27);
}

// Which elements the panel shows, and where the gear stands, for a selection.
TEST(ControlPanelArrangement, Layouts) {
    struct Row {
        std::int64_t raw;
        bool empty, status, timer, spacer, info, levels, actions, gearBeside;
    };
    const Row rows[] = {
        {0, true, false, false, false, false, false, false, true},
        {P::kStatus, false, true, false, false, false, false, false, true},
        {P::kStatus | P::kAudioLevels, false, true, false, true, false, true, false, true},
        {P::kRecordingActions, false, false, false, false, false, false, true, false},
        {32, false, false, false, false, false, false, false, true},
        {31, false, true, true, true, true, true, true, false},
        {P::kAudioLevels, false, false, false, false, false, true, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        const auto a = controlPanelArrangement(P{r.raw}, true);
        EXPECT_EQ(a.emptyMessage, r.empty);
        EXPECT_EQ(a.statusLine, r.status);
        EXPECT_EQ(a.timerLine, r.timer);
        EXPECT_EQ(a.spacer, r.spacer);
        EXPECT_EQ(a.recordingInfoRows, r.info);
        EXPECT_EQ(a.audioLevelRow, r.levels);
        EXPECT_EQ(a.actionsRow, r.actions);
        EXPECT_EQ(a.gearBeside, r.gearBeside);
        EXPECT_EQ(a.gearInActionsRow, !r.gearBeside);
        EXPECT_TRUE(a.grid);
    }
    EXPECT_FALSE(controlPanelArrangement(P::all(), false).grid);
}

TEST(ControlPanelSections, StatusAndActionTables) {
    struct Row {
        S status;
        const char* symbol;
        QColor colour;
        const char* text;
        bool start, stop, pause, resume, abort;
    };
    const Row rows[] = {
        {S::notRecording, "circle", tint::gray, "Not Recording", true, false, false, false, false},
        {S::waitingToStart, "timer.circle", tint::orange, "Waiting to Start", false, true, false, false, false},
        {S::countdown, "ellipsis.circle.fill", tint::cyan, "Countdown", false, true, true, false, true},
        {S::starting, "circle.circle.fill", tint::orange, "Starting", false, true, true, false, true},
        {S::recording, "circle.circle.fill", tint::green, "Recording", false, true, true, false, true},
        {S::paused, "pause.circle.fill", tint::yellow, "Paused", false, true, false, true, true},
        {S::finishing, "recordingtape.circle", tint::cyan, "Finishing", true, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(caseName(r.status));
        const auto look = controlPanelStatusLook(r.status);
        EXPECT_EQ(look.symbol, r.symbol);
        EXPECT_EQ(look.colour, r.colour);
        EXPECT_EQ(look.text, r.text);
        EXPECT_EQ(controlPanelActionEnabled(RecordingRequest::start, r.status), r.start);
        EXPECT_EQ(controlPanelActionEnabled(RecordingRequest::stop, r.status), r.stop);
        EXPECT_EQ(controlPanelActionEnabled(RecordingRequest::pause, r.status), r.pause);
        EXPECT_EQ(controlPanelActionEnabled(RecordingRequest::resume, r.status), r.resume);
        EXPECT_EQ(controlPanelActionEnabled(RecordingRequest::abort, r.status), r.abort);
    }
}

TEST(ControlPanelSections, GridValues) {
    Preset preset("P");
    auto& v = preset.renderSettings.videoSettings;
    v.setTargetFrameSize(qtr::Size{1920, 1080});
    v.setScaling(0.5);
    v.setTargetFrameRate(59.94);
    V6VideoRecordingState idle;
    auto values = controlPanelGridValues(preset, idle, 1234, 0, MediaTime::fromSeconds(100, 1000));
    EXPECT_EQ(values.outputSize, "960x540");
    EXPECT_EQ(values.frameRate, "59");
    EXPECT_EQ(values.recordingDuration, "n/a");
    EXPECT_EQ(values.recordingSize, "n/a");
    EXPECT_EQ(values.freeSpace, "...");
    V6VideoRecordingState running;
    running.recordingState = S::countdown;
    running.recordingStartedAtTime = MediaTime::fromSeconds(10, 1000);
    values = controlPanelGridValues(preset, running, 0, 5'500'000'000, MediaTime::fromSeconds(3610, 1000));
    EXPECT_EQ(values.recordingDuration, "01:00:00");
    EXPECT_EQ(values.recordingSize, "Zero KB");
    EXPECT_EQ(values.freeSpace, "5.5 GB");
    // Paused: the time stands at the pause.
    running.recordingState = S::paused;
    running.recordingIsPaused = true;
    running.recordingPausedAtTime = MediaTime::fromSeconds(70, 1000);
    EXPECT_EQ(elapsedRecordingText(running, MediaTime::fromSeconds(5000, 1000)), "01:00");
}

TEST(ControlPanelSections, TimerLine) {
    Preset preset("P");
    preset.renderSettings.timerSettings.end.type = TimerInstruction::TimeType::afterDuration;
    preset.renderSettings.timerSettings.end.durationComponents = DateComponents{};
    preset.renderSettings.timerSettings.end.durationComponents->minute = 5;
    V6VideoRecordingState state;
    const Date now = std::chrono::system_clock::now();
    const auto hostNow = MediaTime::fromSeconds(100, 1000);
    EXPECT_EQ(timerInfoTexts(preset, state, P::all(), now, hostNow), (std::vector<std::string>{"Ends after 5m"}));
    EXPECT_TRUE(timerInfoTexts(std::nullopt, state, P::all(), now, hostNow).empty());
    state.recordingState = S::recording;
    state.recordingStartedAtTime = MediaTime::fromSeconds(10, 1000);
    // With the status line hidden the line leads with the elapsed time.
    EXPECT_EQ(timerInfoTexts(preset, state, P::timerInfo(), now, hostNow), (std::vector<std::string>{"01:30"}));
    EXPECT_TRUE(timerInfoTexts(preset, state, P::all(), now, hostNow).empty());
    state.automaticEndTime = now + std::chrono::hours(48);
    const auto texts = timerInfoTexts(preset, state, P::all(), now, hostNow);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Ends ", 0), 0u);
    EXPECT_EQ(texts[0].find("Ends at "), std::string::npos);
}

TEST(ControlPanelAudioContribution, LayerIdentifiers) {
    InputSpecificationState screen(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
    InputSpecificationState mic = paneltest::stateOf(LayerType::avfDevice("mic-1"));
    mic.setParameter("avDeviceID", "mic-1");
    mic.setParameter("audioEnabled", "true");
    InputSpecificationState gone = paneltest::stateOf(LayerType::avfDevice("x"));
    gone.setParameter("avDeviceID", "unplugged");
    gone.setParameter("audioEnabled", "true");
    auto screenLayer = paneltest::makeLayer(screen);
    paneltest::StoreFixture f({screenLayer, paneltest::makeLayer(mic), paneltest::makeLayer(gone), paneltest::makeLayer(mic)});
    ASSERT_EQ(f.preset().layers.size(), 4u);
    const ControlPanelAudioContribution c(f.store->getState(), [](const std::string& id) { return id == "mic-1"; });
    EXPECT_EQ(c.scKitAudioIDs, (std::vector<std::string>{screenLayer.id.toString(QUuid::WithoutBraces).toUpper().toStdString()}));
    EXPECT_EQ(c.micAudioIDs, (std::vector<std::string>{"mic-1", "mic-1"}));
}

// A layer whose sound is off gives its meter nothing to watch.
TEST(ControlPanelAudioContribution, OnlyLayersWhoseSoundIsOn) {
    const struct {
        std::optional<std::string> audioEnabled;
        bool heard;
    } cases[] = {{"true", true}, {"false", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audioEnabled.value_or("(none)"));
        InputSpecificationState screen(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
        InputSpecificationState mic = paneltest::stateOf(LayerType::avfDevice("mic-1"));
        mic.setParameter("avDeviceID", "mic-1");
        for (auto* state : {&screen, &mic}) state->setParameter("audioEnabled", c.audioEnabled);
        paneltest::StoreFixture f({paneltest::makeLayer(screen), paneltest::makeLayer(mic)});
        const ControlPanelAudioContribution contribution(f.store->getState(), [](const std::string&) { return true; });
        EXPECT_EQ(contribution.scKitAudioIDs.size(), c.heard ? 1u : 0u);
        EXPECT_EQ(contribution.micAudioIDs, c.heard ? std::vector<std::string>{"mic-1"} : std::vector<std::string>{});
    }
}

struct PanelFixture : paneltest::StoreFixture {
    std::shared_ptr<V6VideoRecordingStore> recording = std::make_shared<V6VideoRecordingStore>();
    std::shared_ptr<Dovovo6Store> shared{store.get(), [](Dovovo6Store*) {}};
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    std::atomic<std::uint64_t> size{0};
    std::vector<RecordingRequest> sent;

    PanelFixture() : StoreFixture({paneltest::makeLayer(InputSpecificationState(LayerType::image()))}) {}
    RecordingControls controls() {
        return RecordingControls{shared, recording, nullptr, &prefs, [this](RecordingRequest r) { sent.push_back(r); }};
    }
    ControlPanelView::Environment env() {
        ControlPanelView::Environment e = ControlPanelView::Environment::system(shared->captureDeviceDirectory());
        e.freeSpace = [](const QUrl&) { return std::optional<std::int64_t>(2'000'000'000); };
        e.sizeOfRecording = [this](const QUrl&) { return size.load(); };
        e.levels = [](std::vector<std::string>) { return qtr::rx::just(qtr::AudioLevel::minimum()); };
        e.pollInterval = std::chrono::milliseconds(40);
        return e;
    }
    void set(S status) { recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{status})); }
};

QString valueOf(QWidget& panel, const QString& name) {
    for (auto* l : panel.findChildren<QLabel*>())
        if (l->accessibleName() == name) return l->text();
    return "<none>";
}

// The stored selection is read when the panel appears, each toggle stores the new raw value
// (other bits kept), and a stored value that is not a number reads as every part.
TEST(ControlPanelView, StoresTheSelectionKeepingUnknownBits) {
    PanelFixture f;
    f.defaults.set("ControlPanelViewMode", nlohmann::json("lots"));
    EXPECT_EQ(storedControlPanelParts(f.prefs).rawValue, 31);
    f.prefs.setControlPanelViewMode(32 | P::kStatus);
    ControlPanelView panel(f.controls(), f.env());
    panel.show();
    EXPECT_EQ(panel.selectedParts().rawValue, 33);
    EXPECT_TRUE(panel.gearBeside());
    auto boxes = panel.partsPopover()->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 5);
    EXPECT_TRUE(boxes[0]->isChecked());  // Status
    boxes[4]->click();                    // Recording Actions on
    EXPECT_EQ(f.prefs.controlPanelViewMode(), 32 | P::kStatus | P::kRecordingActions);
    EXPECT_FALSE(panel.gearBeside());
    boxes[0]->click();  // Status off
    EXPECT_EQ(f.prefs.controlPanelViewMode(), 32 | P::kRecordingActions);
}

// The parts popover stays open while its toggles change the panel, also when the gear moves
// between the actions row and the side of the panel, and after a rebuild by new disk figures.
TEST(ControlPanelView, PartsPopoverStaysOpenAcrossRebuilds) {
    PanelFixture f;
    f.prefs.setControlPanelViewMode(31);
    ControlPanelView panel(f.controls(), f.env());
    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return panel.gear()->isVisible(); }));
    panel.gear()->click();
    ASSERT_TRUE(panel.partsPopover()->isOpen());
    auto boxes = panel.partsPopover()->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 5);
    const struct {
        int box;
        std::int64_t stored;
        bool gearBeside;
    } steps[] = {
        {3, 31 & ~P::kAudioLevels, false},                               // Audio Levels off
        {4, 31 & ~P::kAudioLevels & ~P::kRecordingActions, true},        // Recording Actions off: the gear moves out
        {4, 31 & ~P::kAudioLevels, false},                               // and back into the row
        {3, 31, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.stored);
        boxes[static_cast<std::size_t>(step.box)]->click();
        EXPECT_EQ(f.prefs.controlPanelViewMode(), step.stored);
        EXPECT_EQ(panel.gearBeside(), step.gearBeside);
        EXPECT_TRUE(panel.partsPopover()->isOpen());
        EXPECT_TRUE(panel.partsPopover()->isVisible());
    }
    panel.updateSizes();
    panel.rebuild();
    EXPECT_TRUE(panel.partsPopover()->isOpen());
    panel.partsPopover()->close();
    panel.rebuild();
    EXPECT_FALSE(panel.partsPopover()->isOpen());  // closed stays closed
}

// The two disk figures are polled: the size grows while recording and drops when finishing.
TEST(ControlPanelView, PollsFreeSpaceAndRecordingSize) {
    PanelFixture f;
    f.prefs.setControlPanelViewMode(31);
    ControlPanelView panel(f.controls(), f.env());
    panel.show();
    EXPECT_EQ(valueOf(panel, "Recording Size"), "n/a");
    EXPECT_EQ(valueOf(panel, "Free Space"), "2 GB");
    f.recording->dispatch(V6RecordingAction(V6RecordingAction::SetRecordingURL{"/tmp/movie.mp4"}));
    f.recording->dispatch(V6RecordingAction(V6RecordingAction::RecordingStartedAt{MediaTime::hostNow().convertScale(1000)}));
    f.set(S::recording);
    f.size = 1'500'000;
    ASSERT_TRUE(pumpUntil([&] { return valueOf(panel, "Recording Size") == "1.5 MB"; })) << valueOf(panel, "Recording Size").toStdString();
    f.size = 3'000'000;
    ASSERT_TRUE(pumpUntil([&] { return valueOf(panel, "Recording Size") == "3 MB"; }));
    f.set(S::paused);
    f.size = 4'000'000;
    ASSERT_TRUE(pumpUntil([&] { return valueOf(panel, "Recording Size") == "4 MB"; }));
    f.set(S::finishing);
    ASSERT_TRUE(pumpUntil([&] { return panel.sizeOfRecordingInBytes() == 0 && valueOf(panel, "Recording Size") == "n/a"; }));
}

// The recording's time counts on in the grid and in the timer line (the status line hidden)
// without any new state from the recording store: from the first picture, less the time
// spent paused.
TEST(ControlPanelView, RecordingTimeCountsOnByItself) {
    const struct {
        double running;  // seconds since the first picture
        double paused;   // of which paused
        const char* shown;
    } cases[] = {{65, 0, "01:05"}, {65, 20, "00:45"}, {3725.5, 0, "01:02:05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        PanelFixture f;
        f.prefs.setControlPanelViewMode(31 & ~P::kStatus);
        auto env = f.env();
        MediaTime clock = MediaTime::fromSeconds(1000 + c.paused, 1000);  // the pause is behind it
        env.hostNow = [&] { return clock; };
        env.pollInterval = std::chrono::hours(1);
        env.clockInterval = std::chrono::milliseconds(20);
        ControlPanelView panel(f.controls(), env);
        panel.show();
        f.recording->dispatch(V6RecordingAction(V6RecordingAction::RecordingStartedAt{MediaTime::fromSeconds(1000, 1000)}));
        f.recording->dispatch(V6RecordingAction(
            V6RecordingAction::RecordingResumed{MediaTime::fromSeconds(c.paused, 1000)}));
        f.set(S::recording);
        auto timerLine = [&] {
            auto* row = panel.findChild<QWidget*>("timerInfoLine");
            auto labels = row ? row->findChildren<QLabel*>() : QList<QLabel*>{};
            return labels.isEmpty() ? QString("<none>") : labels.front()->text();
        };
        ASSERT_TRUE(pumpUntil([&] { return timerLine() != "<none>" && valueOf(panel, "Recording Duration") != "n/a"; }));
        // Nothing is dispatched from here on: only the clock moves.
        clock = MediaTime::fromSeconds(1000 + c.running, 1000);
        EXPECT_TRUE(pumpUntil([&] { return valueOf(panel, "Recording Duration") == c.shown; }))
            << valueOf(panel, "Recording Duration").toStdString();
        EXPECT_TRUE(pumpUntil([&] { return timerLine() == c.shown; })) << timerLine().toStdString();
    }
}

// The panel is built anew on every second's state and disk figures while recording: the
// pictures of its symbols are held by its labels alone, so the rebuilds of a long take leave
// nothing behind in a process-wide cache.
TEST(ControlPanelView, RebuildsLeaveNoPicturesBehind) {
    PanelFixture f;
    f.prefs.setControlPanelViewMode(31);
    ControlPanelView panel(f.controls(), f.env());
    panel.show();
    f.set(S::recording);
    ASSERT_TRUE(pumpUntil([&] { return panel.findChild<QWidget*>("statusLine") != nullptr; }));
    for (int i = 0; i < 3; ++i) panel.rebuild();
    int pictures = 0;
    for (auto* label : panel.findChildren<QLabel*>()) {
        QPixmap shown = label->pixmap();
        if (shown.isNull()) continue;
        ++pictures;
        label->setPixmap(QPixmap());
        EXPECT_TRUE(shown.isDetached()) << "the picture of " << label->accessibleName().toStdString()
                                        << " is kept outside the panel";
    }
    EXPECT_GE(pictures, 1);
}

TEST(ControlPanelView, ButtonsSendRequests) {
    PanelFixture f;
    f.prefs.setControlPanelViewMode(P::kRecordingActions);
    ControlPanelView panel(f.controls(), f.env());
    panel.show();
    auto button = [&](const QString& title) -> QPushButton* {
        for (auto* b : panel.findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return nullptr;
    };
    ASSERT_TRUE(button("Start"));
    button("Start")->click();
    EXPECT_FALSE(button("Stop")->isEnabled());
    f.set(S::paused);
    ASSERT_TRUE(pumpUntil([&] { return button("Resume") && button("Resume")->isEnabled(); }));
    button("Resume")->click();
    button("Abort")->click();
    EXPECT_EQ(f.sent, (std::vector<RecordingRequest>{RecordingRequest::start, RecordingRequest::resume, RecordingRequest::abort}));
}

// A meter's display level (an amplitude) reads in dBFS: full scale 0, half -6.0, silence and
// what is not a number the floor.
TEST(ControlPanelMeters, DisplayLevelInDBFS) {
    const struct {
        float level;
        double dbfs;
        const char* text;
    } cases[] = {
        {1.0f, 0.0, "0.0 dBFS"},
        {0.5f, -6.0206, "-6.0 dBFS"},
        {0.1f, -20.0, "-20.0 dBFS"},
        {0.001f, -60.0, "-60.0 dBFS"},
        {1e-9f, kMeterFloorDBFS, "-120.0 dBFS"},
        {0.0f, kMeterFloorDBFS, "-120.0 dBFS"},
        {-0.5f, kMeterFloorDBFS, "-120.0 dBFS"},
        {std::numeric_limits<float>::quiet_NaN(), kMeterFloorDBFS, "-120.0 dBFS"},
        {1.5f, 0.0, "0.0 dBFS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(meterLevelInDBFS(c.level), c.dbfs, 1e-3);
        EXPECT_EQ(meterValueText(meterLevelInDBFS(c.level)).toStdString(), c.text);
    }
}

// The panel's two meters are level indicators valued in dBFS: the value follows the level the bar
// shows (the microphone's, not the application's), and the interface map shows it as the
// meter's text.
TEST(ControlPanelView, MetersAreValuedInDBFS) {
    PanelFixture f;
    f.prefs.setControlPanelViewMode(P::kAudioLevels);
    // Every meter made after the send starts from the latest microphone level.
    qtr::rx::CurrentValueSubject<qtr::AudioLevel> mic(qtr::AudioLevel::minimum());
    auto env = f.env();
    // The fixture's image layer gives both meters no identifiers; the order tells them apart
    // (every build of the row makes the application's meter, then the microphone's).
    int made = 0;
    env.levels = [&](std::vector<std::string>) {
        return ++made % 2 == 0 ? mic.publisher() : qtr::rx::just(qtr::AudioLevel::minimum());
    };
    ControlPanelView panel(f.controls(), env);
    panel.show();
    // The panel rebuilds its sections as its inputs arrive, so the meters are looked up afresh.
    auto accessibleMeter = [&](const QString& name) -> QAccessibleInterface* {
        for (auto* m : panel.findChildren<qtr::AudioLevelView*>())
            if (m->accessibleName() == name) return QAccessible::queryAccessibleInterface(m);
        return nullptr;
    };
    auto levelOf = [&](const QString& name) {
        for (auto* m : panel.findChildren<qtr::AudioLevelView*>())
            if (m->accessibleName() == name) return m->powerLevel();
        return -1.0f;
    };
    QAccessibleInterface* micAccessible = accessibleMeter("Mic Audio");
    ASSERT_TRUE(micAccessible && micAccessible->valueInterface() && accessibleMeter("App Audio") &&
                accessibleMeter("App Audio")->valueInterface());
    EXPECT_EQ(micAccessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(micAccessible->text(QAccessible::Name), "Mic Audio");
    EXPECT_DOUBLE_EQ(micAccessible->valueInterface()->currentValue().toDouble(), kMeterFloorDBFS);
    EXPECT_DOUBLE_EQ(micAccessible->valueInterface()->minimumValue().toDouble(), kMeterFloorDBFS);
    EXPECT_DOUBLE_EQ(micAccessible->valueInterface()->maximumValue().toDouble(), 0.0);

    mic.send(qtr::AudioLevel(0.5f));
    ASSERT_TRUE(pumpUntil([&] { return levelOf("Mic Audio") > 0.3f; })) << levelOf("Mic Audio");
    const float level = levelOf("Mic Audio");
    const double shown = accessibleMeter("Mic Audio")->valueInterface()->currentValue().toDouble();
    EXPECT_NEAR(shown, 20.0 * std::log10(level), 1e-4);
    EXPECT_GT(shown, -10.5);
    EXPECT_LE(shown, -6.0);
    EXPECT_EQ(accessibleMeter("Mic Audio")->text(QAccessible::Value), meterValueText(shown));
    EXPECT_DOUBLE_EQ(accessibleMeter("App Audio")->valueInterface()->currentValue().toDouble(), kMeterFloorDBFS);
    const QString map = InterfaceMap::describe();
    EXPECT_TRUE(map.contains("name=Mic Audio\ttext=" + meterValueText(shown))) << map.toStdString();
    EXPECT_TRUE(map.contains("name=App Audio\ttext=-120.0 dBFS")) << map.toStdString();
}

// The microphone meter over the level table as the running application has it (polled, a
// value after each poll): when the microphone goes away (unplugged, its layer removed, its
// sound turned off) the meter falls to silence instead of keeping the last level it had.
TEST(ControlPanelView, MicMeterFallsToSilenceWhenTheMicrophoneGoesAway) {
    enum class Gone { unplugged, layerRemoved, soundOff };
    for (const Gone gone : {Gone::unplugged, Gone::layerRemoved, Gone::soundOff}) {
        SCOPED_TRACE(static_cast<int>(gone));
        InputSpecificationState micLayer = paneltest::stateOf(LayerType::avfDevice("mic-1"));
        micLayer.setParameter("avDeviceID", "mic-1");
        micLayer.setParameter("audioEnabled", "true");
        paneltest::StoreFixture f({paneltest::makeLayer(micLayer)});
        auto shared = std::shared_ptr<Dovovo6Store>(f.store.get(), [](Dovovo6Store*) {});
        auto recording = std::make_shared<V6VideoRecordingStore>();
        QTemporaryDir dir;
        qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
        Preferences prefs{defaults};
        prefs.setControlPanelViewMode(P::kAudioLevels);

        Audio2ConductorAudioLevels table(false);
        auto metered = std::make_shared<MeteredDevices>();
        auto mic = qtr::NullAudioDevice::make("mic-1", 48000, 1, 0);
        mic->setNewFastMaxPowerInDBAcrossAllChannels(20 * std::log10(0.5));
        metered->devices = {mic};
        table.setDelegate(metered);
        bool plugged = true;
        ControlPanelView::Environment env = ControlPanelView::Environment::system(shared->captureDeviceDirectory());
        env.freeSpace = [](const QUrl&) { return std::optional<std::int64_t>(2'000'000'000); };
        env.pollInterval = std::chrono::hours(1);
        env.deviceExists = [&](const std::string& id) { return plugged && id == "mic-1"; };
        env.levels = [&](std::vector<std::string> ids) {
            return table.audioLevelPublisher().map([ids](Audio2ConductorAudioLevels* t) { return t->maxLevel(ids); });
        };
        ControlPanelView panel(RecordingControls{shared, recording, nullptr, &prefs, [](RecordingRequest) {}}, env);
        panel.show();
        auto micLevel = [&] {
            for (auto* m : panel.findChildren<qtr::AudioLevelView*>())
                if (m->accessibleName() == "Mic Audio") return m->powerLevel();
            return -1.0f;
        };
        // The table polls ten times a second while the conductor meters.
        QTimer polls;
        int pollCount = 0;
        QObject::connect(&polls, &QTimer::timeout, [&] {
            table.poll();
            ++pollCount;
        });
        polls.start(100);
        ASSERT_TRUE(pumpUntil([&] { return micLevel() > 0.3f; })) << micLevel();

        switch (gone) {
            case Gone::unplugged:
                // The conductor stops metering it; nothing in the store changes.
                plugged = false;
                metered->devices = {};
                break;
            case Gone::layerRemoved:
                f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer()}));
                metered->devices = {};
                break;
            case Gone::soundOff:
                // The device stays open (and heard by the meter's table) with its sound off.
                f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(), PresetLayerAction::SetAudioEnabled{false}));
                break;
        }
        ASSERT_TRUE(pumpUntil([&] { return micLevel() >= 0 && micLevel() < 0.001f; })) << micLevel();
        // And stays silent over the next polls (a meter made anew starts at nothing).
        const int before = pollCount;
        ASSERT_TRUE(pumpUntil([&] { return pollCount >= before + 5; }));
        EXPECT_LT(micLevel(), 0.001f);
    }
}

TEST(SlideableDivider, DragsFromTheValueAtTheStart) {
    double width = 200;
    SlideableDivider divider({[&] { return width; }, [&](double v) { width = v; }}, 9);
    divider.resize(9, 100);
    divider.show();
    const QPoint at(4, 50);
    QTest::mousePress(&divider, Qt::LeftButton, {}, at);
    QMouseEvent small(QEvent::MouseMove, QPointF(at + QPoint(6, 0)), divider.mapToGlobal(QPointF(at + QPoint(6, 0))),
                      Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&divider, &small);
    EXPECT_EQ(width, 200);  // under 10 points: nothing
    EXPECT_FALSE(divider.dimensionStart());
    auto move = [&](int dx) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at + QPoint(dx, 0)), divider.mapToGlobal(QPointF(at + QPoint(dx, 0))),
                      Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&divider, &e);
    };
    move(30);
    EXPECT_EQ(width, 230);
    width = 999;  // changed from outside: the next change recomputes from the start
    move(20);
    EXPECT_EQ(width, 220);
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, at + QPoint(20, 0));
    EXPECT_FALSE(divider.dimensionStart());
    QTest::mousePress(&divider, Qt::LeftButton, {}, at);
    move(-400);
    EXPECT_EQ(width, -180);  // no lower limit
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, at);
    EXPECT_EQ(divider.cursor().shape(), Qt::SplitHCursor);
}

}  // namespace
}  // namespace dovovo
