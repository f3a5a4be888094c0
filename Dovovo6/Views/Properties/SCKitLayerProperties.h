// The panel of a screen-capture layer: what is captured (the display menu for a display or
// area capture; the rows the owner puts in the source slot for the crop area, the window
// or the applications; for a window capture the "Sizing Tools" row with the one-to-one
// button below them), then the mouse cursor, click animations, window-title matching and
// Alt-key zoom with its amount.
//
//   auto* panel = new SCKitLayerProperties(store, preferences, layerID, {.sourceRows = makeRows}, parent);
//
// Everything shown comes from the layer's capture projection; every change is an edit of
// the layer sent to the store: one named undo step each, except window-title matching,
// which leaves none. The click-animation and zoom switches need the input permission:
// without it the permission dialog is asked for and nothing is written. The layer deleted
// or its preset deselected empties the panel. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/SCKitPropsProjection.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "QTRShared2/Extensions/Screen.h"

namespace dovovo {

// The input permission as the capture panel asks it: whether it is granted now, asking the
// user for it (the permission dialog with this title) and opening its settings pane.
struct DOVOVO6_EXPORT AccessibilityGate {
    std::function<bool()> isGranted;
    std::function<void(const std::string& title)> ask;
    std::function<void()> openSettings;
    // The system's permission and dialog.
    static AccessibilityGate system();
};

// The note that click animations need the input permission, with "Request Permission",
// which opens its settings pane.
DOVOVO6_EXPORT InfoPill* makeClickAnimationAccessibilityNote(const AccessibilityGate& gate, QWidget* parent);

inline constexpr const char* kClickAnimationsPermissionTitle = "Require Accessibility - to show click animations";
inline constexpr const char* kZoomPermissionTitle = "Require Accessibility - to see when Alt key is held down";

class CroppedIndicator;

// The display menu of a display or area capture: the connected displays by name, the
// layer's display as its title. Choosing one re-targets the layer as one undo step "Set
// Screen", closed once the layer has been measured on the new display. Beside it, "Cropped"
// while the preset records a cropped area (its help naming the canvas size), following the
// store.
class DOVOVO6_EXPORT ScreenPicker : public QWidget {
    Q_OBJECT
public:
    using ScreenList = std::function<std::vector<qtr::Screen>()>;
    ScreenPicker(Dovovo6Store& store, const SCKitPropsProjection& projection, ScreenList screens,
                 QWidget* parent = nullptr);
    ~ScreenPicker() override;
    QToolButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }
    CroppedIndicator* croppedIndicator() const { return cropped_; }
    // Re-reads the display list (the menu does so each time it opens too).
    void rebuild();
    // The layer's display becomes `screen`; false (nothing sent) when the preset or layer has gone.
    bool choose(const qtr::Screen& screen);

private:
    Dovovo6Store& store_;
    SCKitPropsProjection projection_;
    ScreenList screens_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    CroppedIndicator* cropped_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void refreshCropped();
};

class SizingToolsRow;

class DOVOVO6_EXPORT SCKitLayerProperties : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(Dovovo6Store&, const SCKitPropsProjection&, QWidget* parent)>;
    struct Hooks {
        // The rows of the capture source below the display menu: the crop area, the window
        // picker, the applications picker (made anew with the source section; null: none).
        RowFactory sourceRows;
        // The row beside "Show Mouse Click Animations" (its "Settings..." button).
        RowFactory clickAnimationSettings;
        // The permission notice above the source picker while capturing the screen is not allowed.
        RowFactory permissionNotice;
        AccessibilityGate accessibility = AccessibilityGate::system();
        ScreenPicker::ScreenList screens = [] { return qtr::Screen::screens(); };
    };

    SCKitLayerProperties(Dovovo6Store& store, Preferences& preferences, QUuid layerID, Hooks hooks,
                         QWidget* parent = nullptr);
    ~SCKitLayerProperties() override;

    // Replaces the rows of the source section below the display menu (ownership passes to
    // the panel; null removes them). They last until the section is made anew.
    void setSourceRows(QWidget* rows);

    const std::optional<SCKitPropsProjection>& projection() const { return shown_; }
    QWidget* sourceSection() const { return source_; }
    ScreenPicker* screenPicker() const { return screenPicker_; }
    // A window capture's "Sizing Tools" row (null for the other kinds).
    SizingToolsRow* sizingTools() const { return sizingTools_; }
    QCheckBox* showCursor() const { return showCursor_; }
    QCheckBox* clickAnimations() const { return clickAnimations_; }
    QWidget* clickAnimationSettingsRow() const { return clickSettingsSlot_; }
    InfoPill* accessibilityNote() const { return accessibilityNote_; }
    QCheckBox* partialMatching() const { return partialMatching_; }
    QCheckBox* zoomEnabled() const { return zoomEnabled_; }
    UndoableDovovoSliderWithHeading* zoomAmount() const { return zoomAmount_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showProjection(const std::optional<SCKitPropsProjection>& projection);
    // The click-animation switch and its settings side by side while both fit, else stacked.
    void arrangeClickRow();
    void rebuildSource(const SCKitPropsProjection& projection);
    QCheckBox* addToggle(const QString& title, std::shared_ptr<UndoableBinding<Dovovo6State, bool>> binding,
                         QLayout* into);

    Dovovo6Store& store_;
    Preferences& preferences_;
    QUuid layerID_;
    Hooks hooks_;
    std::shared_ptr<ObservableValue<std::optional<SCKitPropsProjection>>> observable_;
    std::optional<SCKitPropsProjection> shown_;
    std::optional<std::size_t> sourceIdentity_;
    QWidget* body_ = nullptr;
    QWidget* source_ = nullptr;
    QVBoxLayout* sourceLayout_ = nullptr;
    QPointer<QWidget> sourceRows_;
    ScreenPicker* screenPicker_ = nullptr;
    SizingToolsRow* sizingTools_ = nullptr;
    QCheckBox* showCursor_ = nullptr;
    QCheckBox* clickAnimations_ = nullptr;
    QWidget* clickSettingsSlot_ = nullptr;
    QBoxLayout* clickRow_ = nullptr;
    InfoPill* accessibilityNote_ = nullptr;
    QCheckBox* partialMatching_ = nullptr;
    QCheckBox* zoomEnabled_ = nullptr;
    UndoableDovovoSliderWithHeading* zoomAmount_ = nullptr;
    std::vector<std::shared_ptr<void>> bindings_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
