// The area selection's panel: what to do, the selected size in pixels with a menu of
// standard sizes and two typed-size fields, and the keyboard shortcuts. It changes no
// state itself: picked and typed sizes and the fields' focus go to the change delegate.
#pragma once

#include <functional>
#include <memory>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "QTRShared2/Views/Binding.h"
#include "QTRVideo2/AreaSelection/SelectAreaResolutions.h"
#include "QTRVideo2/AreaSelection/SelectionAreaState.h"
#include "QTRVideo2/AreaSelection/StepperField.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT SelectionAreaOverlay : public QFrame {
public:
    SelectionAreaOverlay(SelectionAreaState& state, std::shared_ptr<SelectAreaResolutions> resolutions,
                         SelectionAreaChangeDelegate* handler, QWidget* parent = nullptr);
    ~SelectionAreaOverlay() override;

    // The standard size within one pixel of the selection, else "Empty" or "Custom".
    VideoRenderSettings settingMatchingViewFrame() const;
    Size pixelSize() const;
    Binding<double> widthBinding();
    Binding<double> heightBinding();
    QString sizeText() const;
    void refresh();
    // When off, the heading shows only the instruction: no size, menu or fields.
    bool showRectDimensionsWhenSelecting() const { return showRectDimensionsWhenSelecting_; }
    void setShowRectDimensionsWhenSelecting(bool show);
    QWidget* dimensions() const { return dimensions_; }

private:
    void rebuildMenu();
    SelectionAreaState& state_;
    std::shared_ptr<SelectAreaResolutions> resolutions_;
    SelectionAreaChangeDelegate* handler_;
    bool widthFocused_ = false, heightFocused_ = false;
    bool showRectDimensionsWhenSelecting_ = true;
    QWidget* dimensions_;
    QLabel* sizeLabel_;
    QToolButton* menuButton_;
    StepperField* width_;
    StepperField* height_;
    rx::CancellableSet subscriptions_;
};

}  // namespace qtr
