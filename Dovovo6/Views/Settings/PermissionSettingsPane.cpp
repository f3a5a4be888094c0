#include "Dovovo6/Views/Settings/PermissionSettingsPane.h"

#include <QVBoxLayout>

#include "QTRShared2/AskPermissions/AskPermissionUI.h"

namespace dovovo {

PermissionSettingsPane::PermissionSettingsPane(std::shared_ptr<qtr::AskPermissionModel> model, QWidget* parent)
    : QWidget(parent), model_(model ? std::move(model) : qtr::AskPermissionModel::shared()) {
    setObjectName("PermissionSettingsView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    dialog_ = new qtr::AskPermissionUI({}, model_, nullptr, this);
    column->addWidget(dialog_);
}

void PermissionSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->setTitle("App Permissions", false, false, false);
    model_->setWantedPermissions(qtr::AskPermissionModel::allThePermissions(), false);
}

}  // namespace dovovo
