#include "Dovovo6/Views/Properties/MinimalColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace dovovo {

namespace {
MinimalColorWell::Chooser& chooser() {
    static MinimalColorWell::Chooser c;
    return c;
}
}  // namespace

void MinimalColorWell::setChooser(Chooser c) { chooser() = std::move(c); }

MinimalColorWell::MinimalColorWell(const QString& help, bool opacity, QWidget* parent)
    : QToolButton(parent), opacity_(opacity) {
    setToolTip(help);
    setAccessibleName(help);
    setColour(Qt::transparent);
    connect(this, &QToolButton::clicked, this, [this] {
        QColor chosen;
        if (chooser()) {
            chosen = chooser()(colour_, opacity_);
        } else {
            QColorDialog::ColorDialogOptions flags;
            if (opacity_) flags |= QColorDialog::ShowAlphaChannel;
            chosen = QColorDialog::getColor(colour_, this, toolTip(), flags);
        }
        if (!chosen.isValid()) return;
        setColour(chosen);
        emit colourChosen(chosen);
    });
}

void MinimalColorWell::setColour(const QColor& colour) {
    colour_ = colour;
    QPixmap p(22, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.fillRect(0, 0, 11, 8, Qt::lightGray);
    painter.fillRect(11, 8, 11, 8, Qt::lightGray);
    painter.fillRect(p.rect(), colour);
    painter.setPen(Qt::darkGray);
    painter.drawRect(p.rect().adjusted(0, 0, -1, -1));
    painter.end();
    setIcon(QIcon(p));
    setIconSize(p.size());
}

}  // namespace dovovo
