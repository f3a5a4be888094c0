// A button whose popover offers to make one capture layer pixel-exact on the canvas: the
// canvas becomes the layer's native frame size (in the screen's pixels, "Retina mode" on) or
// that size in the screen's points (off), the layer is scaled to 1:1 and centred, as one
// undo step "Set Canvas 1:1". "Retina mode" shows only on a screen whose scale is not 1.
// A target of zero or one that is not a finite number is refused: Update stays disabled.
//
//   auto* prompt = new OneToOnePrompt(store, preset, layer, tr("Sizing Tools"), parent);
//   prompt->button()->setIcon(...);
//
// The screen is the layer's display, else the first connected screen. The popover is the
// kit's: under the button, or over it near the bottom of the screen; Escape or a click
// outside closes it as Cancel does. Main thread.
#pragma once

#include <optional>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Extensions/Screen.h"

namespace dovovo {

namespace kit {
class Popover;
}

// The canvas size to offer: the native size unchanged in retina mode on a screen whose scale
// is not exactly 1, else the native size divided by the scale (1 when absent). Not rounded.
DOVOVO6_EXPORT qtr::Size oneToOneTargetSize(qtr::Size nativeSize, std::optional<double> scale, bool retinaMode);
// Both sides finite and above zero.
DOVOVO6_EXPORT bool isUsableCanvasSize(qtr::Size size);

class DOVOVO6_EXPORT OneToOnePrompt : public QWidget {
    Q_OBJECT
public:
    OneToOnePrompt(Dovovo6Store& store, Preset preset, PresetLayer layer, QString heading, QWidget* parent = nullptr);
    ~OneToOnePrompt() override;

    QToolButton* button() const { return button_; }
    // The popover (null until first opened) and its parts.
    kit::Popover* popover() const { return popover_; }
    QCheckBox* retinaToggle() const { return retina_; }
    QLabel* canvasLine() const { return canvasLine_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* cancelButton() const { return cancel_; }

    bool retinaMode() const { return retinaMode_; }
    std::optional<qtr::Screen> screen() const;
    qtr::Size nativeSize() const;
    qtr::Size targetSize() const;

    void open();
    void cancel();
    void confirm();

private:
    void buildPopover();
    void refreshPopover();

    Dovovo6Store& store_;
    Preset preset_;
    PresetLayer layer_;
    QString heading_;
    bool retinaMode_ = true;
    QToolButton* button_ = nullptr;
    kit::Popover* popover_ = nullptr;
    QCheckBox* retina_ = nullptr;
    QLabel* retinaPlaceholder_ = nullptr;
    QLabel* canvasLine_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace dovovo
