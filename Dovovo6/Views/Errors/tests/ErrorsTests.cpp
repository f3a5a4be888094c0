#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include "Dovovo6/Recording/WindowHiding.h"
#include "Dovovo6/Views/Errors/ErrorBanner.h"
#include "Dovovo6/Views/Errors/ErrorPopup.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using paneltest::pumpUntil;

Dovovo6UserVisibleError record(const std::string& context, const std::string& error, int second = 0) {
    return {std::chrono::system_clock::time_point(std::chrono::seconds(second)), context, error};
}

TEST(UserVisibleError, EqualAndHashedByTimeAndContextOnly) {
    EXPECT_EQ(record("Failed to add audio to layer", "busy"), record("Failed to add audio to layer", "gone"));
    EXPECT_EQ(std::hash<Dovovo6UserVisibleError>()(record("A", "x")), std::hash<Dovovo6UserVisibleError>()(record("A", "y")));
    EXPECT_FALSE(record("A", "x") == record("B", "x"));
    EXPECT_FALSE(record("A", "x", 0) == record("A", "x", 1));
    EXPECT_EQ(record("Failed to add audio to layer", "The device is busy").description(),
              "Failed to add audio to layer: The device is busy");
}

struct Shown {
    QString message, informative;
    QStringList buttons;
};

class ErrorPopupTest : public ::testing::Test {
protected:
    QApplication& app = qtr::uitest::ensureApplication();
    QWidget host;
    std::shared_ptr<ErrorObservable> errors = std::make_shared<ErrorObservable>();

    void SetUp() override {
        host.resize(400, 300);
        host.show();
    }
    // The alert on screen now (waits up to ten seconds for one).
    QMessageBox* alert(ErrorPopup& popup) {
        pumpUntil([&] { return popup.currentAlert() != nullptr; });
        return qobject_cast<QMessageBox*>(popup.currentAlert());
    }
    Shown answer(ErrorPopup& popup, const QString& button) {
        QMessageBox* box = alert(popup);
        if (!box) return {};
        Shown shown{box->text(), box->informativeText(), {}};
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            shown.buttons << b->text();
            if (b->text() == button) chosen = b;
        }
        if (chosen) chosen->click();
        pumpUntil([&] { return popup.currentAlert() != box; });
        return shown;
    }
};

TEST_F(ErrorPopupTest, ThreeErrorsAreShownOldestFirstWithDontShowMoreWhileOthersWait) {
    errors->append(record("First", "one"));
    errors->append(record("Second", "two"));
    errors->append(record("Third", "three"));
    ErrorPopup popup(errors, &host);
    const Shown a = answer(popup, "OK");
    const Shown b = answer(popup, "OK");
    const Shown c = answer(popup, "OK");
    EXPECT_EQ(a.message, "First");
    EXPECT_EQ(a.informative, "one");
    EXPECT_EQ(b.message, "Second");
    EXPECT_EQ(c.message, "Third");
    EXPECT_EQ(a.buttons, (QStringList{"OK", "Don't show more"}));
    EXPECT_EQ(b.buttons, (QStringList{"OK", "Don't show more"}));
    EXPECT_EQ(c.buttons, (QStringList{"OK"}));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(popup.currentAlert(), nullptr);
    EXPECT_TRUE(errors->errors().empty());
}

TEST_F(ErrorPopupTest, DontShowMoreDropsTheWaitingRecordsButNotLaterOnes) {
    ErrorPopup popup(errors, &host);
    errors->append(record("First", "one"));
    errors->append(record("Second", "two"));
    errors->append(record("Third", "three"));
    EXPECT_EQ(answer(popup, "OK").message, "First");
    EXPECT_EQ(answer(popup, "Don't show more").message, "Second");
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(popup.currentAlert(), nullptr);
    EXPECT_TRUE(errors->errors().empty());
    // A record reported afterwards is shown as before.
    errors->append(record("Later", "four"));
    const Shown later = answer(popup, "OK");
    EXPECT_EQ(later.message, "Later");
    EXPECT_EQ(later.buttons, (QStringList{"OK"}));
}

