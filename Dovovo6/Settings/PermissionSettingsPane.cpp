#include "Dovovo6/Settings/PermissionSettingsPane.h"

#include <QFormLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

PermissionSettingsPane::PermissionSettingsPane(std::shared_ptr<qtr::AskPermissionModel> model, QWidget* parent)
    : QWidget(parent), model_(model ? std::move(model) : qtr::AskPermissionModel::shared()) {
    setObjectName("PermissionSettingsView");
    auto* column = new QVBoxLayout(this);
    rows_ = new QWidget(this);
    rows_->setLayout(new QFormLayout);
    column->addWidget(rows_);
    column->addStretch(1);
    QPointer<PermissionSettingsPane> self(this);
    auto later = [self] {
        qtr::mainQueue().post([self] {
            if (self) self->refresh();
        });
    };
    subscriptions_.insert(model_->requestedPermissions.publisher().sink([later](const auto&) { later(); }));
    subscriptions_.insert(model_->currentlyGrantedPermissions.publisher().sink([later](const auto&) { later(); }));
    refresh();
}

PermissionSettingsPane::~PermissionSettingsPane() { subscriptions_.cancelAll(); }

void PermissionSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->setTitle("App Permissions", false, false, false);
    model_->setWantedPermissions(qtr::AskPermissionModel::allThePermissions(), false);
    refresh();
}

QStringList PermissionSettingsPane::rowTexts() const {
    QStringList out;
    for (auto target : model_->requestedPermissions.get()) {
        bool granted = model_->isPermissionCurrentlyGranted(target);
        out << QString::fromStdString(qtr::permissionName(target)) + ": " + (granted ? "Granted" : "Not Granted");
    }
    return out;
}

void PermissionSettingsPane::refresh() {
    auto* form = static_cast<QFormLayout*>(rows_->layout());
    while (form->rowCount() > 0) form->removeRow(0);
    for (auto target : model_->requestedPermissions.get()) {
        const bool granted = model_->isPermissionCurrentlyGranted(target);
        auto* state = new QLabel(granted ? tr("Granted") : tr("Not Granted"), rows_);
        state->setToolTip(QString::fromStdString(qtr::dialogPermissionDesc(target)));
        form->addRow(QString::fromStdString(qtr::permissionName(target)) + ":", state);
    }
}

}  // namespace dovovo
