#include "QTRShared2/Alerts/QTRAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QMessageBox>
#include <QStyle>

#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace qtr {

QMessageBox* QTRAlert::alertWithManyButtons(const std::string& title, const std::string& buttonText,
                                            const std::optional<std::string>& secondButtonText,
                                            const std::optional<std::string>& thirdButtonText,
                                            const std::string& message, QWidget* parent) {
    kit::Alert spec;
    spec.message = QString::fromStdString(title);
    spec.informativeText = QString::fromStdString(message);
    spec.style = kit::AlertStyle::informational;
    int index = 0;
    for (const auto* text : {&buttonText, secondButtonText ? &*secondButtonText : nullptr,
                             thirdButtonText ? &*thirdButtonText : nullptr}) {
        if (!text) continue;
        spec.buttons.push_back({QString::fromStdString(*text), kFirstButtonReturn + index, false});
        ++index;
    }
    // Escape and the window's close button answer the last button, as closing does.
    spec.buttons.back().cancels = true;
    QMessageBox* box = kit::makeAlert(parent, spec);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setTextFormat(Qt::PlainText);
    setAppIconToSomething(box);
    return box;
}

void QTRAlert::setAppIconToSomething(QMessageBox* alert) {
    if (!alert) return;
    QIcon icon = QIcon::fromTheme(QStringLiteral("AppIcon"));
    if (icon.isNull()) icon = QApplication::windowIcon();
    if (icon.isNull()) icon = alert->style()->standardIcon(QStyle::SP_DesktopIcon);
    alert->setIconPixmap(icon.pixmap(QSize(64, 64), alert->devicePixelRatioF()));
}

int QTRAlert::runModal(QMessageBox* alert) {
    setAppIconToSomething(alert);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->exec();
    const auto buttons = alert->buttons();
    QAbstractButton* chosen = alert->clickedButton();
    if (!chosen) chosen = alert->escapeButton();
    const int tag = chosen ? chosen->property("qtrAlertTag").toInt() : 0;
    return tag ? tag : kFirstButtonReturn + static_cast<int>(buttons.size()) - 1;
}

void QTRAlert::showSuppressionButton(QMessageBox* alert, const std::string& title) {
    auto* check = new QCheckBox(kit::escapedAmpersands(QString::fromStdString(title)), alert);
    check->setAccessibleName(QString::fromStdString(title));
    alert->setCheckBox(check);
}

bool QTRAlert::suppressionButtonChecked(const QMessageBox* alert) {
    return alert && alert->checkBox() && alert->checkBox()->isChecked();
}

}  // namespace qtr
