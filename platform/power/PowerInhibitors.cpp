#include "platform/power/PowerInhibitors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "platform/x11/XConnection.h"

namespace qtr::platform {

std::string displayInhibitionText(const DisplayInhibition& inhibition) {
    std::string text = inhibition.screensaverCookie ? "screensaver" : "";
    if (inhibition.portalRequest) text += text.empty() ? "portal" : "+portal";
    if (inhibition.x11Suspended) text += text.empty() ? "x11" : "+x11";
    return text;
}

namespace {

constexpr int kTimeoutMs = 5000;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
// The Inhibit portal's flags: 4 suspending, 8 the session going idle (the screen blanked).
constexpr unsigned kPortalSuspendAndIdle = 4 | 8;

// The portal's request object while it holds; nothing where no running portal offers Inhibit
// or it refuses. The inhibition holds until the request is closed; the reply is what is waited
// for (a backend that fails afterwards would say so only in the request's Response signal).
// A portal that is not running is not started for this: one that runs is the session's own.
std::optional<std::string> inhibitThroughPortal(const QDBusConnection& bus, const std::string& reason) {
    auto call = QDBusMessage::createMethodCall(kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                               QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call.setAutoStartService(false);
    call << QString() << kPortalSuspendAndIdle
         << QVariantMap{{QStringLiteral("reason"), QString::fromStdString(reason)}};
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (!reply.isValid() || reply.value().path().isEmpty()) return std::nullopt;
    return reply.value().path().toStdString();
}

void closePortalRequest(const QDBusConnection& bus, const std::string& request) {
    auto call = QDBusMessage::createMethodCall(kPortalService, QString::fromStdString(request),
                                               QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
    bus.call(call, QDBus::Block, kTimeoutMs);
}

class DesktopPowerInhibitors final : public PowerInhibitors {
public:
    ~DesktopPowerInhibitors() override {
        if (x11_) xcb_disconnect(x11_);
    }

    std::optional<DisplayInhibition> inhibitDisplay(const std::string& application, const std::string& reason) override {
        DisplayInhibition held;
        auto bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", bus);
            saver.setTimeout(kTimeoutMs);
            QDBusReply<unsigned> reply =
                saver.call("Inhibit", QString::fromStdString(application), QString::fromStdString(reason));
            if (reply.isValid()) held.screensaverCookie = reply.value();
            else held.portalRequest = inhibitThroughPortal(bus, reason);
        }
        held.x11Suspended = suspendX11ScreenSaver(true);
        if (!held.screensaverCookie && !held.portalRequest && !held.x11Suspended) return std::nullopt;
        return held;
    }

    void releaseDisplay(const DisplayInhibition& inhibition) override {
        if (inhibition.screensaverCookie) {
            auto bus = QDBusConnection::sessionBus();
            if (bus.isConnected()) {
                QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                     "org.freedesktop.ScreenSaver", bus);
                saver.setTimeout(kTimeoutMs);
                saver.call("UnInhibit", *inhibition.screensaverCookie);
            }
        }
        if (inhibition.portalRequest) {
            auto bus = QDBusConnection::sessionBus();
            if (bus.isConnected()) closePortalRequest(bus, *inhibition.portalRequest);
        }
        if (inhibition.x11Suspended) suspendX11ScreenSaver(false);
    }

    SystemInhibition inhibitSystem(const std::string& application, const std::string& reason) override {
        auto bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return {SystemInhibition::Outcome::noLoginManager};
        // A login manager that is not running but can be started on demand counts as there:
        // only a bus that surely has none is taken as a machine without idle sleep.
        const QString login1 = QStringLiteral("org.freedesktop.login1");
        if (auto* names = bus.interface()) {
            const QDBusReply<bool> owned = names->isServiceRegistered(login1);
            if (owned.isValid() && !owned.value()) {
                const QDBusReply<QStringList> activatable = names->activatableServiceNames();
                if (!activatable.isValid() || !activatable.value().contains(login1))
                    return {SystemInhibition::Outcome::noLoginManager};
            }
        }
        QDBusInterface logind(login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              bus);
        logind.setTimeout(kTimeoutMs);
        QDBusReply<QDBusUnixFileDescriptor> reply =
            logind.call("Inhibit", QStringLiteral("idle:sleep"), QString::fromStdString(application),
                        QString::fromStdString(reason), QStringLiteral("block"));
        if (!reply.isValid() || !reply.value().isValid()) return {SystemInhibition::Outcome::refused};
        // The reply's descriptor closes with the reply: keep a duplicate of our own.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return {SystemInhibition::Outcome::refused};
        return {SystemInhibition::Outcome::held, fd};
    }

    void releaseSystem(int descriptor) override {
        if (descriptor >= 0) ::close(descriptor);
    }

private:
    // Suspends (or resumes) the X screen saver on our own connection; false where there is no
    // X display or extension, or (suspending) one suspension is already held.
    bool suspendX11ScreenSaver(bool suspend) {
        std::lock_guard lock(mutex_);
        if (suspend == x11Held_) return false;
        if (!x11_) {
            if (!suspend) return false;
            x11_ = x11::connect(nullptr, nullptr);
            if (xcb_connection_has_error(x11_)) {
                xcb_disconnect(x11_);
                x11_ = nullptr;
                return false;
            }
        }
        const auto* ext = xcb_get_extension_data(x11_, &xcb_screensaver_id);
        if (!ext || !ext->present) return false;
        xcb_generic_error_t* err = xcb_request_check(x11_, xcb_screensaver_suspend_checked(x11_, suspend ? 1 : 0));
        if (err) {
            std::free(err);
            return false;
        }
        x11Held_ = suspend;
        return true;
    }

    std::mutex mutex_;
    xcb_connection_t* x11_ = nullptr;
    bool x11Held_ = false;
};

}  // namespace

std::shared_ptr<PowerInhibitors> PowerInhibitors::system() {
    static auto instance = std::make_shared<DesktopPowerInhibitors>();
    return instance;
}

}  // namespace qtr::platform
