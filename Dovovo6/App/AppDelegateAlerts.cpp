#include "Dovovo6/App/AppDelegateAlerts.h"

namespace dovovo {

QMessageBox* OneAlertPerKind::show(const QString& title, const QString& text, QMessageBox::Icon icon) {
    auto& box = boxes_[title];
    if (!box) {
        box = new QMessageBox(icon, title, title, QMessageBox::Ok, parent_ ? parent_() : nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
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
