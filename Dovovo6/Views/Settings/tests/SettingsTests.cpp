#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QRadioButton>
#include <QTemporaryDir>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Interface/Map/InterfaceMap.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/VerticalProps.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/Settings/CaptureRateControl.h"
#include "Dovovo6/Views/Settings/GeneralSettingsPane.h"
#include "Dovovo6/Views/Settings/InterfaceOptionsPane.h"
#include "Dovovo6/Views/Settings/PermissionSettingsPane.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/AskPermissions/tests/EndPermissionProbes.h"
#include "Dovovo6/Views/Settings/Prompts/PromptSettingsPane.h"
#include "Dovovo6/Views/Settings/Relaunch.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"
#include "Dovovo6/Views/Settings/SoftwareUpdatePane.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {
namespace {

using qtr::uitest::find;

// A click where a control reacts: on the box of a switch or radio button, else the centre.
void click(QWidget* w) {
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) qtr::uitest::click(w, QPoint(8, w->height() / 2));
    else qtr::uitest::click(w);
}

class Settings : public viewtest::PreferencesTest {};

InterfaceOptionsPane::AppLists someApps() {
    return {{{"banana", "b.desktop", ""}, {"Cherry", "c.desktop", ""}, {"apple", "a2.desktop", ""},
             {"Apple", "a1.desktop", ""}},
            {{"Sound Editor", "s.desktop", ""}}};
}

TEST_F(Settings, AToggleWritesItsKeyAndRedrawsEveryPaneBoundToIt) {
    GeneralSettingsPane a(prefs), b(prefs);
    PromptSettingsPane prompts(prefs);
    a.show();
    click(find<QCheckBox>(&a, "Hide app when recording"));
    EXPECT_FALSE(prefs.hideWhenRecording());
    EXPECT_EQ(defaults.object("hideWhenRecording"), nlohmann::json(false));
    EXPECT_FALSE(find<QCheckBox>(&b, "Hide app when recording")->isChecked());

    auto* sleep = find<QCheckBox>(&a, "Prevent Display and System sleep while recording");
    EXPECT_TRUE(sleep->isChecked()) << "shown inverted: on while the stored value is false";
    click(sleep);
    EXPECT_TRUE(prefs.dontTryToSleepSystemOnRecord());

    // The notice pill of one pane follows the switch of another.
    auto* pill = a.findChild<InfoPill*>();
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->isVisible());
    prompts.show();
    click(find<QCheckBox>(&prompts, "Show warnings about 'Save Periodically' and .mp4 movie types"));
    EXPECT_TRUE(prefs.hideSaveRecordingPeriodicallyWarning());
    EXPECT_FALSE(pill->isVisible());
}

TEST_F(Settings, ClosingTheNoticePillHidesItThroughItsSetting) {
    GeneralSettingsPane pane(prefs);
    pane.show();
    auto* pill = pane.findChild<InfoPill*>();
    click(pill->closeButton());
    EXPECT_TRUE(prefs.hideSaveRecordingPeriodicallyWarning());
    EXPECT_FALSE(pill->isVisible());
}

TEST_F(Settings, SlidersDisabledWithTheirSwitchesKeepTheirValues) {
    prefs.setSaveRecordingPeriod(120);
    GeneralSettingsPane pane(prefs);
    pane.show();
    auto* period = find<QSlider>(&pane, "Save Every (s)");
    auto* duration = find<QSlider>(&pane, "Duration");
    EXPECT_TRUE(period->isEnabled());
    click(find<QCheckBox>(&pane, "Save recording periodically"));
    click(find<QCheckBox>(&pane, "Show countdown timer before recording"));
    EXPECT_FALSE(period->isEnabled());
    EXPECT_FALSE(duration->isEnabled());
    EXPECT_EQ(prefs.saveRecordingPeriod(), 120);
    EXPECT_EQ(prefs.countdownTimerDuration(), 3);
    click(find<QCheckBox>(&pane, "Save recording periodically"));
    EXPECT_TRUE(period->isEnabled());
    EXPECT_EQ(qobject_cast<SliderWithHeading*>(period->parentWidget())->value(), 120);
}

