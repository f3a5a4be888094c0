#include "Dovovo6/Views/Properties/EditableText.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace dovovo {

EditableText::EditableText(const std::string& initialText, Callback onChanged, Callback onSetTextValue,
                           QWidget* parent)
    : QLineEdit(QString::fromStdString(initialText), parent), onChanged_(std::move(onChanged)),
      onSetTextValue_(std::move(onSetTextValue)) {
    setPlaceholderText(QString());
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onChanged_) onChanged_(text.toStdString());
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (onSetTextValue_) onSetTextValue_(text().toStdString());
    });
}

void EditableText::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        clearFocus();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QRect EditableText::textArea() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The line edit keeps two pixels on either side of its contents for the cursor.
    constexpr int kCursorMargin = 2;
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(kCursorMargin, 0, -kCursorMargin, 0);
}

QString EditableText::shownText() const {
    if (hasFocus() || echoMode() != QLineEdit::Normal) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, textArea().width()));
}

void EditableText::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Too wide and not being edited: the frame as the line edit draws it, then the
    // shortened text where its text would be.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

bool EditableText::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && shownText() != text()) {
        const QString hint = toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint.isEmpty() ? text() : text() + "\n" + hint,
                           this);
        return true;
    }
    return QLineEdit::event(event);
}

}  // namespace dovovo
