#include "platform/power/PowerInhibitors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "platform/x11/XConnection.h"

namespace qtr::platform {

const char* displayInhibitionKindName(DisplayInhibition::Kind kind) {
    return kind == DisplayInhibition::Kind::x11 ? "x11" : "screensaver";
}

namespace {

constexpr int kTimeoutMs = 5000;

class DesktopPowerInhibitors final : public PowerInhibitors {
public:
    ~DesktopPowerInhibitors() override {
        if (x11_) xcb_disconnect(x11_);
    }

    std::optional<DisplayInhibition> inhibitDisplay(const std::string& application, const std::string& reason) override {
        auto bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", bus);
            saver.setTimeout(kTimeoutMs);
            QDBusReply<unsigned> reply =
                saver.call("Inhibit", QString::fromStdString(application), QString::fromStdString(reason));
            if (reply.isValid()) return DisplayInhibition{DisplayInhibition::Kind::screensaver, reply.value()};
        }
        std::lock_guard lock(mutex_);
        if (x11Held_) return std::nullopt;  // one suspension per connection
        if (!x11_) {
            x11_ = x11::connect(nullptr, nullptr);
            if (xcb_connection_has_error(x11_)) {
                xcb_disconnect(x11_);
                x11_ = nullptr;
                return std::nullopt;
            }
        }
        const auto* ext = xcb_get_extension_data(x11_, &xcb_screensaver_id);
        if (!ext || !ext->present) return std::nullopt;
        xcb_generic_error_t* err = xcb_request_check(x11_, xcb_screensaver_suspend_checked(x11_, 1));
        if (err) {
            std::free(err);
            return std::nullopt;
        }
        x11Held_ = true;
        return DisplayInhibition{DisplayInhibition::Kind::x11, 0};
    }

    void releaseDisplay(const DisplayInhibition& inhibition) override {
        if (inhibition.kind == DisplayInhibition::Kind::screensaver) {
            auto bus = QDBusConnection::sessionBus();
            if (!bus.isConnected()) return;
            QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver", bus);
            saver.setTimeout(kTimeoutMs);
            saver.call("UnInhibit", inhibition.cookie);
            return;
        }
        std::lock_guard lock(mutex_);
        if (!x11Held_ || !x11_) return;
        xcb_generic_error_t* err = xcb_request_check(x11_, xcb_screensaver_suspend_checked(x11_, 0));
        std::free(err);
        x11Held_ = false;
    }

    std::optional<int> inhibitSystem(const std::string& application, const std::string& reason) override {
        auto bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return std::nullopt;
        QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              bus);
        logind.setTimeout(kTimeoutMs);
        QDBusReply<QDBusUnixFileDescriptor> reply =
            logind.call("Inhibit", QStringLiteral("idle:sleep"), QString::fromStdString(application),
                        QString::fromStdString(reason), QStringLiteral("block"));
        if (!reply.isValid() || !reply.value().isValid()) return std::nullopt;
        // The reply's descriptor closes with the reply: keep a duplicate of our own.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        return fd;
    }

    void releaseSystem(int descriptor) override {
        if (descriptor >= 0) ::close(descriptor);
    }

private:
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