TEST_F(Settings, TheExampleLineFollowsTheBaseName) {
    GeneralSettingsPane pane(prefs);
    pane.show();
    EXPECT_EQ(pane.exampleLabel()->text(), "Used as the base name for each recording, e.g: Recording.mp4");
    pane.baseNameField()->selectAll();
    qtr::uitest::type(pane.baseNameField(), "Cl");
    EXPECT_EQ(prefs.recordingBaseFilename(), "Cl") << "every edit is stored";
    pane.baseNameField()->selectAll();
    qtr::uitest::key(pane.baseNameField(), Qt::Key_Backspace);
    EXPECT_EQ(prefs.recordingBaseFilename(), "");
    EXPECT_EQ(pane.exampleLabel()->text(), "Used as the base name for each recording, e.g: .mp4");
}

TEST_F(Settings, AStoredValueWithoutAnOptionChecksNoneAndIsKept) {
    prefs.setOutputScalingPreference(2);
    GeneralSettingsPane pane(prefs);
    pane.show();
    auto* discrete = find<QRadioButton>(&pane, "Show discrete list of scaling options");
    auto* slider = find<QRadioButton>(&pane, "Show scaling as a slider");
    EXPECT_FALSE(discrete->isChecked());
    EXPECT_FALSE(slider->isChecked());
    EXPECT_EQ(prefs.outputScalingPreference(), 2);
    click(slider);
    EXPECT_EQ(prefs.outputScalingPreference(), 1);
    click(slider);  // the checked option stays checked
    EXPECT_TRUE(slider->isChecked());
    EXPECT_FALSE(discrete->isChecked());
    EXPECT_EQ(prefs.outputScalingPreference(), 1);
}

TEST_F(Settings, ACancelledFolderChoiceChangesNothing) {
    GeneralSettingsPane pane(prefs);
    const auto before = prefs.recordingOutputFolderPath();
    QString startedIn;
    pane.setFolderPicker([&](QWidget*, const QString& start) -> std::optional<QString> {
        startedIn = start;
        return std::nullopt;
    });
    click(find<QPushButton>(&pane, "Choose..."));
    EXPECT_EQ(startedIn.toStdString(), before);
    EXPECT_EQ(prefs.recordingOutputFolderPath(), before);
    pane.setFolderPicker([&](QWidget*, const QString&) -> std::optional<QString> { return dir.path(); });
    click(find<QPushButton>(&pane, "Choose..."));
    EXPECT_EQ(prefs.recordingOutputFolderPath(), dir.path().toStdString());
    EXPECT_EQ(pane.folderLabel()->text(), dir.path());
}

TEST_F(Settings, TheRestartOfferShowsOnlyWhileTheToolbarOptionDiffersFromItsStart) {
    InterfaceOptionsPane pane(prefs, someApps());
    int relaunches = 0;
    pane.setRelauncher([&] { ++relaunches; });
    pane.show();
    EXPECT_FALSE(pane.restartNotice()->isVisible());
    auto* toolbar = find<QCheckBox>(&pane, "Show Preset/Output settings in toolbar");
    click(toolbar);
    EXPECT_TRUE(pane.restartNotice()->isVisible());
    click(pane.restartButton());
    EXPECT_EQ(relaunches, 1);
    click(toolbar);
    EXPECT_FALSE(pane.restartNotice()->isVisible());
}

