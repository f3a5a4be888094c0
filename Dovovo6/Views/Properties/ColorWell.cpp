#include "Dovovo6/Views/Properties/ColorWell.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPixmap>

namespace dovovo {

namespace {
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

ColorWell::ColorWell(const QString& name, QWidget* parent) : QToolButton(parent) {
    setAccessibleName(name);
    setToolTip(name);
    setObjectName(name);
    setIconSize(QSize(28, 14));
    setAutoRaise(false);
    paintSwatch();
    connect(this, &QToolButton::clicked, this, [this] { openDialog(); });
}

void ColorWell::setColor(const QColor& colour) {
    if (!colour.isValid() || colour == colour_) return;
    colour_ = colour;
    paintSwatch();
}

void ColorWell::openDialog() {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QColorDialog(colour_, this);
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(accessibleName());
    dialog->setAccessibleName(accessibleName());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    // colorSelected comes once, when the dialog is accepted.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
        if (!chosen.isValid() || chosen == colour_) return;
        colour_ = chosen;
        paintSwatch();
        emit colorAccepted(chosen);
    });
    dialog->open();
}

QColor ColorWell::toQColor(const Color& colour) {
    const auto& c = colour.components;
    if (c.size() == 2) return QColor::fromRgbF(float(unit(c[0])), float(unit(c[0])), float(unit(c[0])), float(unit(c[1])));
    if (c.size() >= 4) return QColor::fromRgbF(float(unit(c[0])), float(unit(c[1])), float(unit(c[2])), float(unit(c[3])));
    if (c.size() == 3) return QColor::fromRgbF(float(unit(c[0])), float(unit(c[1])), float(unit(c[2])));
    return QColor(Qt::black);
}

Color ColorWell::fromQColor(const QColor& colour) {
    return Color::sRGB(colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF());
}

void ColorWell::paintSwatch() {
    QPixmap swatch(iconSize());
    swatch.fill(Qt::white);
    QPainter painter(&swatch);
    // A checkerboard under the colour shows its transparency.
    const int cell = 4;
    for (int y = 0; y < swatch.height(); y += cell)
        for (int x = 0; x < swatch.width(); x += cell)
            if (((x + y) / cell) % 2) painter.fillRect(x, y, cell, cell, QColor(200, 200, 200));
    painter.fillRect(swatch.rect(), colour_);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    setIcon(QIcon(swatch));
}

}  // namespace dovovo
