// The "Permissions" tab: the application's permission dialog embedded, listing every
// permission the recorder can ask for with its state. Each time the pane is shown it sets
// the shared permission model up for an in-window list of all permissions ("App
// Permissions", no floating overlay, no OK button, no title text). Main thread.
#pragma once

#include <memory>

#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/AskPermissions/AskPermissionModel.h"

namespace qtr {
class AskPermissionUI;
}

namespace dovovo {

class DOVOVO6_EXPORT PermissionSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit PermissionSettingsPane(std::shared_ptr<qtr::AskPermissionModel> model = nullptr, QWidget* parent = nullptr);

    qtr::AskPermissionUI* dialog() const { return dialog_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<qtr::AskPermissionModel> model_;
    qtr::AskPermissionUI* dialog_;
};

}  // namespace dovovo