TEST_F(Settings, OpenWithMenusSortByLowerCaseNameAndStoreTheChosenId) {
    prefs.setAppToUseToOpenVideo(std::string("missing.desktop"));
    InterfaceOptionsPane pane(prefs, someApps());
    pane.show();
    EXPECT_EQ(pane.videoMenu()->text(), "None") << "an id no listed application has";
    QStringList titles;
    for (auto* a : pane.videoMenu()->menu()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"apple", "Apple", "banana", "Cherry"})) << "equal lower-case names keep list order";
    pane.videoMenu()->menu()->actions().at(2)->trigger();
    EXPECT_EQ(prefs.appToUseToOpenVideo(), std::optional<std::string>("b.desktop"));
    EXPECT_EQ(pane.videoMenu()->text(), "banana");

    click(find<QCheckBox>(&pane, "Open files after recording"));
    EXPECT_FALSE(pane.videoMenu()->isEnabled());
    EXPECT_FALSE(pane.audioMenu()->isEnabled());
    EXPECT_EQ(prefs.appToUseToOpenVideo(), std::optional<std::string>("b.desktop"));
}

TEST_F(Settings, RelaunchHandsEverythingAsSeparateArguments) {
    const auto command = relaunchCommand(42, "/opt/x y/Dovovo6", {"--flag", "a;b"});
    EXPECT_EQ(command.program, "/bin/sh");
    ASSERT_EQ(command.arguments.size(), 7);
    EXPECT_EQ(command.arguments.mid(3), (QStringList{"42", "/opt/x y/Dovovo6", "--flag", "a;b"}));
    EXPECT_FALSE(command.arguments.at(1).contains("Dovovo6")) << "no data is spliced into the script";
}

TEST_F(Settings, ThePermissionsPaneListsEveryPermissionEachTimeItIsShown) {
    auto model = qtr::AskPermissionModel::make(false, false);
    model->setTitle("Earlier", true, true, true);
    model->setWantedPermissions({qtr::AskPermissionTarget::camera}, true);
    PermissionSettingsPane pane(model);
    pane.show();
    EXPECT_EQ(model->title.get(), std::optional<std::string>("App Permissions"));
    EXPECT_FALSE(model->showAsFloatingOverlay.get());
    EXPECT_FALSE(model->showOKButton.get());
    EXPECT_FALSE(model->showTitleText.get());
    EXPECT_EQ(model->requestedPermissions.get(), qtr::AskPermissionModel::allThePermissions());
    EXPECT_FALSE(model->restoreOnClose.get());
    pane.hide();
    model->setWantedPermissions({qtr::AskPermissionTarget::camera}, true);
    pane.show();  // switching back re-applies both
    EXPECT_EQ(model->requestedPermissions.get(), qtr::AskPermissionModel::allThePermissions());
    pane.hide();
    qtr::AskPermissionUI::waitForPendingReads();
    qtr::uitest::settle();
}

TEST_F(Settings, TheRelaunchHelperWaitsForTheProcessThenStartsTheCommand) {
    QProcess waited;
    waited.start("/bin/sh", {"-c", "read line"});  // ends when its input closes
    ASSERT_TRUE(waited.waitForStarted(10000));
    const QString marker = dir.filePath("started; with 'quotes'");
    const auto command = relaunchCommand(waited.processId(), "/bin/sh", {"-c", "touch \"$0\"", marker});
    ASSERT_TRUE(QProcess::startDetached(command.program, command.arguments));
    // The helper is a separate process that polls for the one it waits on in real time and
    // tells nothing: what must not happen is given a few of its polls.
    QTest::qWait(300);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "nothing starts while the process lives";
    waited.closeWriteChannel();
    ASSERT_TRUE(waited.waitForFinished(10000));
    EXPECT_TRUE(paneltest::pumpUntil([&] { return QFileInfo::exists(marker); }));
}

// Software update pane ------------------------------------------------------------------

struct FeedHttp final : qtr::platform::HttpClient {
    void send(qtr::platform::HttpRequest, std::function<void(const qtr::platform::HttpResponse&)> done) override {
        if (answer) done(response);
    }
    bool answer = true;
    qtr::platform::HttpResponse response;
};

