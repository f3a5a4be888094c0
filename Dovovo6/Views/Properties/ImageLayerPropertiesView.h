// The panel of an image layer: "Image Name:" with the file the layer shows ("None" without
// one) and "Choose..." for another. A chosen file is one undo step "Change Image"; a file
// that is not a readable image is stored all the same (the layer then shows its note) and
// the panel says so under the row. Cancelling stores nothing. Shows nothing while the layer
// is not in the selected preset. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class DOVOVO6_EXPORT ImageLayerPropertiesView : public QWidget {
    Q_OBJECT
public:
    // Asks the user for an image file; nothing when cancelled.
    using Chooser = std::function<std::optional<QUrl>(QWidget* parent)>;
    ImageLayerPropertiesView(Dovovo6Store& store, QUuid layerID, Chooser chooser = {}, QWidget* parent = nullptr);
    ~ImageLayerPropertiesView() override;

    QLabel* fileName() const { return name_; }
    QPushButton* chooseButton() const { return choose_; }
    // The note after a chosen file that is not an image; hidden otherwise.
    QLabel* problem() const { return problem_; }
    // Stores `url` as the layer's image (one step); false when the layer has gone.
    bool chooseImage(const QUrl& url);

private:
    void refresh();

    Dovovo6Store& store_;
    QUuid layerID_;
    Chooser chooser_;
    QWidget* row_ = nullptr;
    QLabel* name_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* problem_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
