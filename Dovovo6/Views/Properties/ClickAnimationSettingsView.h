// The click-animation settings of a screen-capture layer: a "Settings..." button (enabled
// while the layer's click animations are on and input can be read) that opens a popover
// with the "Left Click" and "Right Click" editors side by side. An editor shows the symbol
// (a click on it opens the symbol picker), "Duration" and "Size" with their resets, "Draw
// with depth", the colour and the timing "Style". Each edit is one named undo step on the
// layer in the selected preset, except the choice of a symbol, which makes none. A layer
// not there (or gone under the popover) leaves the editors empty; its bindings read the
// left button's default record and edit nothing.
//
//   auto* settings = new ClickAnimationSettingsView(store, preferences, layer.id);
//
// Main thread; the store and the preferences outlive the views.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/UndoableBinding.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

namespace kit {
class Popover;
}
class ColorWell;
class SymbolPicker;
class UndoableDovovoSliderWithHeading;

// Which of the layer's two records an editor edits.
enum class ClickSide { left, right };

namespace clickanimation {
// The record of `side` of the layer in the selected preset; the left default (with the
// accent colour) when that layer is not there. A layer's unreadable record reads as its
// side's default.
DOVOVO6_EXPORT AnimationSettings record(const Dovovo6State& state, const QUuid& layerID, ClickSide side);
// "leftClickAnimationSettings" or "rightClickAnimationSettings".
const char* parameterName(ClickSide side);
// The symbols offered for clicks, in the order given to the picker before sorting.
DOVOVO6_EXPORT const std::vector<std::string>& clickSymbolNames();
// One undoable binding of one field of a record: reads it from the state, writes it as
// one step named `actionName` (nothing when equal, nothing when the layer is gone).
template <class V>
std::shared_ptr<UndoableBinding<Dovovo6State, V>> binding(Dovovo6Store& store, const QUuid& layerID, ClickSide side,
                                                         std::string fieldName, std::function<V(const AnimationSettings&)> get,
                                                         std::function<void(AnimationSettings&, const V&)> set,
                                                         const std::string& actionName);
}  // namespace clickanimation

// One side's editor.
class DOVOVO6_EXPORT AnimationSettingsEditor : public QWidget {
    Q_OBJECT
public:
    AnimationSettingsEditor(Dovovo6Store& store, Preferences& preferences, QUuid layerID, ClickSide side,
                            std::optional<QString> labelAbove, QWidget* parent = nullptr);
    ~AnimationSettingsEditor() override;

    QToolButton* symbolArea() const { return symbol_; }
    UndoableDovovoSliderWithHeading* durationSlider() const { return duration_; }
    UndoableDovovoSliderWithHeading* sizeSlider() const { return size_; }
    QToolButton* durationReset() const { return durationReset_; }
    QToolButton* sizeReset() const { return sizeReset_; }
    QCheckBox* depthToggle() const { return depth_; }
    ColorWell* colourWell() const { return colour_; }
    QToolButton* styleMenu() const { return style_; }
    kit::Popover* symbolPopover() const { return popover_; }
    // The picker while its popover is open, else null.
    SymbolPicker* symbolPicker() const;
    // The record the editor shows now.
    const AnimationSettings& shown() const { return shown_; }
    // The side of the symbol preview in points (scaling × 35).
    double previewSide() const { return shown_.scaling * 35.0; }

private:
    void apply(const AnimationSettings& record);
    void toggleSymbolPicker();
    void pick(const std::string& name);

    Dovovo6Store& store_;
    QUuid layerID_;
    ClickSide side_;
    AnimationSettings shown_;
    QToolButton* symbol_;
    UndoableDovovoSliderWithHeading* duration_;
    UndoableDovovoSliderWithHeading* size_;
    QToolButton* durationReset_;
    QToolButton* sizeReset_;
    QCheckBox* depth_;
    ColorWell* colour_;
    QToolButton* style_;
    kit::Popover* popover_;
    std::shared_ptr<UndoableBinding<Dovovo6State, bool>> depthBinding_;
    std::shared_ptr<UndoableBinding<Dovovo6State, std::string>> timingBinding_;
};

class DOVOVO6_EXPORT ClickAnimationSettingsView : public QWidget {
    Q_OBJECT
public:
    // `inputReadable`: whether clicks in other clients can be read (null: the accessibility
    // permission's answer).
    // `waylandSession`: whether this is a Wayland session, where no application hears the
    // clicks in other applications (null: as chosen at start); the row then says so.
    ClickAnimationSettingsView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                               std::function<bool()> inputReadable = nullptr, QWidget* parent = nullptr,
                               std::function<bool()> waylandSession = nullptr);
    ~ClickAnimationSettingsView() override;

    QPushButton* button() const { return button_; }
    kit::Popover* popover() const { return popover_; }
    // Shown on a Wayland session only.
    QLabel* waylandNote() const { return waylandNote_; }
    // The two editors while the popover exists (made when it first opens).
    AnimationSettingsEditor* leftEditor() const { return left_; }
    AnimationSettingsEditor* rightEditor() const { return right_; }

private:
    void openPopover();

    Dovovo6Store& store_;
    Preferences& preferences_;
    QUuid layerID_;
    QPushButton* button_;
    QLabel* waylandNote_;
    kit::Popover* popover_;
    AnimationSettingsEditor* left_ = nullptr;
    AnimationSettingsEditor* right_ = nullptr;
};

}  // namespace dovovo