class UpdatePane : public Settings {
protected:
    std::shared_ptr<FeedHttp> http = std::make_shared<FeedHttp>();
    SoftwareUpdatePane::ControllerFactory factory() {
        return [http = http] {
            auto c = qtr::QTRUpdateController::make(std::make_shared<qtr::platform::Updater>(http), {});
            c->feedURLOverride = "http://127.0.0.1:9/feed.xml";
            c->allowInsecureLoopback = true;
            c->currentVersionOverride = "1.0";
            return c;
        };
    }
    void feed(const std::string& items) {
        http->response.statusCode = 200;
        http->response.body = "<rss version=\"2.0\"><channel>" + items + "</channel></rss>";
    }
    void TearDown() override { qtr::UserDefaults::standard().remove(qtr::QTRUpdateController::kLastCheckKey); }
};

TEST_F(UpdatePane, ShowsTheFeedsAnswer) {
    struct Case {
        std::string items, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"", "No updates available"},
             {"<item><version>200</version><shortVersion>2.0</shortVersion></item>", "Version: 2.0, build: 200"},
             {"<item><version>200</version></item>", "Version: ??, build: 200"},
         }) {
        SCOPED_TRACE(c.expected);
        feed(c.items);
        SoftwareUpdatePane pane(prefs, factory(), {}, qtr::BundleInfo{});
        EXPECT_EQ(pane.availableVersionLabel()->text(), "...");
        pane.show();
        EXPECT_EQ(pane.currentVersionLabel()->text(), "Version: 1.0.0, build: <unknown>");
        ASSERT_TRUE(paneltest::pumpUntil([&] { return pane.availableVersionLabel()->text() != "..."; }));
        EXPECT_EQ(pane.availableVersionLabel()->text().toStdString(), c.expected);
        EXPECT_NE(pane.lastCheckedLabel()->text(), "Never");
    }
}

TEST_F(UpdatePane, NoAnswerOrAFailingFeedLeavesTheDots) {
    http->answer = false;
    qtr::BundleInfo bundle;
    bundle.shortVersion = "6.1";
    bundle.version = "610";
    SoftwareUpdatePane waiting(prefs, factory(), {}, bundle);
    waiting.show();
    EXPECT_EQ(waiting.currentVersionLabel()->text(), "Version: 6.1, build: 610");
    EXPECT_EQ(waiting.lastCheckedLabel()->text(), "Never");
    EXPECT_EQ(waiting.availableVersionLabel()->text(), "...");

    http->answer = true;
    http->response = {};
    http->response.error = "connection refused";
    SoftwareUpdatePane failing(prefs, factory(), {}, bundle);
    failing.show();
    ASSERT_TRUE(qtr::uitest::drain());  // the failed answer has been handled
    EXPECT_EQ(failing.availableVersionLabel()->text(), "...");
}

TEST_F(UpdatePane, TheButtonAsksTheApplicationWithTheBetaSwitchAndNothingWithoutIt) {
    http->answer = false;
    std::vector<bool> asked;
    SoftwareUpdatePane pane(prefs, factory(), [&](bool beta) { asked.push_back(beta); }, {});
    click(pane.checkButton());
    click(find<QCheckBox>(&pane, "Check for Beta updates"));
    EXPECT_EQ(defaults.object("checkForBetaUpdates"), nlohmann::json(false));
    click(pane.checkButton());
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_EQ(pane.availableVersionLabel()->text(), "...") << "the button's check changes no text";

    SoftwareUpdatePane without(prefs, factory(), {}, {});
    click(without.checkButton());  // no application check: nothing happens
}

// A window given no check asks the one its context holds at the click, none once it is gone.
TEST_F(UpdatePane, TheWindowWithoutACheckAsksTheSharedOneAtTheClick) {
    http->answer = false;
    ApplicationContext context;
    SettingsWindow window(
        SettingsWindow::dependenciesFor(context.settingsHost(), {.preferences = &prefs, .updateControllerFactory = factory()}));
    auto* pane = window.findChild<SoftwareUpdatePane*>();
    ASSERT_NE(pane, nullptr);
    std::vector<bool> asked;
    context.updateCheck = [&](bool beta) { asked.push_back(beta); };  // after the window was made
    click(pane->checkButton());
    context.updateCheck = {};
    click(pane->checkButton());
    EXPECT_EQ(asked.size(), 1u);
    qtr::AskPermissionUI::waitForPendingReads();
}

