#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/AskPermissions/Trust.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using T = AskPermissionTarget;

class FakeSystem final : public PermissionSystem {
public:
    std::atomic<int> camera{3}, microphone{3};
    std::atomic<bool> screen{true}, accessibility{true};
    AskAuthorizationStatus captureDeviceStatus(bool video) override { return {video ? camera.load() : microphone.load()}; }
    bool screenProbe() override { return screen; }
    bool accessibilityTrusted(bool) override { return accessibility; }
    std::optional<std::string> automationProbe(const std::string&) override { return std::nullopt; }
};

class PermissionDialog : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::ensureApplication();
        PermissionSystem::setCurrent(fake);
        dir = fs::temp_directory_path() / ("perm-ui-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
        model = AskPermissionModel::make(false, false);
    }
    void TearDown() override {
        AskPermissionUI::waitForPendingReads();
        PermissionSystem::setCurrent(nullptr);
        defaults.reset();
        fs::remove_all(dir);
    }
    // Lets posted rebuilds and reads land: the reads' queue runs dry, then the main queue.
    static void settle() {
        AskPermissionUI::waitForPendingReads();
        ASSERT_TRUE(uitest::drain());
    }

    static QStringList rowTitles(const AskPermissionUI& ui) {
        QStringList out;
        for (auto* row : ui.rows()) out << row->title();
        return out;
    }

    std::shared_ptr<FakeSystem> fake = std::make_shared<FakeSystem>();
    fs::path dir;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<AskPermissionModel> model;
};

TEST_F(PermissionDialog, StatusColoursFollowTheStatus) {
    const std::vector<std::pair<int, QColor>> table = {
        {3, QColor("#34C759")}, {2, QColor("#FF3B30")}, {1, QColor("#FF3B30")}, {0, QColor("#8E8E93")}, {7, QColor("#8E8E93")}};
    for (auto [status, colour] : table) EXPECT_EQ(permissionStatusColor({status}), colour) << status;
}

TEST_F(PermissionDialog, EveryTargetHasItsOwnIcon) {
    for (auto target : kAllAskPermissionTargets) {
        const QString path = ":/QTRShared2/" + QString::fromStdString(imageResourceName(target)) + ".svg";
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_FALSE(image(target).pixmap(32, 32).isNull()) << caseName(target);
    }
}

