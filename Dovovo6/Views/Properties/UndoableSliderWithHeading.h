// The panels' undoable slider: a slider row (SliderWithHeading) over an UndoableBinding of a
// double, in the compact or the standard form as the "useCompactSliders" preference says,
// swapped live when it changes; the binding and its value stay. A drag is one undo step
// named by the binding, a key press or page click one step of its own.
//
//   auto binding = undoableSpecBinding(store, layerID, specpaths::audioVolumePercent(), 100, "Change Volume");
//   auto* slider = new UndoableDovovoSliderWithHeading({.heading = "Volume", .units = "%", .maximum = 200},
//                                                      std::move(binding), preferences);
//
// A form swapped mid-drag closes the drag's step first. Main thread.
#pragma once

#include <memory>

#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6State.h"
#include "Dovovo6/Models2/store/UndoableBinding.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class DOVOVO6_EXPORT UndoableDovovoSliderWithHeading : public QWidget {
public:
    using Binding = UndoableBinding<Dovovo6State, double>;
    struct Options {
        QString heading;
        QString units;
        double minimum = 0;
        double maximum = 1;
        double step = 0;
        double pageStep = 0;       // see SliderWithHeading::Options
        double displayFactor = 1;  // likewise
        int decimals = 0;  // of the value text
        bool headingShown = true;  // see SliderWithHeading::Options
    };
    UndoableDovovoSliderWithHeading(Options options, std::shared_ptr<Binding> binding, Preferences& preferences,
                                    QWidget* parent = nullptr);
    ~UndoableDovovoSliderWithHeading() override;

    SliderWithHeading* row() const { return row_; }
    // The current form's value and slider.
    double value() const { return row_->value(); }
    QSlider* slider() const { return row_->slider(); }
    bool isCompact() const { return row_->options().compact; }
    Binding& binding() const { return *binding_; }

private:
    void build(bool compact);
    void followPreference();

    Options options_;
    std::shared_ptr<Binding> binding_;
    Preferences& preferences_;
    SliderWithHeading* row_ = nullptr;
    qtr::rx::Cancellable valueSubscription_;
    qtr::rx::Cancellable preferenceSubscription_;
};

}  // namespace dovovo
