// A screen-cast portal of a test's own on the test session bus, under a name of its own:
// it answers as the desktop's portal does (requests answered through Response signals on
// the caller's request paths), or refuses, cancels, stays silent or lacks the interface, as
// the test sets it. Runs on the test's thread: the client under test waits in a local event
// loop, which serves this object's connection too.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/screencapture/wayland/PortalTypes.h"

namespace qtr::testing {

class FakePortal : public QDBusVirtualObject {
public:
    static constexpr int kSilent = -1;  // a request never answered
    static inline const QString kSettleInterface = QStringLiteral("org.qtr.test.Portal");

    bool hasScreenCast = true;
    uint availableTypes = 3;
    std::map<QString, int> responses;  // method -> Response code (0 when not set)
    QString knownToken;                // a restore token it still takes ("" takes none)
    QString nextToken = QStringLiteral("token-1");
    uint node = 42;                   // the stream's PipeWire node
    std::function<int()> remote;      // the PipeWire remote handed out (none: /dev/null)
    struct Call {
        QString member;
        QVariantMap options;
    };
    std::vector<Call> calls;
    std::vector<QString> closedRequests;
    std::vector<QString> closedSessions;

    FakePortal()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                    QStringLiteral("fake-portal-%1").arg(++instances()))),
          service_(QStringLiteral("org.qtr.test.Portal%1_%2").arg(getpid()).arg(instances())) {
        platform::portal::registerTypes();
        connection_.registerService(service_);
        connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                          QDBusConnection::SubPath);
    }
    ~FakePortal() override {
        settle();
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
        connection_.unregisterService(service_);
        QDBusConnection::disconnectFromBus(connection_.name());
    }

    std::string service() const { return service_.toStdString(); }
    // Waits (serving this portal, at most 5 s) until everything the client's connection, the
    // process's session bus, sent before now has reached this portal and been answered: a
    // call from there that the portal answers after them, in order. What the client sends
    // without waiting (a session's or a request's Close as it goes) is then not left half
    // delivered in the bus library when the portal leaves the bus.
    void settle() {
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(service_, QStringLiteral("/org/freedesktop/portal/desktop"), kSettleInterface,
                                           QStringLiteral("Settle")),
            5000);
        QElapsedTimer clock;
        clock.start();
        while (!pending.isFinished() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    int count(const QString& member) const {
        int n = 0;
        for (const auto& c : calls) n += c.member == member;
        return n;
    }
    // The compositor ends the session.
    void closeSession() {
        connection_.send(QDBusMessage::createSignal(session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                    QStringLiteral("Closed"))
                         << QVariantMap{});
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == kSettleInterface) {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && member == QStringLiteral("Get")) {
            if (!hasScreenCast || message.arguments().value(0).toString() != QStringLiteral("org.freedesktop.portal.ScreenCast")) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                                         QStringLiteral("no such interface")));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(availableTypes))));
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Request") && member == QStringLiteral("Close")) {
            closedRequests.push_back(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session") && member == QStringLiteral("Close")) {
            closedSessions.push_back(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != QStringLiteral("org.freedesktop.portal.ScreenCast") || !hasScreenCast) return false;
        const QVariantMap options = message.arguments().isEmpty() ? QVariantMap{}
                                                                    : qdbus_cast<QVariantMap>(message.arguments().last());
        calls.push_back({member, options});
        if (member == QStringLiteral("OpenPipeWireRemote")) {
            const int fd = remote ? remote() : open("/dev/null", O_RDWR | O_CLOEXEC);
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd))));
            ::close(fd);
            return true;
        }
        const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        int code = responses.count(member) ? responses[member] : 0;
        QVariantMap results;
        if (member == QStringLiteral("CreateSession")) {
            session_ = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                           .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session_);
        } else if (member == QStringLiteral("SelectSources")) {
            const QString token = options.value(QStringLiteral("restore_token")).toString();
            if (!token.isEmpty() && token != knownToken && code == 0) code = 2;
        } else if (member == QStringLiteral("Start")) {
            platform::portal::StreamList streams;
            QDBusArgument position, size;
            position.beginStructure();
            position << 10 << 20;
            position.endStructure();
            size.beginStructure();
            size << 1280 << 720;
            size.endStructure();
            streams.push_back({node, {{QStringLiteral("position"), QVariant::fromValue(position)},
                                    {QStringLiteral("size"), QVariant::fromValue(size)},
                                    {QStringLiteral("source_type"), 1u}}});
            results.insert(QStringLiteral("streams"), QVariant::fromValue(streams));
            results.insert(QStringLiteral("restore_token"), nextToken);
        }
        if (code == kSilent) return true;
        connection.send(QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                   QStringLiteral("Response"))
                        << static_cast<uint>(code) << results);
        return true;
    }

private:
    static int& instances() {
        static int n = 0;
        return n;
    }
    QDBusConnection connection_;
    QString service_;
    QString session_;
};

}  // namespace qtr::testing