// The application's window belongs to the context that opened it: its button asks that
// context's check and no other's, and opening it for another context gives that one a
// window of its own; a window given a check of its own keeps it.
TEST_F(UpdatePane, TheWindowForAContextAsksItsCheckAtTheClick) {
    http->answer = false;
    ApplicationContext first, second;
    std::vector<std::string> asked;
    first.updateCheck = [&](bool) { asked.push_back("first"); };
    second.updateCheck = [&](bool) { asked.push_back("second"); };
    auto clickShared = [&] {
        auto* window = SettingsWindow::shared();
        ASSERT_NE(window, nullptr);
        auto* pane = window->findChild<SoftwareUpdatePane*>();
        ASSERT_NE(pane, nullptr);
        click(pane->checkButton());
    };
    SettingsWindow::showShared(first.settingsHost());
    auto* firstWindow = SettingsWindow::shared();
    clickShared();
    SettingsWindow::showShared(first.settingsHost());
    EXPECT_EQ(SettingsWindow::shared(), firstWindow) << "the same context raises its window";
    SettingsWindow::showShared(second.settingsHost());
    EXPECT_NE(SettingsWindow::shared(), firstWindow);
    clickShared();
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));

    SettingsWindow own(SettingsWindow::dependenciesFor(first.settingsHost(), {.preferences = &prefs,
                                                               .updateControllerFactory = factory(),
                                                               .updateCheck = [&](bool) { asked.push_back("own"); }}));
    click(own.findChild<SoftwareUpdatePane*>()->checkButton());
    EXPECT_EQ(asked.back(), "own");
    if (auto* window = SettingsWindow::shared()) window->close();
    qtr::AskPermissionUI::waitForPendingReads();
}

TEST_F(UpdatePane, TheSystemProfileIsSentOnlyWithConsent) {
    http->answer = false;
    auto& standard = qtr::UserDefaults::standard();
    ApplicationContext context;
    AppDelegate delegate(context);
    delegate.checkForUpdates(true, false, {});  // no controller: nothing
    delegate.updater = factory()();
    for (auto stored : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        if (stored) standard.set(qtr::QTRUpdateController::kSendProfileKey, *stored);
        else standard.remove(qtr::QTRUpdateController::kSendProfileKey);
        delegate.checkForUpdates(false, false, {});
        EXPECT_EQ(delegate.updater->sendProfile, stored.value_or(true));
        EXPECT_FALSE(delegate.updater->checkBetaUpdates);
    }
    delegate.checkForUpdatesAction();
    EXPECT_TRUE(delegate.updater->checkBetaUpdates) << "the menu action asks for beta releases";
    standard.remove(qtr::QTRUpdateController::kSendProfileKey);
}

// Capture rate --------------------------------------------------------------------------

TEST_F(Settings, CaptureRateMenuShowsTheNearestOption) {
    struct Case {
        std::vector<int> options;
        double rate;
        int shown;
    };
    for (const auto& c : std::vector<Case>{{{15, 30, 60}, 24, 30}, {{20, 30}, 25, 20}, {{15, 30, 60}, 29.9, 30},
                                           {{}, 60, 30}, {{24, 25}, 24.99, 24}})
        EXPECT_EQ(CaptureRateControl::nearestOption(c.options, c.rate), c.shown) << c.rate;
}

