// The chosen applications of an applications-capture layer: the add button, then one row per
// application (its icon and name, or "Unknown App <id>") with a remove button, sorted by
// name (unnamed first, equal names in stored order); with none chosen, the yellow
// "No applications chosen yet" notice, "Add Applications..." and a divider. Adding opens the
// application picker on the layer's display and becomes one step "Set Apps"; removing drops
// every stored copy of the identifier as one step "Remove App".
//
// The list is read from the store's layer (its "appIDs") on every change. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Capture2Views/ApplicationMetadata.h"

namespace dovovo {

// Stable, by the lower-case name (an absent name is the empty text) in code-point order
// after canonical normalisation.
DOVOVO6_EXPORT std::vector<qtr::ApplicationMetadata> sortedApplications(std::vector<qtr::ApplicationMetadata> apps);

// Removes every copy of `appID` from the layer's list as one step "Remove App"; false when
// the layer is not in the selected preset.
DOVOVO6_EXPORT bool removeApplication(Dovovo6Store& store, const QUuid& layerID, const std::string& appID);

class DOVOVO6_EXPORT ApplicationsPickerView : public QWidget {
    Q_OBJECT
public:
    using Adder = std::function<void(Dovovo6Store&, const QUuid& presetID, const QUuid& layerID)>;
    ApplicationsPickerView(Dovovo6Store& store, const QUuid& layerID, bool centered, Adder add = {},
                           QWidget* parent = nullptr);
    ~ApplicationsPickerView() override;

    void refresh();
    QToolButton* addButton() const { return add_; }
    // The rows' identifiers, in the order shown.
    const std::vector<std::string>& shownIDs() const { return shownIDs_; }
    QToolButton* removeButton(const std::string& appID) const;
    QWidget* emptyNotice() const { return emptyNotice_; }
    QPushButton* addApplicationsButton() const { return addApplications_; }
    // On a Wayland session: the row naming the window the desktop shares for the layer.
    QWidget* portalWindowRow() const { return portalWindowRow_; }

private:
    void addApplications();
    // The title of the window shared for the layer through the portal (none elsewhere, or
    // before one was chosen).
    std::optional<std::string> portalWindowTitle(const InputSpecificationState& state) const;

    Dovovo6Store& store_;
    QUuid layerID_;
    bool centered_;
    Adder adder_;
    QToolButton* add_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* emptyNotice_ = nullptr;
    QWidget* portalWindowRow_ = nullptr;
    std::optional<std::string> shownPortalWindow_;
    QPushButton* addApplications_ = nullptr;
    std::vector<std::string> shownIDs_;
    std::vector<std::string> storedIDs_;
    bool built_ = false;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
