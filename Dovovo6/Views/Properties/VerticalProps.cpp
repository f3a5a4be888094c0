#include "Dovovo6/Views/Properties/VerticalProps.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QFrame>

namespace dovovo {

namespace {

// Where a control's first line of text sits, from its top (at its preferred height): the
// middle line of a one-line control, the first line of a text area.
int firstBaseline(const QWidget* control) {
    const QFontMetrics fm = control->fontMetrics();
    const int height = control->sizeHint().height();
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(control); area && height > 2 * fm.height())
        return area->frameWidth() + 4 + fm.ascent();  // the text area's frame and document margin
    return (height - fm.height()) / 2 + fm.ascent();
}

}  // namespace

VerticalProps::VerticalProps(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setColumnStretch(1, 1);
}

QLabel* VerticalProps::addRow(const QString& label, QWidget* control) {
    auto* l = new QLabel(label, this);
    l->setBuddy(control);
    addRow(l, control);
    return l;
}

void VerticalProps::addRow(QWidget* label, QWidget* control) {
    // Both at the top of the row; the label moved down until its baseline meets the
    // control's first one (the grid itself has no baseline alignment).
    if (auto* text = qobject_cast<QLabel*>(label)) {
        text->setAlignment(Qt::AlignRight | Qt::AlignTop);
        const int offset = std::max(0, firstBaseline(control) - text->fontMetrics().ascent());
        text->setContentsMargins(0, offset, 0, 0);
    }
    grid_->addWidget(label, rows_, 0, Qt::AlignRight | Qt::AlignTop);
    grid_->addWidget(control, rows_, 1, Qt::AlignLeft | Qt::AlignTop);
    ++rows_;
}

}  // namespace dovovo
