// The crop row of an area-capture layer, on three lines (one beside the owner's label): "Crop Area" (or "Selected Area"), the crop's
// size with "Edit" and "Show", or "Select Area" and "None" while there is no crop on a
// connected display; "Remove Selection" while the stored crop can be removed; and at the
// trailing edge "1:1" and "2:2", which make the canvas the display's size in points or in
// pixels. "Select Area" and "Edit" open the on-screen selection; a confirmed selection
// becomes the layer's crop as one undo step "Set Crop Rectangle", a cancelled one records
// nothing. The row never changes the store itself beyond those store operations.
//
//   auto* row = new CropRow(store, layer.id, false, {.cropStateFor = ...}, parent);
//
// It follows the store: the layer is the selected preset's layer with this identifier, read
// again on every change (an undo shows at once). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Views/Binding.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

namespace qtr {
class Highlighter;
}

namespace dovovo {

class CropAreaHighlight;

struct CropRowEnvironment {
    // The crop a confirmed selection gives the layer (the current renderer's); nothing (no
    // renderer) drops the selection.
    std::function<std::optional<qtr::CropAreaState>(const qtr::Selection&, const PresetLayer&)> cropStateFor;
    // Opens the on-screen selection over the binding; calls the handler once when the user
    // confirms (never on cancel). The standard selection window when not given.
    std::function<void(qtr::Binding<qtr::Selection>, std::function<void(const qtr::Selection&)>)> beginSelection;
    std::shared_ptr<qtr::Highlighter> highlighter;
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
};

class DOVOVO6_EXPORT CropRow : public QWidget {
    Q_OBJECT
public:
    CropRow(Dovovo6Store& store, const QUuid& layerID, bool useLabelProperty, CropRowEnvironment environment,
            QWidget* parent = nullptr);
    ~CropRow() override;

    // Reads the store again now (the row also follows it by itself).
    void refresh();

    QLabel* label() const { return label_; }
    QLabel* sizeText() const { return size_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* selectButton() const { return select_; }
    QLabel* noneText() const { return none_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* pointsButton() const { return points_; }
    QPushButton* pixelsButton() const { return pixels_; }
    CropAreaHighlight* highlight() const { return highlight_; }
    const qtr::Selection& selection() const { return selection_; }
    bool showCropArea() const { return showCropArea_; }

    // The crop's size as the row writes it: width x height, whole numbers, no spaces.
    static QString sizeText(const qtr::Rect& rectInPoints);

    // The actions of the buttons.
    void beginSelection();
    void removeCrop();
    void setCanvasToDisplay(bool pixels);

private:
    struct Found {
        Preset preset;
        PresetLayer layer;
    };
    std::optional<Found> find() const;

    Dovovo6Store& store_;
    QUuid layerID_;
    CropRowEnvironment environment_;
    qtr::Selection selection_ = qtr::Selection::mainScreenForTesting();
    bool showCropArea_ = false;
    QLabel* label_ = nullptr;
    QLabel* size_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* select_ = nullptr;
    QLabel* none_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* points_ = nullptr;
    QPushButton* pixels_ = nullptr;
    CropAreaHighlight* highlight_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