TEST_F(Settings, ACaptureRateChoiceIsOneUndoStep) {
    paneltest::StoreFixture f;
    const double before = f.preset().renderSettings.videoSettings.targetFrameRate();
    ASSERT_NE(before, 15);
    CaptureRateControl control(*f.store, true, {15, 30, 60}, 200);
    EXPECT_EQ(control.menuButton()->text(),
              QString::number(CaptureRateControl::nearestOption({15, 30, 60}, before)) + " FPS");
    control.menuButton()->menu()->actions().at(0)->trigger();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameRate(), 15);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Capture FPS");
    ASSERT_TRUE(paneltest::pumpUntil([&] { return control.menuButton()->text() == "15 FPS"; }));
    f.undo->undo();
    EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameRate(), before);

    paneltest::StoreFixture none;
    none.store->dispatch(PresetStoreAction(PresetStoreAction::Clear{}));
    EXPECT_EQ(CaptureRateControl::currentRate(none.store->getState()), 30.0);
    EXPECT_FALSE(CaptureRateControl::rateAction(none.store->getState(), 50));
}

// Window --------------------------------------------------------------------------------

// Every tab's labels lie inside its page, clear of the tab's frame by a few pixels (the
// longest label of the first row touched it).
TEST_F(Settings, EachTabKeepsItsLabelsClearOfTheFrame) {
    SettingsWindow window({.preferences = &prefs,
                           .updateControllerFactory = [] {
                               return qtr::QTRUpdateController::make(
                                   std::make_shared<qtr::platform::Updater>(std::make_shared<FeedHttp>()), {});
                           },
                           .updateCheck = [](bool) {}});
    window.resize(1020, 700);
    window.show();
    for (int i = 0; i < window.tabWidget()->count(); ++i) {
        SCOPED_TRACE(window.tabWidget()->tabText(i).toStdString());
        window.tabWidget()->setCurrentIndex(i);
        QWidget* page = window.tabWidget()->widget(i);
        QCoreApplication::processEvents();
        const QRect inside = page->rect().adjusted(6, 6, -6, -6);
        int labels = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            auto* label = qobject_cast<QLabel*>(w);
            auto* button = qobject_cast<QAbstractButton*>(w);
            const QString text = label ? label->text() : button ? button->text() : QString();
            if (!w->isVisible() || text.isEmpty()) continue;
            ++labels;
            const QRect at(w->mapTo(page, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(at.topLeft())) << text.toStdString() << " at " << at.x() << "," << at.y();
        }
        EXPECT_GT(labels, 0);
    }
    window.hide();
    qtr::AskPermissionUI::waitForPendingReads();
}

