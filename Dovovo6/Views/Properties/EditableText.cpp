#include "Dovovo6/Views/Properties/EditableText.h"

#include <QKeyEvent>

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

}  // namespace dovovo