TEST_F(PermissionDialog, RowsComeInTheFixedOrderOncePerTarget) {
    struct Case {
        std::vector<T> wanted;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {{T::screen, T::microphone}, {"Microphone", "Screen"}},
        {{T::accessibility, T::camera, T::camera, T::microphone, T::screen},
         {"Microphone", "Camera", "Screen", "Accessibility"}},
        {{T::applescript}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        model->requestedPermissions.set(c.wanted);
        AskPermissionUI ui({}, model, defaults.get());
        EXPECT_EQ(rowTitles(ui), c.rows);
    }
}

TEST_F(PermissionDialog, FlagsDecideWhatShows) {
    struct Case {
        const char* what;
        bool overlay, ok, titleText;
        std::optional<std::string> title;
        bool cancelShown, confirmShown, toggleShown, noteShown;
        std::optional<QString> explanation;
    };
    const std::vector<Case> cases = {
        {"start-up", false, true, true, std::nullopt, false, true, true, true, QString(AskPermissionUI::kDefaultTitle)},
        {"overlay", true, true, true, "Keys need accessibility", true, true, false, false, QString("Keys need accessibility")},
        {"settings", false, false, false, "Ignored title", false, false, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model->setTitle(c.title.value_or(""), c.overlay, c.ok, c.titleText);
        if (!c.title) model->title.set(std::nullopt);
        AskPermissionUI ui({}, model, defaults.get());
        EXPECT_EQ(uitest::tryFind<QPushButton>(&ui, "Cancel") != nullptr, c.cancelShown);
        EXPECT_EQ(uitest::tryFind<QPushButton>(&ui, "Confirm") != nullptr, c.confirmShown);
        EXPECT_EQ(uitest::tryFind<QCheckBox>(&ui, "Hide on startup") != nullptr, c.toggleShown);
        EXPECT_EQ(uitest::tryFind<QLabel>(&ui, "Note") != nullptr, c.noteShown);
        auto* line = uitest::tryFind<QLabel>(&ui, "Explanation");
        ASSERT_EQ(line != nullptr, c.explanation.has_value());
        if (line) {
            EXPECT_EQ(line->text(), *c.explanation);
        }
    }
}

TEST_F(PermissionDialog, ToggleStoresTheInvertedFlag) {
    AskPermissionUI ui({}, model, defaults.get());
    auto* toggle = uitest::find<QCheckBox>(&ui, "Hide on startup");
    EXPECT_FALSE(toggle->isChecked());  // key absent: the dialog shows at start-up
    toggle->setChecked(true);
    EXPECT_EQ(defaults->get<bool>(AskPermissionUI::kShowDialogKey), false);
    toggle->setChecked(false);
    EXPECT_EQ(defaults->get<bool>(AskPermissionUI::kShowDialogKey), true);

    defaults->set(AskPermissionUI::kShowDialogKey, false);
    AskPermissionUI again({}, model, defaults.get());
    EXPECT_TRUE(uitest::find<QCheckBox>(&again, "Hide on startup")->isChecked());
}

TEST_F(PermissionDialog, CompletesOnceAfterTheModelIsReset) {
    for (bool proceed : {true, false}) {
        model->requestedPermissions.set({T::microphone});
        model->setTitle("One feature", true, true, true);
        model->setWantedPermissions({T::accessibility}, true);
        std::vector<bool> calls;
        std::vector<std::string> titleWhenCalled;
        AskPermissionUI ui(
            [&](bool ok) {
                calls.push_back(ok);
                titleWhenCalled.push_back(model->title.get().value_or("<none>"));
            },
            model, defaults.get());
        auto* button = uitest::find<QPushButton>(&ui, proceed ? "Confirm" : "Cancel");
        button->click();
        button->click();  // a second quick click
        settle();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], proceed);
        EXPECT_EQ(titleWhenCalled[0], "<none>");  // hideDialog ran first
        EXPECT_EQ(model->requestedPermissions.get(), std::vector<T>{T::microphone});  // restored
        EXPECT_TRUE(ui.hasCompleted());
    }
}

TEST_F(PermissionDialog, RowFollowsTheSystemAndStartsGrey) {
    fake->microphone = 2;
    auto* permission = new ObservablePermission(T::microphone, nullptr, std::chrono::milliseconds(40));
    AskPermissionType row("Microphone", permission);  // owns it
    auto& live = *permission;
    EXPECT_EQ(live.result().result.rawValue, 0);
    EXPECT_EQ(row.dotColor(), kStatusGrey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.readCount() >= 1; }, 10000));
    EXPECT_EQ(live.color(), kStatusRed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.dotColor() == kStatusRed; }, 10000));

    fake->microphone = 3;  // the user grants it in the settings
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.color() == kStatusGreen; }, 10000));

    ObservablePermission automation(T::applescript, nullptr, std::chrono::milliseconds(40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return automation.readCount() >= 2; }, 10000));
    EXPECT_EQ(automation.color(), kStatusGrey);
}

// As the dialog opens each dot shows its permission's state: read at once, not a tick later,
// and not eased in from grey.
TEST_F(PermissionDialog, EveryDotShowsItsStateAsTheDialogOpens) {
    fake->microphone = 3;
    fake->camera = 2;
    model->requestedPermissions.set({T::microphone, T::camera, T::screen, T::accessibility});
    AskPermissionUI ui({}, model, defaults.get());
    ui.show();
    settle();
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 4u);
    for (auto* row : rows) {
        EXPECT_GE(row->permissions()->readCount(), 1) << row->title().toStdString();
        EXPECT_EQ(row->dotColor(), row->permissions()->color()) << row->title().toStdString();
    }
    EXPECT_EQ(rows[0]->dotColor(), kStatusGreen);
    EXPECT_EQ(rows[1]->dotColor(), kStatusRed);
    // A later change eases in, as before.
    fake->camera = 3;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows[1]->dotColor() == kStatusGreen; }, 10000));
}

