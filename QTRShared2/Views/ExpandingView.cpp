#include "QTRShared2/Views/ExpandingView.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace qtr {

void ExpandingViewState::setMaxWidth(double width) {
    if (width == maxWidth_) return;
    maxWidth_ = width;
    emit maxWidthChanged(width);
}

ExpandingView::ExpandingView(ExpandingViewState* state, QWidget* content, QWidget* parent)
    : QWidget(parent), state_(state), content_(content) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (state_) {
        connect(state_, &ExpandingViewState::maxWidthChanged, this, &ExpandingView::applyMinWidth);
        applyMinWidth(state_->maxWidth());
    }
    QTimer::singleShot(0, this, &ExpandingView::measure);
}

void ExpandingView::applyMinWidth(double width) {
    minWidth_ = width;
    setMinimumWidth(static_cast<int>(std::ceil(width)));
    // Measuring again after every change lets a wider view win back a width that a
    // narrower view's later update took.
    measure();
}

void ExpandingView::measure() {
    if (!state_) return;
    const double measured = std::max(content_->sizeHint().width(), content_->minimumSizeHint().width());
    if (measured > state_->maxWidth()) {
        // Applied later on the main loop, without comparing again: the last update wins.
        QPointer<ExpandingViewState> state = state_;
        QTimer::singleShot(0, state, [state, measured] {
            if (state) state->setMaxWidth(measured);
        });
    }
}

void ExpandingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    measure();
}

bool ExpandingView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) measure();
    return QWidget::event(event);
}

QWidget* textField(const QString& label, Binding<QString> value, bool expanding, ExpandingViewState* state,
                   QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    if (expanding) {
        layout->addWidget(new ExpandingView(state, text), 0, Qt::AlignVCenter);
    } else {
        layout->addWidget(text, 0, Qt::AlignVCenter);
    }
    auto* field = new QLineEdit(row);
    field->setPlaceholderText(label);
    field->setFrame(true);
    if (value.get) field->setText(value.get());
    if (value.set) QObject::connect(field, &QLineEdit::textEdited, field, [value](const QString& t) { value.set(t); });
    layout->addWidget(field, 1, Qt::AlignVCenter);
    return row;
}

QWidget* expandingTextField(const QString& label, Binding<QString> value, ExpandingViewState* state, QWidget* parent) {
    return textField(label, std::move(value), true, state, parent);
}

}  // namespace qtr
