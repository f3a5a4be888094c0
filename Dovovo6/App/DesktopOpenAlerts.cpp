#include "Dovovo6/App/DesktopOpenAlerts.h"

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

qtr::DesktopOpen::Done sayOnFailure(const QString& message, const QString& path) {
    return [message, path](const qtr::DesktopOpenOutcome& outcome) {
        if (outcome.opened) return;
        QTR_LOG_ERROR(loggers::app(), "{}: {}: {}", message.toStdString(), path.toStdString(), outcome.reason.toStdString());
        showOpenFailure(message, path, outcome.reason);
    };
}

QString nameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

QMessageBox* showOpenFailure(const QString& message, const QString& path, const QString& reason) {
    // A sentence of its own under the path; a program's name keeps its letters.
    QString sentence = reason;
    if (!sentence.isEmpty() && !sentence.startsWith(QStringLiteral("xdg-open"))) sentence[0] = sentence[0].toUpper();
    qtr::kit::Alert alert{.message = message,
                          .informativeText = path + QStringLiteral("\n\n") + sentence + QStringLiteral("."),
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

void openFolderOrSay(const QString& folder) {
    qtr::DesktopOpen::openFolder(folder, sayOnFailure(QString("Could not open the folder \"%1\"").arg(nameOf(folder)), folder));
}

}  // namespace dovovo
