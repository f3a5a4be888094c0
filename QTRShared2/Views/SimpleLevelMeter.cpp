#include "QTRShared2/Views/SimpleLevelMeter.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace qtr {

namespace {
constexpr double kBackgroundOpacity = 0.15;
}

SimpleLevelMeter::SimpleLevelMeter(QWidget* parent) : SimpleLevelMeter(60, 4, 7, parent) {}

SimpleLevelMeter::SimpleLevelMeter(double width, double radius, double height, QWidget* parent)
    : QWidget(parent), radius_(radius), height_(height), limitWidth_(width) {
    setSizePolicy(std::isfinite(limitWidth_) ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
    followApplicationState();
}

void SimpleLevelMeter::followApplicationState() {
    // A meter starts active whatever the application's state, then follows it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            const bool active = state == Qt::ApplicationActive;
            if (active != appActive_) {
                appActive_ = active;
                update();
            }
        });
    }
}

void SimpleLevelMeter::setLevel(float level) {
    if (level == level_ || (std::isnan(level) && std::isnan(level_))) return;
    level_ = level;
    update();
}

float SimpleLevelMeter::normalisedClampedLevel() const {
    if (!std::isfinite(level_)) return 0.0f;
    return std::clamp(level_, 0.0f, 1.0f);
}

QSize SimpleLevelMeter::sizeHint() const {
    const int width = std::isfinite(limitWidth_) ? static_cast<int>(std::ceil(limitWidth_)) : 60;
    return {width, static_cast<int>(std::ceil(height_))};
}

QSize SimpleLevelMeter::minimumSizeHint() const {
    if (std::isfinite(limitWidth_)) return sizeHint();
    return {0, static_cast<int>(std::ceil(height_))};
}

void SimpleLevelMeter::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void SimpleLevelMeter::paintEvent(QPaintEvent*) {
    const double width = std::isfinite(limitWidth_) ? std::min<double>(limitWidth_, this->width()) : this->width();
    const double height = std::min<double>(height_, this->height());
    const QRectF background((this->width() - width) / 2.0, (this->height() - height) / 2.0, width, height);
    QColor accent = palette().color(QPalette::Active, QPalette::Highlight);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath shape;
    shape.addRoundedRect(background, radius_, radius_);

    QColor faint = accent;
    faint.setAlphaF(static_cast<float>(kBackgroundOpacity));
    painter.fillPath(shape, faint);

    const double filled = normalisedClampedLevel() * width;
    if (filled <= 0) return;
    QColor bar = accent;
    bar.setAlphaF(isEnabled() && appActive_ ? 1.0f : static_cast<float>(kBackgroundOpacity));
    painter.setClipRect(QRectF(background.left(), background.top(), filled, height));
    painter.fillPath(shape, bar);
}

}  // namespace qtr
