#include "Dovovo6/Views/Properties/VerticalProps.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QFrame>

namespace dovovo {

namespace {

// The first widget a box layout shows (not hidden on purpose), or null.
const QWidget* firstShownWidget(const QBoxLayout* box) {
    for (int i = 0; i < box->count(); ++i)
        if (auto* w = box->itemAt(i)->widget(); w && !w->isHidden()) return w;
    return nullptr;
}

// Where a control's first line of text sits, from its top (at its preferred height): the
// middle line of a one-line control, the first line of a text area, and of a group of
// controls in a box layout that of its first control (in a row, placed in the row's middle).
int firstBaseline(const QWidget* control) {
    const QFontMetrics fm = control->fontMetrics();
    const int height = control->sizeHint().height();
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(control); area && height > 2 * fm.height())
        return area->frameWidth() + 4 + fm.ascent();  // the text area's frame and document margin
    if (auto* box = qobject_cast<const QBoxLayout*>(control->layout())) {
        if (const QWidget* first = firstShownWidget(box)) {
            const QMargins m = box->contentsMargins();
            if (box->direction() == QBoxLayout::TopToBottom) return m.top() + firstBaseline(first);
            if (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft) {
                const int inner = height - m.top() - m.bottom();
                const int own = first->sizeHint().height();
                // A control that cannot grow sits in the row's middle; one that can fills it.
                const bool fills = first->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag;
                return m.top() + (fills ? (inner - fm.height()) / 2 + fm.ascent() : (inner - own) / 2 + firstBaseline(first));
            }
        }
    }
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

void VerticalProps::addRow(QWidget* control) {
    grid_->addWidget(control, rows_, 1, Qt::AlignLeft | Qt::AlignTop);
    ++rows_;
}

void VerticalProps::addWideRow(QWidget* widget) {
    grid_->addWidget(widget, rows_, 0, 1, 2);
    ++rows_;
}

QWidget* VerticalProps::labelAt(int row) const {
    auto* item = grid_->itemAtPosition(row, 0);
    if (!item || !item->widget()) return nullptr;
    // A row across both columns has no label.
    int r = 0, c = 0, rs = 0, cs = 0;
    grid_->getItemPosition(grid_->indexOf(item->widget()), &r, &c, &rs, &cs);
    return cs == 1 ? item->widget() : nullptr;
}

}  // namespace dovovo