TEST_F(ErrorPopupTest, RecordsSentBeforeThePopupExistsAreShown) {
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError> channel;
    auto feed = errors->follow(channel);
    channel.send(record("Early", "before the view"));
    pumpUntil([&] { return !errors->errors().empty(); });
    ErrorPopup popup(errors, &host);
    EXPECT_EQ(answer(popup, "OK").message, "Early");
}

// While the main window is hidden for a recording an error waits: no alert (a modal one would
// stand in front of the control panel's Stop); it shows when the window comes back, modal to
// that window only.
TEST_F(ErrorPopupTest, ARecordWaitsWhileTheHostIsHiddenAndShowsWhenItComesBack) {
    ErrorPopup popup(errors, &host);
    QWidget panel;
    panel.show();
    host.hide();
    errors->append(record("While hidden", "one"));
    errors->append(record("Also while hidden", "two"));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(popup.currentAlert(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(errors->errors().size(), 2u) << "nothing is dropped while it waits";

    host.show();
    const Shown first = answer(popup, "OK");
    EXPECT_EQ(first.message, "While hidden");
    EXPECT_EQ(first.buttons, (QStringList{"OK", "Don't show more"}));
    QMessageBox* box = alert(popup);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Also while hidden");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &host);
    answer(popup, "OK");
    EXPECT_TRUE(errors->errors().empty());
}

// A recording minimises the main window (hides it on Wayland), through the same walk of the
// windows: an error raised meanwhile waits, in front of nothing (the control panel's Stop
// stays free), and shows over the window once it is back. A minimised window is still
// visible and its restoring sends no show event: the state change must bring the alert.
TEST_F(ErrorPopupTest, ARecordWaitsWhileARecordingHasTheWindowMinimisedOrHiddenAndShowsWhenItIsBack) {
    for (const WindowHidingWay way : {WindowHidingWay::minimise, WindowHidingWay::hide}) {
        SCOPED_TRACE(way == WindowHidingWay::minimise ? "minimised" : "hidden");
        QWidget window;
        window.setWindowTitle("Dovovo v6");
        auto* view = new QWidget(&window);
        window.resize(400, 300);
        QWidget panel;
        panel.setWindowTitle("Dovovo v6 Control Panel");
        panel.show();
        window.show();
        ASSERT_TRUE(qtr::uitest::drain());
        ErrorPopup popup(errors, view);

        applyApplicationWindowsHidden(true, way);
        ASSERT_TRUE(qtr::uitest::drain());
        ASSERT_TRUE(way == WindowHidingWay::minimise ? window.isMinimized() : !window.isVisible());
        ASSERT_TRUE(panel.isVisible() && !panel.isMinimized());
        errors->append(record("While away", "one"));
        errors->append(record("Also while away", "two"));
        ASSERT_TRUE(qtr::uitest::drain());
        EXPECT_EQ(popup.currentAlert(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(errors->errors().size(), 2u) << "nothing is dropped while it waits";

        applyApplicationWindowsHidden(false, way);
        pumpUntil([&] { return window.isVisible() && !window.isMinimized(); });
        EXPECT_TRUE(window.isVisible() && !window.isMinimized());
        const Shown first = answer(popup, "OK");
        EXPECT_EQ(first.message, "While away");
        EXPECT_EQ(first.buttons, (QStringList{"OK", "Don't show more"}));
        QMessageBox* box = alert(popup);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Also while away");
        EXPECT_EQ(box->parentWidget(), &window);
        answer(popup, "OK");
        EXPECT_TRUE(errors->errors().empty());
    }
}

// A clock the test moves: jobs run when their time has come.
struct FakeClock {
    std::chrono::milliseconds now{0};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> jobs;
    ErrorBanner::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> job) { jobs.emplace_back(now + delay, job); };
    }
    void advanceTo(std::chrono::milliseconds t) {
        now = t;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (jobs[i].second && jobs[i].first <= now) std::exchange(jobs[i].second, nullptr)();
    }
};

class ErrorBannerTest : public ::testing::Test {
protected:
    QApplication& app = qtr::uitest::ensureApplication();
    QWidget host;
    paneltest::StoreFixture fixture;
    FakeClock clock;
    ErrorBanner* banner = new ErrorBanner(&host, clock.scheduler());

    void SetUp() override {
        host.resize(600, 400);
        host.show();
        bindErrorBanner(*banner, *fixture.store);
    }
    void show(const std::string& text) { fixture.store->dispatch(UIAction(UIAction::ShowErrorToUser{text})); }
    std::string stored() const { return fixture.store->getState().ui.errorToShowUser; }
};

TEST_F(ErrorBannerTest, AMessageShowsInRedAtTheBottomAndIsClearedThreeSecondsLaterWithoutAnUndoStep) {
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(clock.jobs.empty());
    show("There is already a layer of this type in the preset.");
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->text(), "There is already a layer of this type in the preset.");
    EXPECT_EQ(banner->accessibleName(), "Error Banner");
    EXPECT_GE(banner->geometry().bottom(), host.height() - 40);
    EXPECT_LE(banner->geometry().bottom(), host.height());
    // Not wrapped: one line as wide as its text.
    EXPECT_GE(banner->width(), banner->fontMetrics().horizontalAdvance(banner->text()));

    clock.advanceTo(2999ms);
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(stored(), "There is already a layer of this type in the preset.");
    clock.advanceTo(3000ms);
    ASSERT_TRUE(pumpUntil([&] { return !banner->isVisible(); }));
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(fixture.undo->undoCount(), 0u);
}

TEST_F(ErrorBannerTest, AReplacementAtTwoSecondsGoesWithTheFirstTimer) {
    show("First message");
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible(); }));
    clock.advanceTo(2000ms);
    show("Second message");
    ASSERT_TRUE(pumpUntil([&] { return banner->text() == "Second message"; }));
    EXPECT_EQ(clock.jobs.size(), 1u);  // no new timer for a replacement
    clock.advanceTo(3000ms);
    ASSERT_TRUE(pumpUntil([&] { return !banner->isVisible(); }));
    EXPECT_EQ(stored(), "");
}