TEST_F(Settings, TheWindowHasItsEightTabsInOrderWithTheirSymbols) {
    SettingsWindow window({.preferences = &prefs,
                           .updateControllerFactory = [] {
                               auto c = qtr::QTRUpdateController::make(
                                   std::make_shared<qtr::platform::Updater>(std::make_shared<FeedHttp>()), {});
                               return c;
                           },
                           .updateCheck = [](bool) {}});
    QStringList titles;
    for (int i = 0; i < window.tabWidget()->count(); ++i) {
        titles << window.tabWidget()->tabText(i);
        EXPECT_FALSE(qtr::SymbolRegistry::shared().isPlaceholder(SettingsWindow::tabs()[std::size_t(i)].symbol));
    }
    EXPECT_EQ(titles, (QStringList{"Recording", "Interface", "Shortcuts", "Software Update", "Prompts", "Permissions",
                                   "Logging", "Debugging"}));
    // Each tab is found by its title: its accessible name, which the interface map reads.
    window.show();
    const QString map = InterfaceMap::describe();
    for (int i = 0; i < window.tabWidget()->count(); ++i) {
        EXPECT_EQ(window.tabWidget()->tabBar()->accessibleTabName(i), titles[i]);
        EXPECT_TRUE(map.contains("\tname=" + titles[i] + "\ttext=" + titles[i] + "\t")) << titles[i].toStdString();
    }
    window.hide();
    EXPECT_TRUE(window.selectTab("software update"));
    EXPECT_EQ(window.tabWidget()->currentIndex(), 3);
    EXPECT_TRUE(window.selectTab("8"));
    EXPECT_FALSE(window.selectTab("9"));
    EXPECT_EQ(window.layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    qtr::AskPermissionUI::waitForPendingReads();  // the permission tab's probes end before the test
}

// The first line of text a control shows, where it is on screen: of itself when it shows
// text, else of its topmost (then leftmost) visible part that does.
int textBaselineOnScreen(QWidget* control) {
    auto showsText = [](QWidget* w) {
        return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
               qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
    };
    QWidget* best = showsText(control) ? control : nullptr;
    if (!best)
        for (auto* w : control->findChildren<QWidget*>()) {
            if (!w->isVisible() || !showsText(w)) continue;
            const QPoint at = w->mapToGlobal(QPoint(0, 0)), was = best ? best->mapToGlobal(QPoint(0, 0)) : QPoint();
            if (!best || at.y() < was.y() || (at.y() == was.y() && at.x() < was.x())) best = w;
        }
    if (!best) return INT_MIN;
    const QFontMetrics fm = best->fontMetrics();
    return best->mapToGlobal(QPoint(0, 0)).y() + (best->height() - fm.height()) / 2 + fm.ascent();
}

// Each Settings pane with labelled rows lays them out as one form: every label ends on one
// edge, every control (labelled or not) starts on one edge, and a label's baseline is level
// with its control's first one.
TEST_F(Settings, EveryPanesLabelsEndOnOneEdgeAndTheirBaselinesAreLevelWithTheControls) {
    SettingsWindow window({.preferences = &prefs,
                           .updateControllerFactory = [] {
                               return qtr::QTRUpdateController::make(
                                   std::make_shared<qtr::platform::Updater>(std::make_shared<FeedHttp>()), {});
                           },
                           .updateCheck = [](bool) {}});
    window.resize(900, 800);
    window.show();
    struct Case {
        const char* tab;
        int labelled;  // at least this many labelled rows
    };
    const Case cases[] = {{"Recording", 5}, {"Interface", 4}, {"Shortcuts", 6}, {"Software Update", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        ASSERT_TRUE(window.selectTab(c.tab));
        QWidget* pane = window.tabWidget()->currentWidget();
        qtr::uitest::settle();
        const auto forms = pane->findChildren<VerticalProps*>();
        ASSERT_EQ(forms.size(), 1) << "one form for the whole pane";
        VerticalProps* form = forms.front();
        std::vector<int> labelEnds, controlStarts;
        int labelled = 0;
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* cell = form->grid()->itemAtPosition(row, 1);
            QWidget* control = cell ? cell->widget() : nullptr;
            QWidget* label = form->labelAt(row);
            if (!control || !control->isVisible() || (cell && form->grid()->itemAtPosition(row, 0) == cell)) continue;
            controlStarts.push_back(control->mapToGlobal(QPoint(0, 0)).x());
            if (!label) continue;
            ++labelled;
            auto* text = qobject_cast<QLabel*>(label);
            ASSERT_NE(text, nullptr);
            SCOPED_TRACE(text->text().toStdString());
            labelEnds.push_back(text->mapToGlobal(QPoint(text->width(), 0)).x());
            // The label's drawn text ends at its right edge.
            EXPECT_TRUE(text->alignment() & Qt::AlignRight);
            const int labelBase =
                text->mapToGlobal(QPoint(0, 0)).y() + text->contentsRect().top() + text->fontMetrics().ascent();
            EXPECT_NEAR(labelBase, textBaselineOnScreen(control), 2);
        }
        EXPECT_GE(labelled, c.labelled);
        ASSERT_FALSE(labelEnds.empty());
        for (int end : labelEnds) EXPECT_EQ(end, labelEnds.front());
        for (int start : controlStarts) EXPECT_EQ(start, controlStarts.front());
        EXPECT_GT(controlStarts.front(), labelEnds.front()) << "the controls begin after the labels";
    }
    window.hide();
    qtr::AskPermissionUI::waitForPendingReads();
}

}  // namespace
}  // namespace dovovo
