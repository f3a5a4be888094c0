// A one-line text field that reports every change of its text through `onChanged` and the
// text committed with Return through `onSetTextValue`. Escape only drops the focus: the
// text stays as typed and nothing is reported. The field takes focus only when the user
// clicks it or moves keyboard focus into it. While it has no focus, a text wider than the
// field is drawn shortened with "…" and its tooltip holds the whole text; being edited, the
// field shows and scrolls the whole text as usual. Main thread.
//
//   auto* name = new dovovo::EditableText("Layer 1",
//       [](const std::string& t) { /* every edit */ },
//       [](const std::string& t) { /* Return */ });
#pragma once

#include <functional>
#include <string>

#include <QLineEdit>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT EditableText : public QLineEdit {
    Q_OBJECT
public:
    using Callback = std::function<void(const std::string&)>;
    EditableText(const std::string& initialText, Callback onChanged, Callback onSetTextValue,
                 QWidget* parent = nullptr);

    // What the field draws now: the text, or, without focus and too wide for the field, the
    // text shortened with "…" at its end.
    QString shownText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The rectangle the text is drawn in, inside the frame and the margins.
    QRect textArea() const;

    Callback onChanged_;
    Callback onSetTextValue_;
};

}  // namespace dovovo
