#include "Dovovo6/Views/Properties/SliderWithHeading.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace dovovo {

SliderWithHeading::SliderWithHeading(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), scale_(options_.step > 0 ? 1.0 / options_.step : 100.0) {
    auto* heading = new QLabel(options_.heading, this);
    heading->setVisible(options_.headingShown);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setAccessibleName(options_.heading);
    slider_->setObjectName(options_.heading);
    slider_->setRange(toTicks(options_.minimum), toTicks(options_.maximum));
    slider_->setSingleStep(options_.step > 0 ? 1 : std::max(1, int(scale_)));
    slider_->setPageStep(options_.pageStep > 0 ? std::max(1, int(std::lround(options_.pageStep * scale_)))
                                               : std::max(1, (slider_->maximum() - slider_->minimum()) / 10));
    valueLabel_ = new QLabel(this);
    valueLabel_->setMinimumWidth(valueLabel_->fontMetrics().horizontalAdvance(
        shownText(std::max(std::abs(options_.minimum), std::abs(options_.maximum))) + "-"));
    if (options_.compact) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(heading);
        layout->addWidget(slider_, 1);
        layout->addWidget(valueLabel_);
    } else {
        auto* layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(heading, 0, 0);
        layout->addWidget(valueLabel_, 0, 1, Qt::AlignRight);
        layout->addWidget(slider_, 1, 0, 1, 2);
    }
    setValue(options_.minimum);
    connect(slider_, &QSlider::valueChanged, this, [this](int ticks) {
        value_ = fromTicks(ticks);
        valueLabel_->setText(shownText(value_));
        emit valueEdited(value_);
    });
    connect(slider_, &QSlider::sliderPressed, this, &SliderWithHeading::dragBegan);
    connect(slider_, &QSlider::sliderReleased, this, &SliderWithHeading::dragEnded);
}

void SliderWithHeading::setValue(double value) {
    value_ = value;
    {
        QSignalBlocker quiet(slider_);
        slider_->setValue(toTicks(std::clamp(value, options_.minimum, options_.maximum)));
    }
    // A value a little beyond the range reads as stored (150 % of a 0...100 slider); one no
    // text can hold (1e308, not a number) reads as the nearest end, and stays stored as it is.
    const bool showable = std::isfinite(value) && std::abs(value) < 1e6;
    valueLabel_->setText(shownText(showable ? value : std::isnan(value) ? options_.minimum
                                                                        : std::clamp(value, options_.minimum, options_.maximum)));
}

QString SliderWithHeading::shownText(double value) const {
    return valueText(value * options_.displayFactor, options_.units, options_.decimals);
}

QString SliderWithHeading::valueText(double value, const QString& units, int decimals) {
    QString text = QString::number(std::isfinite(value) ? value : 0.0, 'f', std::max(0, decimals));
    if (text.startsWith('-') && text.toDouble() == 0) text.remove(0, 1);
    return units.isEmpty() ? text : text + " " + units;
}

double SliderWithHeading::fromTicks(int ticks) const {
    if (options_.step > 0) {
        // On a grid of whole fractions (hundredths) a tick reads back as the decimal it names:
        // 0.33, not 0.33 plus the error of adding steps up.
        const double first = options_.minimum * scale_;
        if (scale_ == std::round(scale_) && first == std::round(first)) return ticks / scale_;
        return options_.minimum + (ticks - toTicks(options_.minimum)) * options_.step;
    }
    return ticks / scale_;
}

int SliderWithHeading::toTicks(double value) const {
    if (!std::isfinite(value)) value = options_.minimum;
    if (options_.step > 0) return int(std::lround(options_.minimum / options_.step)) +
                                  int(std::lround((value - options_.minimum) / options_.step));
    return int(std::lround(value * scale_));
}

}  // namespace dovovo
