#include "platform/screencapture/wayland/ScreenCastPortal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVariant>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/permissions/ScreenCastConsent.h"
#include "platform/screencapture/wayland/PortalTypes.h"

namespace qtr::platform {

using Kind = ScreenCaptureError::Kind;

namespace {

const QString kDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// What the person is told when the portal's answer is no.
const std::string kNotGranted = "Screen Recording permission not granted: ";

std::atomic<unsigned> tokenCounter{0};
// Set once when the process quits (ScreenCastPortal::withdrawAll).
std::atomic<bool> withdrawn{false};
const char* const kWithdrawn = "the screen-cast request was withdrawn: the recorder is quitting";

QString newToken() {
    return QStringLiteral("qtr%1_%2").arg(++tokenCounter).arg(QRandomGenerator::global()->generate());
}

}  // namespace

// Receives a request's Response signal.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    std::optional<uint> code;
    QVariantMap results;
public Q_SLOTS:
    void onResponse(uint response, const QVariantMap& values) {
        code = response;
        results = values;
    }
};

// Receives the session's Closed signal, on the application's main thread.
class PortalSessionWatcher : public QObject {
    Q_OBJECT
public:
    std::mutex mutex;  // guards handler and done
    std::function<void()> handler;
    bool done = false;
public Q_SLOTS:
    // Called under the lock: once close() has returned, the handler runs no more.
    void onClosed(const QVariantMap&) {
        std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        if (handler) handler();
        handler = nullptr;
    }
};

namespace {

// Runs the calling thread's events until `done` or the deadline; whether `done`.
template <typename Done>
bool waitUntil(Done done, const QElapsedTimer& clock, qint64 deadlineMs) {
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (!done()) {
        if (withdrawn.load()) return false;
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0) return false;
        wake.start(static_cast<int>(std::min<qint64>(left, 100)));
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

ScreenCaptureError busError(const QDBusError& error, const std::string& service, const char* step) {
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
            return ScreenCaptureError(Kind::serviceUnavailable,
                                      "no desktop portal on the session bus (" + service + "): screen capture on "
                                      "a Wayland session needs xdg-desktop-portal and a backend for this desktop");
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownProperty:
        case QDBusError::InvalidArgs:
            return ScreenCaptureError(Kind::serviceUnavailable,
                                      "the desktop portal (" + service + ") has no screen-cast interface "
                                      "(org.freedesktop.portal.ScreenCast): its backend for this desktop cannot share the screen");
        case QDBusError::AccessDenied:
            return ScreenCaptureError(Kind::declined, kNotGranted + "the portal refused " + step);
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return ScreenCaptureError(Kind::captureFailed, std::string("the screen-cast portal did not answer ") + step);
        default:
            return ScreenCaptureError(Kind::captureFailed, std::string("the screen-cast portal failed at ") + step + ": " +
                                                               error.message().toStdString());
    }
}

class PortalSession final : public ScreenCastSession {
public:
    PortalSession(QDBusConnection connection, QString service, QString handle)
        : connection_(std::move(connection)), service_(std::move(service)), handle_(std::move(handle)) {
        watcher_ = new PortalSessionWatcher;
        if (auto* app = QCoreApplication::instance()) watcher_->moveToThread(app->thread());
        connection_.connect(service_, handle_, kSession, QStringLiteral("Closed"), watcher_, SLOT(onClosed(QVariantMap)));
    }
    ~PortalSession() override {
        close();
        if (fd_ >= 0) ::close(fd_);
        connection_.disconnect(service_, handle_, kSession, QStringLiteral("Closed"), watcher_, SLOT(onClosed(QVariantMap)));
        if (watcher_->thread() == QThread::currentThread())
            delete watcher_;
        else
            watcher_->deleteLater();
    }

