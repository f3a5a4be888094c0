// The recording's walk of the application's windows ("Hide app when recording").
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>

#include "Dovovo6/Recording/WindowHiding.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo::testing {
namespace {

// The application's own name while a test runs: the title Qt gives the platform for a
// window without one.
struct ApplicationNamed {
    QString before = QCoreApplication::applicationName();
    explicit ApplicationNamed(const QString& name) { QCoreApplication::setApplicationName(name); }
    ~ApplicationNamed() { QCoreApplication::setApplicationName(before); }
};

TEST(WindowHiding, TheWalkKnowsAWindowWithoutATitleByTheTitleThePlatformGivesIt) {
    qtr::uitest::ensureApplication();
    ApplicationNamed named("Dovovo6");
    struct Case {
        QString title;
        Qt::WindowType type;
        QString platformTitle;
    } cases[] = {
        {"Dovovo \u2014 Screen", Qt::Window, "Dovovo \u2014 Screen"},
        {"", Qt::Window, "Dovovo6"},  // the advanced layout with the presets in one row
        {"", Qt::Dialog, "Dovovo6"},
        {"Settings", Qt::Window, "Settings"},
        {"", Qt::Popup, ""},  // menus and tool tips are no window a person sees titled
        {"", Qt::ToolTip, ""},
    };
    for (const Case& c : cases) {
        QWindow window;
        window.setFlags(c.type);
        window.setTitle(c.title);
        EXPECT_EQ(platformWindowTitle(window), c.platformTitle) << c.title.toStdString() << " " << int(c.type);
    }
}

// In both ways (minimised; hidden where the platform cannot bring a minimised window back),
// the main window goes whatever the title it shows, the control panel and the windows of
// other titles stay, and at the stop what went comes back; a window closed before the start
// comes up neither minimised nor shown.
TEST(WindowHiding, TheMainWindowGoesAndComesBackAndThePanelAndOthersAreLeftAlone) {
    qtr::uitest::ensureApplication();
    ApplicationNamed named("Dovovo6");
    for (const WindowHidingWay way : {WindowHidingWay::minimise, WindowHidingWay::hide}) {
        SCOPED_TRACE(way == WindowHidingWay::minimise ? "minimise" : "hide");
        const bool minimise = way == WindowHidingWay::minimise;
        QWidget advanced, simple, panel, notes, closed;
        advanced.setWindowTitle("");
        simple.setWindowTitle("Dovovo \u2014 Screen");
        panel.setWindowTitle("Dovovo v6 Control Panel");
        notes.setWindowTitle("Notes");
        closed.setWindowTitle("Dovovo v6");
        for (QWidget* w : {&advanced, &simple, &panel, &notes, &closed}) {
            w->resize(200, 100);
            w->show();
        }
        closed.close();
        simple.showMaximized();
        ASSERT_TRUE(qtr::uitest::drain());
        const auto away = [&](const QWidget& w) { return minimise ? w.isMinimized() : !w.isVisible(); };
        const auto up = [](const QWidget& w) { return w.isVisible() && !w.isMinimized(); };

        applyApplicationWindowsHidden(true, way);
        ASSERT_TRUE(qtr::uitest::drain());
        EXPECT_TRUE(away(advanced));
        EXPECT_TRUE(away(simple));
        EXPECT_TRUE(up(panel));
        EXPECT_TRUE(up(notes));
        EXPECT_FALSE(closed.isVisible());

        applyApplicationWindowsHidden(false, way);
        ASSERT_TRUE(qtr::uitest::drain());
        EXPECT_TRUE(up(advanced));
        EXPECT_TRUE(up(simple));
        EXPECT_TRUE(simple.isMaximized()) << "comes back as it went";
        EXPECT_FALSE(advanced.isMaximized());
        EXPECT_TRUE(up(panel));
        EXPECT_TRUE(up(notes));
        EXPECT_FALSE(closed.isVisible());
    }
}

// A take that leaves our windows on the screen gives back at its end a window the person
// minimised meanwhile, in the states it had as the take began.
TEST(WindowHiding, AWindowMinimisedDuringATakeInViewComesBackAsItWas) {
    qtr::uitest::ensureApplication();
    ApplicationNamed named("Dovovo6");
    QWidget maximised, plain, untouched;
    for (QWidget* w : {&maximised, &plain, &untouched}) {
        w->setWindowTitle("Dovovo v6");
        w->resize(200, 100);
        w->show();
    }
    maximised.showMaximized();
    ASSERT_TRUE(qtr::uitest::drain());
    keepApplicationWindowsInView(true);
    maximised.showMinimized();
    plain.showMinimized();
    ASSERT_TRUE(qtr::uitest::drain());
    keepApplicationWindowsInView(false);
    ASSERT_TRUE(qtr::uitest::drain());
    for (QWidget* w : {&maximised, &plain, &untouched}) EXPECT_TRUE(w->isVisible() && !w->isMinimized());
    EXPECT_TRUE(maximised.isMaximized());
    EXPECT_FALSE(plain.isMaximized());
}

}  // namespace
}  // namespace dovovo::testing