TEST_F(ErrorBannerTest, AnOldTimerDoesNotClearAMessageThatAppearedAfterAClear) {
    show("First");
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible(); }));
    show("");
    ASSERT_TRUE(pumpUntil([&] { return !banner->isVisible(); }));
    clock.advanceTo(2000ms);
    show("Second");
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible(); }));
    clock.advanceTo(3000ms);  // the first banner's time
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(stored(), "Second");
    clock.advanceTo(5000ms);
    ASSERT_TRUE(pumpUntil([&] { return !banner->isVisible(); }));
}

TEST_F(ErrorBannerTest, TheBannerFadesInAndOutAndAMessageDuringTheFadeOutTurnsItBack) {
    // Slow fades, so that a loaded machine still looks at them halfway.
    banner->setFadeDuration(1500ms);
    show("First");
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible(); }));
    EXPECT_LT(banner->opacity(), 1.0);  // it fades in rather than appearing at once
    ASSERT_TRUE(pumpUntil([&] { return banner->opacity() == 1.0; }));

    show("");
    // Fading: still shown with the last text.
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible() && banner->opacity() < 1.0; }));
    EXPECT_EQ(banner->text(), "First");
    ASSERT_TRUE(pumpUntil([&] { return !banner->isVisible(); }));

    show("Second");
    ASSERT_TRUE(pumpUntil([&] { return banner->opacity() == 1.0; }));
    show("");
    ASSERT_TRUE(pumpUntil([&] { return banner->isVisible() && banner->opacity() < 1.0; }));
    show("Third");  // arrives while the banner fades out
    ASSERT_TRUE(pumpUntil([&] { return banner->opacity() == 1.0; }));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Third");
}

}  // namespace
}  // namespace dovovo
