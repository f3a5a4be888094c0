#include <QMessageBox>
#include <gtest/gtest.h>

#include "Dovovo6/App/DesktopOpenAlerts.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

// The alerts on screen whose title names `what`.
std::vector<QMessageBox*> alertsAbout(const QString& what) {
    std::vector<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle().contains(what))
            out.push_back(box);
    return out;
}

// A desktop that cannot show a finished take ("Open files after recording" on) cannot show
// the next one either: the first failure of the run says so with the way to turn the option
// off, the later ones, of either kind, are only logged. (The once is for the process: this
// runs as one test.)
TEST(DesktopOpenAlerts, AFinishedTakeThatCannotBeShownIsSaidOncePerRunWithTheWayOut) {
    qtr::uitest::ensureApplication();
    const qtr::DesktopOpenOutcome failed{false, "no file manager answers on the session bus"};
    const QString shown = "Could not show \"Recording.mp4\" in the file manager";
    for (int take = 0; take < 3; ++take)
        sayOnceAfterRecording(shown, "/videos/Recording.mp4")(failed);
    sayOnceAfterRecording("Could not open \"Recording 2.mp4\"", "/videos/Recording 2.mp4")(failed);
    qtr::uitest::drain();
    const auto said = alertsAbout("Recording");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said.front()->windowTitle(), shown);
    const QString details = said.front()->informativeText();
    EXPECT_TRUE(details.contains("/videos/Recording.mp4")) << details.toStdString();
    EXPECT_TRUE(details.contains("No file manager answers on the session bus.")) << details.toStdString();
    EXPECT_TRUE(details.endsWith(turnOffOpeningAfterRecording())) << details.toStdString();
    EXPECT_TRUE(turnOffOpeningAfterRecording().contains("\u201COpen files after recording\u201D"));
    EXPECT_TRUE(turnOffOpeningAfterRecording().contains("Settings"));
    // Succeeding says nothing.
    sayOnceAfterRecording(shown, "/videos/Recording 3.mp4")({true, {}});
    for (QMessageBox* box : said) box->close();
}

}  // namespace
}  // namespace dovovo
