#include "Dovovo6/Views/DebugViews/NamedDivider.h"

#include <QHBoxLayout>
#include <QPainter>

namespace dovovo {

NamedDivider::NamedDivider(const QString& name, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    setObjectName("namedDivider");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->addSpacing(25);
    label_ = new QLabel(name, this);
    QFont bold = label_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 0.9);
    label_->setFont(bold);
    label_->setContentsMargins(4, 4, 4, 4);
    label_->setAutoFillBackground(true);
    label_->setBackgroundRole(QPalette::Window);
    row->addWidget(label_);
    row->addStretch(1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing);
    }
}

void NamedDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int y = height() / 2;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(3, y, width() - 3, y);
    painter.fillRect(QRect(3, 3, 25, height() - 6), palette().color(QPalette::WindowText));
}

}  // namespace dovovo
