// The control that sets the capture (render) rate of the selected preset: a menu of fixed
// rates or a slider from 5 to 60. Every choice is one undo step "Change Capture FPS".
// Without a selected preset it shows 30 and changes nothing. Main thread; the store must
// outlive the control.
#pragma once

#include <vector>

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"

namespace dovovo {

class DOVOVO6_EXPORT CaptureRateControl : public QWidget {
    Q_OBJECT
public:
    CaptureRateControl(Dovovo6Store& store, bool useDropdownSelection, std::vector<int> options, int maxSliderWidth,
                       QWidget* parent = nullptr);

    // The selected preset's target rate; 30 without one.
    static double currentRate(const Dovovo6State& state);
    // The option nearest the rate truncated to a whole number (the first of equally near
    // ones); 30 when there are no options.
    static int nearestOption(const std::vector<int>& options, double rate);
    // The action for a new rate: none without a selected preset.
    static std::unique_ptr<Action> rateAction(const Dovovo6State& state, double rate);

    void choose(double rate);
    QToolButton* menuButton() const { return menu_; }
    UndoableDovovoSliderWithHeading* slider() const { return slider_; }

private:
    Dovovo6Store& store_;
    std::vector<int> options_;
    QToolButton* menu_ = nullptr;
    UndoableDovovoSliderWithHeading* slider_ = nullptr;
};

}  // namespace dovovo
