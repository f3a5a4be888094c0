#include "Dovovo6/App/AppDelegateAlerts.h"

#include "QTRShared2/Views/Kit/Alerts.h"

namespace dovovo {

QMessageBox* OneAlertPerKind::show(const QString& title, const QString& text, QMessageBox::Icon icon) {
    auto& box = boxes_[title];
    if (!box) {
        // The kit's own "OK": a desktop's standard button text may carry a mnemonic ("&OK"),
        // which our style would show as written.
        box = qtr::kit::makeAlert(parent_ ? parent_() : nullptr, qtr::kit::Alert{title, QString(), {}});
        box->setIcon(icon);
        box->setWindowTitle(title);
        box->setModal(false);
    }
    box->setInformativeText(text);
    box->show();
    box->raise();
    return box;
}

QMessageBox* OneAlertPerKind::window(const QString& title) const {
    auto found = boxes_.find(title);
    return found == boxes_.end() ? nullptr : found->second.data();
}

int OneAlertPerKind::openCount() const {
    int n = 0;
    for (const auto& [title, box] : boxes_)
        if (box && box->isVisible()) ++n;
    return n;
}

}  // namespace dovovo
