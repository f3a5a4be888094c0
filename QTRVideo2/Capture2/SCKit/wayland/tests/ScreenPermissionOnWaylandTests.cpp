// The screen permission on a Wayland session (the test session, whose rootless XWayland
// refuses a read of its root window): the portal's, granted while it offers screen casts,
// asked for in its chooser, refused by the person's cancel there and granted again when
// they accept.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdlib>

#include "QTRShared2/AskPermissions/AskPermission.h"
#include "platform/permissions/ScreenCastConsent.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"

namespace qtr {
namespace {

QString portalFile(const char* name) { return QString::fromLocal8Bit(std::getenv("DOVOVO6_PORTAL_DIR")) + "/" + name; }

int chooserLines(const char* prefix) {
    QFile log(portalFile("log"));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const auto& line : log.readAll().split('\n')) n += line.startsWith(prefix);
    return n;
}

TEST(ScreenPermissionOnWayland, IsThePortalsAskedInItsChooserAndRefusedOnlyByTheCancel) {
    ASSERT_TRUE(std::getenv("DOVOVO6_PORTAL_DIR")) << "not in the Wayland test session";
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "screen-permission-tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    // As the application does at start.
    platform::ScreenCastPortal::installAsPermissionRequest();
    const auto offer = platform::screenCastOffer();
    ASSERT_TRUE(offer.offered) << offer.detail;
    EXPECT_GE(offer.version, 1u);
    EXPECT_TRUE(offer.sourceTypes & 1u);

    auto& ask = AskPermission::shared();
    // Offered, and nobody has said no: granted, without asking anyone.
    const int startsBefore = chooserLines("start ");
    EXPECT_TRUE(ask.getCurrentPermission(AskPermissionTarget::screen).isGranted());
    EXPECT_EQ(chooserLines("start "), startsBefore) << "reading the permission opened the chooser";

    // Asked for: the chooser opens; the person cancels, and the permission is refused until
    // they accept.
    {
        QFile cancel(portalFile("cancel"));
        ASSERT_TRUE(cancel.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cancel.write("1\n");
    }
    const int cancelsBefore = chooserLines("cancel ");
    ask.askUserForPermission(AskPermissionTarget::screen);
    EXPECT_EQ(chooserLines("cancel "), cancelsBefore + 1) << "the request did not open the chooser";
    EXPECT_FALSE(ask.getCurrentPermission(AskPermissionTarget::screen).isGranted());

    const int choicesBefore = chooserLines("choose ");
    ask.askUserForPermission(AskPermissionTarget::screen);
    EXPECT_EQ(chooserLines("choose "), choicesBefore + 1) << "the second request did not open the chooser";
    EXPECT_TRUE(ask.getCurrentPermission(AskPermissionTarget::screen).isGranted());
    QFile::remove(portalFile("cancel"));
}

// Key listening on a Wayland session without an X server beside it is nothing anyone could
// grant: the page does not show it as missing.
TEST(ScreenPermissionOnWayland, KeyListeningWithoutAnXServerIsNotShownAsMissing) {
    ASSERT_TRUE(std::getenv("DOVOVO6_PORTAL_DIR")) << "not in the Wayland test session";
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    const bool granted = AskPermission::shared().getCurrentPermission(AskPermissionTarget::accessibility).isGranted();
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_TRUE(granted);
}

}  // namespace
}  // namespace qtr