// A button whose desktop has nothing to open says why, beside the dialog; one that opened
// its page says nothing.
TEST_F(PermissionDialog, AButtonWithNothingToOpenSaysSo) {
    struct Workspace final : qtr::Workspace {
        std::string answer;
        std::vector<std::string> urls;
        std::string open(const std::string& url) override {
            urls.push_back(url);
            return answer;
        }
    };
    auto workspace = std::make_shared<Workspace>();
    Trust::setWorkspace(workspace);
    model->requestedPermissions.set({T::microphone});
    QWidget window;
    auto* ui = new AskPermissionUI({}, model, defaults.get(), &window);
    window.show();
    auto alerts = [&] { return window.findChildren<QMessageBox*>("PermissionSettingsAlert"); };
    auto* open = ui->findChild<QPushButton*>();
    for (auto* b : ui->findChildren<QPushButton*>())
        if (b->text() == "Open Microphone permissions") open = b;
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->text(), "Open Microphone permissions");

    open->click();
    EXPECT_EQ(workspace->urls.size(), 1u);
    EXPECT_TRUE(alerts().isEmpty()) << "the page opened";

    workspace->answer = "Cannot open the microphone settings: no desktop settings program is installed.";
    open->click();
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts()[0]->text(), QString::fromStdString(workspace->answer));
    EXPECT_EQ(alerts()[0]->windowTitle(), "Open Microphone permissions");
    EXPECT_TRUE(alerts()[0]->isVisible());
    EXPECT_FALSE(alerts()[0]->isModal());
    Trust::setWorkspace(nullptr);
}

TEST_F(PermissionDialog, RestartNeededOnlyForAnUndecidedWantedCamera) {
    struct Case {
        int camera;
        std::vector<T> wanted;
        bool restart;
    };
    for (const auto& c : std::vector<Case>{{0, {T::camera, T::screen}, true},
                                           {3, {T::camera}, false},
                                           {0, {T::screen}, false}}) {
        fake->camera = c.camera;
        model->requestedPermissions.set(c.wanted);
        AskPermissionUI ui({}, model, defaults.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.restartChecks() >= 1; }, 10000));
        EXPECT_EQ(ui.requiresRestart(), c.restart);
        auto* confirm = uitest::find<QPushButton>(&ui, "Confirm");
        EXPECT_EQ(confirm->text(), c.restart ? "Quit App" : "Proceed");
        EXPECT_EQ(uitest::tryFind<QLabel>(&ui, "Restart note") != nullptr, c.restart);
    }
}

// "Quit App" goes through the quit the application installed (which saves a recording under
// way), never straight to the end of the event loop; "Proceed" without a restart quits nothing.
TEST_F(PermissionDialog, QuitAppRunsTheApplicationsQuit) {
    int quits = 0;
    AskPermissionUI::setQuitHandler([&] { ++quits; });
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart);
        fake->camera = restart ? 0 : 3;
        model->requestedPermissions.set({T::camera});
        bool endedLoop = false;
        QObject guard;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &guard, [&] { endedLoop = true; });
        std::vector<bool> calls;
        AskPermissionUI ui([&](bool ok) { calls.push_back(ok); }, model, defaults.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui.restartChecks() >= 1; }, 10000));
        ASSERT_EQ(ui.requiresRestart(), restart);
        const int before = quits;
        uitest::find<QPushButton>(&ui, "Confirm")->click();
        settle();
        EXPECT_EQ(quits - before, restart ? 1 : 0);
        EXPECT_FALSE(endedLoop);
        EXPECT_EQ(calls, std::vector<bool>{true});  // the close still runs
    }
    AskPermissionUI::setQuitHandler({});
}

TEST_F(PermissionDialog, PromptAnswersFromTheSystem) {
    auto ask = [](std::vector<T> targets) {
        std::optional<bool> answer;
        AskPermissionUI::doWeNeedToPrompt(std::move(targets), [&](bool b) { answer = b; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        return answer.value_or(false);
    };
    EXPECT_FALSE(ask({}));
    EXPECT_FALSE(ask({T::microphone, T::screen}));
    fake->screen = false;
    EXPECT_TRUE(ask({T::microphone, T::screen}));
    EXPECT_TRUE(ask({T::applescript}));
}

}  // namespace
}  // namespace qtr
