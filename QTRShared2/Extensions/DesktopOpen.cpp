#include "QTRShared2/Extensions/DesktopOpen.h"

#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace qtr {

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

// `done` once, whichever of the answers comes first.
struct Once {
    DesktopOpen::Done done;
    bool called = false;
    void operator()(const DesktopOpenOutcome& outcome) {
        if (called) return;
        called = true;
        if (done) done(outcome);
    }
};

QString seconds(std::chrono::milliseconds bound) {
    return QString::number(static_cast<double>(bound.count()) / 1000.0, 'g', 3);
}

// What xdg-open's exit status means (its manual's list), with its last line of complaint.
QString xdgOpenFailure(int status, const QString& complaint) {
    QString reason;
    switch (status) {
        case 1: reason = QStringLiteral("xdg-open did not understand the request"); break;
        case 2: reason = QStringLiteral("xdg-open did not find it"); break;
        case 3: reason = QStringLiteral("xdg-open lacks a tool it needs"); break;
        case 4: reason = QStringLiteral("xdg-open found no application that could open it"); break;
        default: reason = QString("xdg-open ended with status %1").arg(status); break;
    }
    const QString line = complaint.trimmed().section('\n', -1).trimmed();
    if (!line.isEmpty()) reason += QStringLiteral(" (") + line + QStringLiteral(")");
    return reason;
}

void runXdgOpen(const QString& target, std::shared_ptr<Once> done, std::chrono::milliseconds bound,
                const QString& before = {}) {
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto finish = [done, process, before](bool opened, const QString& reason) {
        (*done)({opened, opened || before.isEmpty() ? reason : before + QStringLiteral("; ") + reason});
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        finish(false, QStringLiteral("xdg-open could not be run (") + process->errorString() + QStringLiteral(")"));
    });
    QObject::connect(process, &QProcess::finished, process, [process, finish](int status, QProcess::ExitStatus how) {
        if (how != QProcess::NormalExit) finish(false, QStringLiteral("xdg-open stopped before it was done"));
        else if (status != 0) finish(false, xdgOpenFailure(status, QString::fromLocal8Bit(process->readAllStandardError())));
        else finish(true, {});
    });
    // A helper that never returns (a stuck handler, a prompt nobody sees) is given up on.
    QTimer::singleShot(bound, process, [process, done, bound, before] {
        if (done->called) return;
        (*done)({false, (before.isEmpty() ? QString() : before + QStringLiteral("; ")) +
                            QString("xdg-open did not finish within %1 seconds").arg(seconds(bound))});
        process->disconnect();
        process->kill();
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        if (process->state() == QProcess::NotRunning) process->deleteLater();
    });
    // Started on the next turn, so that `done` never runs inside the caller's call.
    QTimer::singleShot(0, process, [process] { process->start(); });
}

bool fileManagerOnBus() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(kFileManager).value() ||
           bus.interface()->activatableServiceNames().value().contains(kFileManager);
}

// The file manager's `method` for the item; else (none there, an error, no answer in time)
// xdg-open on `fallback`.
void askFileManager(const QString& method, const QString& item, const QString& fallback, std::shared_ptr<Once> done,
                    std::chrono::milliseconds bound) {
    if (!fileManagerOnBus()) {
        runXdgOpen(fallback, done, bound, QStringLiteral("no file manager answers on the session bus"));
        return;
    }
    auto call = QDBusMessage::createMethodCall(kFileManager, QStringLiteral("/org/freedesktop/FileManager1"),
                                               kFileManager, method);
    call << QStringList{QUrl::fromLocalFile(item).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, static_cast<int>(bound.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback, done, bound] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (!reply.isError()) {
            (*done)({true, {}});
            return;
        }
        runXdgOpen(fallback, done, bound, QStringLiteral("the file manager failed (") + reply.error().message() + ")");
    });
}

}  // namespace

void DesktopOpen::openWithDefault(const QString& path, Done done, std::chrono::milliseconds bound) {
    runXdgOpen(path, std::make_shared<Once>(Once{std::move(done)}), bound);
}

void DesktopOpen::revealItem(const QString& path, Done done, std::chrono::milliseconds bound) {
    askFileManager(QStringLiteral("ShowItems"), path, QFileInfo(path).absolutePath(),
                   std::make_shared<Once>(Once{std::move(done)}), bound);
}

void DesktopOpen::openFolder(const QString& folder, Done done, std::chrono::milliseconds bound) {
    // Shown selected in its parent, the call every file manager on the bus answers.
    askFileManager(QStringLiteral("ShowItems"), folder, folder, std::make_shared<Once>(Once{std::move(done)}), bound);
}

}  // namespace qtr