    const std::vector<ScreenCastStreamInfo>& streams() const override { return streams_; }
    const std::optional<std::string>& restoreToken() const override { return restoreToken_; }
    int takePipeWireFd() override { return std::exchange(fd_, -1); }
    void setClosedHandler(std::function<void()> handler) override {
        std::lock_guard lock(watcher_->mutex);
        watcher_->handler = std::move(handler);
    }
    void close() override {
        {
            std::lock_guard lock(watcher_->mutex);
            if (watcher_->done) return;
            watcher_->done = true;
            watcher_->handler = nullptr;
        }
        connection_.asyncCall(QDBusMessage::createMethodCall(service_, handle_, kSession, QStringLiteral("Close")));
    }

    std::vector<ScreenCastStreamInfo> streams_;
    std::optional<std::string> restoreToken_;
    int fd_ = -1;

private:
    QDBusConnection connection_;
    QString service_;
    QString handle_;
    PortalSessionWatcher* watcher_;
};

// One exchange with the portal, on the calling thread.
class Exchange {
public:
    Exchange(const ScreenCastPortalOptions& options)
        : options_(options), connection_(QDBusConnection::sessionBus()), service_(QString::fromStdString(options.service)) {
        portal::registerTypes();
        clock_.start();
        if (!connection_.isConnected())
            throw ScreenCaptureError(Kind::serviceUnavailable, "no session bus: screen capture on a Wayland session "
                                                               "goes through the desktop portal on the session bus");
        // The request paths the portal answers on carry our unique name, ':' dropped and '.' as '_'.
        sender_ = connection_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The interface's presence and what it can share.
    void checkInterface(ScreenCastSource source) {
        auto message = QDBusMessage::createMethodCall(service_, kDesktopPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
        message << kScreenCast << QStringLiteral("AvailableSourceTypes");
        const QDBusMessage reply = call(message, "the check of its screen-cast interface");
        const uint types = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
        if (!(types & static_cast<uint>(source)))
            throw ScreenCaptureError(Kind::serviceUnavailable,
                                     source == ScreenCastSource::window
                                         ? "the desktop portal cannot share single windows on this desktop"
                                         : "the desktop portal cannot share monitors on this desktop");
    }

    std::unique_ptr<PortalSession> run(const ScreenCastRequest& request) {
        QVariantMap create{{QStringLiteral("session_handle_token"), newToken()}};
        auto created = step("CreateSession", {}, create, options_.stepTimeoutMs);
        expectGranted(created, "the screen-cast session");
        const QString handle = created.results.value(QStringLiteral("session_handle")).toString();
        if (handle.isEmpty()) throw ScreenCaptureError(Kind::captureFailed, "the screen-cast portal opened no session");
        auto session = std::make_unique<PortalSession>(connection_, service_, handle);
        const QDBusObjectPath sessionPath(handle);

        QVariantMap select{{QStringLiteral("types"), static_cast<uint>(request.source)},
                           {QStringLiteral("multiple"), false},
                           {QStringLiteral("cursor_mode"), static_cast<uint>(request.cursor)},
                           {QStringLiteral("persist_mode"), 2u}};
        if (request.restoreToken) select.insert(QStringLiteral("restore_token"), QString::fromStdString(*request.restoreToken));
        Answer selected;
        try {
            selected = step("SelectSources", {QVariant::fromValue(sessionPath)}, select, options_.chooserTimeoutMs);
        } catch (const ScreenCaptureError& error) {
            // The portal checks the token here ("Restore token is not a valid UUID string"):
            // whatever it holds against it, the token is what it refused.
            if (request.restoreToken && !timedOut_) tokenRefused_ = true;
            throw;
        }
        if (request.restoreToken && selected.code == 2) tokenRefused_ = true;
        expectGranted(selected, "the choice of what to share");

        auto started = step("Start", {QVariant::fromValue(sessionPath), QString::fromStdString(request.parentWindow)}, {}, options_.chooserTimeoutMs);
        // The person's cancel (1) is no verdict on the token; a refusal (2) with one is.
        if (request.restoreToken && started.code == 2) tokenRefused_ = true;
        expectGranted(started, "the screen cast");
        readStreams(started.results, *session);
        const QString token = started.results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty()) session->restoreToken_ = token.toStdString();

        auto open = QDBusMessage::createMethodCall(service_, kDesktopPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
        open << QVariant::fromValue(sessionPath) << QVariantMap{};
        const QDBusMessage reply = call(open, "OpenPipeWireRemote");
        const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        if (!fd.isValid()) throw ScreenCaptureError(Kind::captureFailed, "the screen-cast portal gave no PipeWire remote");
        session->fd_ = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (session->fd_ < 0) throw ScreenCaptureError(Kind::captureFailed, "the PipeWire remote could not be kept");
        return session;
    }

    struct Answer {
        uint code = 0;
        QVariantMap results;
    };

private:
    QDBusMessage call(const QDBusMessage& message, const char* what) {
        QDBusPendingCall pending = connection_.asyncCall(message, options_.stepTimeoutMs);
        const qint64 deadline = clock_.elapsed() + options_.stepTimeoutMs;
        if (!waitUntil([&] { return pending.isFinished(); }, clock_, deadline)) {
            if (withdrawn.load()) throw ScreenCaptureError(Kind::captureFailed, kWithdrawn);
            timedOut_ = true;
            throw ScreenCaptureError(Kind::captureFailed, std::string("the screen-cast portal did not answer ") + what +
                                                              " within " + std::to_string(options_.stepTimeoutMs / 1000) + " s");
        }
        if (pending.isError()) throw busError(pending.error(), options_.service, what);
        return pending.reply();
    }

    // A method answered through a Request object: its Response, awaited within `timeoutMs`.
    Answer step(const char* method, QList<QVariant> arguments, QVariantMap options, int timeoutMs) {
        const QString token = newToken();
        options.insert(QStringLiteral("handle_token"), token);
        QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender_, token);
        PortalResponse response;
        // Listening before the call: the answer may come before the call returns.
        connection_.connect(service_, path, kRequest, QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
        auto message = QDBusMessage::createMethodCall(service_, kDesktopPath, kScreenCast, QString::fromLatin1(method));
        arguments.append(options);
        message.setArguments(arguments);
        const QDBusMessage reply = call(message, method);
        const QString returned = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (!returned.isEmpty() && returned != path && !response.code) {
            connection_.disconnect(service_, path, kRequest, QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
            path = returned;
            connection_.connect(service_, path, kRequest, QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
        }
        const bool answered = waitUntil([&] { return response.code.has_value(); }, clock_, clock_.elapsed() + timeoutMs);
        connection_.disconnect(service_, path, kRequest, QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
        if (!answered) {
            timedOut_ = true;
            // The portal may still be asking the person: the request is withdrawn.
            connection_.asyncCall(QDBusMessage::createMethodCall(service_, path, kRequest, QStringLiteral("Close")));
            if (withdrawn.load()) throw ScreenCaptureError(Kind::captureFailed, kWithdrawn);
            throw ScreenCaptureError(Kind::captureFailed, std::string("the screen-cast portal did not answer ") + method +
                                                              " within " + std::to_string(timeoutMs / 1000) + " s");
        }
        return {*response.code, response.results};
    }

public:
    // Whether the portal refused the request's restore token (at SelectSources or Start).
    bool tokenRefused() const { return tokenRefused_; }

private:
    void expectGranted(const Answer& answer, const std::string& what) {
        if (answer.code == 0) return;
        if (answer.code == 1) throw ScreenCaptureError(Kind::declined, kNotGranted + what + " was cancelled");
        throw ScreenCaptureError(Kind::declined, kNotGranted + what + " was refused");
    }

    static void readStreams(const QVariantMap& results, PortalSession& session) {
        portal::StreamList list;
        const QVariant value = results.value(QStringLiteral("streams"));
        if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> list;
        for (const auto& entry : list) {
            ScreenCastStreamInfo info;
            info.nodeID = entry.node;
            const auto& p = entry.properties;
            auto pair = [&](const char* key) -> std::optional<std::pair<int, int>> {
                const QVariant v = p.value(QString::fromLatin1(key));
                if (!v.canConvert<QDBusArgument>()) return std::nullopt;
                int a = 0, b = 0;
                const auto arg = v.value<QDBusArgument>();
                arg.beginStructure();
                arg >> a >> b;
                arg.endStructure();
                return std::make_pair(a, b);
            };
            const auto position = pair("position"), size = pair("size");
            if (size) {
                info.frame = CaptureRect{position ? static_cast<double>(position->first) : 0.0,
                                         position ? static_cast<double>(position->second) : 0.0,
                                         static_cast<double>(size->first), static_cast<double>(size->second)};
            }
            if (p.contains(QStringLiteral("source_type")))
                info.source = static_cast<ScreenCastSource>(p.value(QStringLiteral("source_type")).toUInt());
            info.id = p.value(QStringLiteral("id")).toString().toStdString();
            session.streams_.push_back(std::move(info));
        }
        if (session.streams_.empty()) throw ScreenCaptureError(Kind::captureFailed, "the screen-cast portal started no stream");
    }

    const ScreenCastPortalOptions& options_;
    QDBusConnection connection_;
    QString service_;
    QString sender_;
    QElapsedTimer clock_;
    bool tokenRefused_ = false;
    bool timedOut_ = false;  // a step not answered in time (no verdict on anything)
};

}  // namespace

ScreenCastPortal::ScreenCastPortal(ScreenCastPortalOptions options) : options_(std::move(options)) {}

namespace {
std::mutex& parentMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::string& parentSlot() {
    static auto* slot = new std::string;
    return *slot;
}
}  // namespace

void ScreenCastPortal::setDefaultParentWindow(std::string handle) {
    std::lock_guard lock(parentMutex());
    parentSlot() = std::move(handle);
}

std::string ScreenCastPortal::defaultParentWindow() {
    std::lock_guard lock(parentMutex());
    return parentSlot();
}

void ScreenCastPortal::withdrawAll() { withdrawn = true; }

std::unique_ptr<ScreenCastSession> ScreenCastPortal::open(const ScreenCastRequest& request) {
    if (withdrawn.load()) throw ScreenCaptureError(Kind::captureFailed, kWithdrawn);
    const ScreenCastAskUnderWay asking;
    tokenRefused_ = false;
    ScreenCastRequest asked = request;
    // Tied to the application's window, the chooser stays over it (and is not lost behind
    // a window shown later).
    if (asked.parentWindow.empty()) asked.parentWindow = defaultParentWindow();
    // The screen permission of the session follows the answers (ScreenCastConsent.h).
    auto answered = [](std::unique_ptr<ScreenCastSession> session) {
        recordScreenCastAnswer(ScreenCastAnswer::granted);
        return session;
    };
    try {
        Exchange exchange(options_);
        exchange.checkInterface(asked.source);
        try {
            return answered(exchange.run(asked));
        } catch (const ScreenCaptureError&) {
            // A token the portal does not take (unknown to it, malformed, its source gone):
            // the person is asked again, once; a cancel or a silent portal is no reason to.
            if (!exchange.tokenRefused()) throw;
        }
        tokenRefused_ = true;
        ScreenCastRequest again = asked;
        again.restoreToken.reset();
        Exchange fresh(options_);
        return answered(fresh.run(again));
    } catch (const ScreenCaptureError& error) {
        if (error.kind() == Kind::declined) recordScreenCastAnswer(ScreenCastAnswer::refused);
        throw;
    }
}

void ScreenCastPortal::installAsPermissionRequest() {
    setScreenCastRequest([] {
        try {
            ScreenCastRequest request;
            request.cursor = ScreenCastCursor::hidden;
            ScreenCastPortal().open(request)->close();
        } catch (const ScreenCaptureError&) {
            // Recorded as refused (declined) or left as it was (the portal did not answer).
        }
    });
}

}  // namespace qtr::platform

#include "ScreenCastPortal.moc"
