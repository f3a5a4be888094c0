#include "Dovovo6/Views/DebugViews/OptionIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace dovovo {

QColor OptionIndicator::colour(State state) {
    switch (state) {
    case State::on: return QColor(52, 199, 89);
    case State::off: return QColor(142, 142, 147);
    case State::undetermined: return QColor(255, 149, 0);
    }
    return QColor(142, 142, 147);
}

OptionIndicator::OptionIndicator(const QString& name, State state, QWidget* parent)
    : QLabel(name, parent), state_(state), drawn_(colour(state)) {
    setObjectName("optionIndicator");
    setAccessibleName(name);
    setWordWrap(true);
    setContentsMargins(4, 0, 4, 0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    fade_.setDuration(550);
    fade_.setEasingCurve(QEasingCurve::InQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        drawn_ = v.value<QColor>();
        update();
    });
}

void OptionIndicator::setState(State state) {
    if (state == state_) return;
    const bool wasOn = state_ == State::on;
    const bool isOn = state == State::on;
    state_ = state;
    fade_.stop();
    // Only a change of "is it green" animates, and only away from green.
    if (wasOn && !isOn) {
        fade_.setStartValue(drawn_);
        fade_.setEndValue(colour(state));
        fade_.start();
    } else {
        drawn_ = colour(state);
        update();
    }
}

void OptionIndicator::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(path, drawn_);
    }
    QLabel::paintEvent(event);
}

}  // namespace dovovo
