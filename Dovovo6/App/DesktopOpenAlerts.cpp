#include "Dovovo6/App/DesktopOpenAlerts.h"

#include <utility>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Extensions/DesktopOpen.h"
#include "QTRShared2/Views/Kit/Alerts.h"

namespace dovovo {

namespace {

constexpr int kCopyPath = 1;

void logFailure(const QString& message, const QString& path, const qtr::DesktopOpenOutcome& outcome) {
    QTR_LOG_ERROR(loggers::app(), "{}: {}: {}", message.toStdString(), path.toStdString(), outcome.reason.toStdString());
}

qtr::DesktopOpen::Done sayOnFailure(const QString& message, const QString& path) {
    return [message, path](const qtr::DesktopOpenOutcome& outcome) {
        if (outcome.opened) return;
        logFailure(message, path, outcome);
        showOpenFailure(message, path, outcome.reason);
    };
}

QString nameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

qtr::DesktopOpen::Done sayOnceAfterRecording(const QString& message, const QString& path) {
    return [message, path](const qtr::DesktopOpenOutcome& outcome) {
        if (outcome.opened) return;
        logFailure(message, path, outcome);
        static bool said = false;
        if (std::exchange(said, true)) return;
        showOpenFailure(message, path, outcome.reason, turnOffOpeningAfterRecording());
    };
}

QString turnOffOpeningAfterRecording() {
    return QStringLiteral("To stop this after each recording, turn off \u201COpen files after recording\u201D in "
                          "File \u25B8 Settings... \u25B8 Interface. This is not shown again until the recorder starts "
                          "again.");
}

QMessageBox* showOpenFailure(const QString& message, const QString& path, const QString& reason, const QString& after) {
    // A sentence of its own under the path; a program's name keeps its letters.
    QString sentence = reason;
    if (!sentence.isEmpty() && !sentence.startsWith(QStringLiteral("xdg-open"))) sentence[0] = sentence[0].toUpper();
    QString details = path + QStringLiteral("\n\n") + sentence + QStringLiteral(".");
    if (!after.isEmpty()) details += QStringLiteral("\n\n") + after;
    qtr::kit::Alert alert{.message = message,
                          .informativeText = details,
                          .buttons = {{QStringLiteral("OK"), 0, true}, {QStringLiteral("Copy Path"), kCopyPath}}};
    QMessageBox* box = qtr::kit::makeAlert(nullptr, alert);
    box->setWindowTitle(message);
    // "Copy Path" closes the alert too: the path is what the user came for.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [path](QAbstractButton* button) {
        if (button->property("qtrAlertTag").toInt() == kCopyPath) QGuiApplication::clipboard()->setText(path);
    });
    box->open();
    return box;
}

void openFileOrSay(const QString& path) {
    qtr::DesktopOpen::openWithDefault(path, sayOnFailure(QString("Could not open \"%1\"").arg(nameOf(path)), path));
}

void revealItemOrSay(const QString& path) {
    qtr::DesktopOpen::revealItem(
        path, sayOnFailure(QString("Could not show \"%1\" in the file manager").arg(nameOf(path)), path));
}

void openFinishedRecordingOrSay(const QString& path) {
    qtr::DesktopOpen::openWithDefault(path, sayOnceAfterRecording(QString("Could not open \"%1\"").arg(nameOf(path)), path));
}

void revealFinishedRecordingOrSay(const QString& path) {
    qtr::DesktopOpen::revealItem(
        path, sayOnceAfterRecording(QString("Could not show \"%1\" in the file manager").arg(nameOf(path)), path));
}

void openFolderOrSay(const QString& folder) {
    qtr::DesktopOpen::openFolder(folder, sayOnFailure(QString("Could not open the folder \"%1\"").arg(nameOf(folder)), folder));
}

}  // namespace dovovo
