// The panels' slider row: a heading, the value with its units, and a slider over a range of
// doubles. The compact form puts heading, slider and value on one line; the other form puts
// the heading and the value above the slider. The value shows without decimals unless
// the options ask for some. Disabling
// the row keeps its value.
//
//   auto* row = new SliderWithHeading({.heading = "Volume", .units = "%", .minimum = 0, .maximum = 100});
//   connect(row, &SliderWithHeading::valueEdited, ...);   // user edits only
//
// Main thread.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT SliderWithHeading : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString heading;
        QString units;
        double minimum = 0;
        double maximum = 1;
        double step = 0;  // 0: continuous (hundredths)
        // A click on the track beside the handle (and Page Up/Down); 0: a tenth of the range.
        double pageStep = 0;
        // The value text shows the value times this (a fraction as a percentage: 100).
        double displayFactor = 1;
        bool compact = true;
        int decimals = 0;  // of the value text
        // False where the owner labels the row itself: the heading still names the slider
        // (its accessible name) but is not drawn.
        bool headingShown = true;
    };
    explicit SliderWithHeading(Options options, QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows a value (clamped to the range for the slider; the text shows the value as given,
    // or the nearest end for one beyond a million or not a number) without reporting an edit.
    void setValue(double value);
    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return valueLabel_; }
    const Options& options() const { return options_; }
    // The value text: no decimals (or as many as asked for), then the units.
    static QString valueText(double value, const QString& units, int decimals = 0);
    // What the row shows for a value: its valueText after the display factor.
    QString shownText(double value) const;

signals:
    // A value the user set (drag, key, click).
    void valueEdited(double value);
    void dragBegan();
    void dragEnded();

private:
    double fromTicks(int ticks) const;
    int toTicks(double value) const;

    Options options_;
    double scale_;
    double value_ = 0;
    QSlider* slider_;
    QLabel* valueLabel_;
};

}  // namespace dovovo
