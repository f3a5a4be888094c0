// The "Permissions" tab: every permission the recorder can ask for, with its state, as the
// shared permission model reports it. Each time the pane is shown it sets the model up for
// an in-window list of all permissions ("App Permissions", no floating overlay, no OK
// button, no title text). Until the application's permission dialog exists this pane
// draws the model's list itself. Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QWidget>

#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class PermissionSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit PermissionSettingsPane(std::shared_ptr<qtr::AskPermissionModel> model = nullptr, QWidget* parent = nullptr);
    ~PermissionSettingsPane() override;

    // The state text of each listed permission, in order ("Microphone: Granted").
    QStringList rowTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::shared_ptr<qtr::AskPermissionModel> model_;
    QWidget* rows_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
