// A text tool button that a row may make narrower than its text: it then draws the text
// shortened with "…" to the room inside it, and its tooltip names the whole text. text()
// stays whole (the accessible name and the interface map read it). Its own size hint is
// always that of the whole text; a row narrows it with setMaximumWidth.
//
//   auto* name = new ElidingToolButton(parent);
//   name->setText(longName);
//   name->setMaximumWidth(std::max(name->leastWidth(), room));
//
// Main thread.
#pragma once

#include <QToolButton>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT ElidingToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit ElidingToolButton(QWidget* parent = nullptr);

    // The text as drawn at the button's width now: the whole text when it has room.
    QString shownText() const;
    // The whole text when it is shortened, else the button's own tooltip.
    QString shownToolTip() const;
    // The width the whole text asks for (the button's size hint, whatever its maximum).
    int naturalWidth() const;
    // The narrowest width it makes do with: room for about three characters and "…", or the
    // whole text when that is shorter.
    int leastWidth() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth(const QString& text) const;
    // Everything of the button's width that is not its text (frame, padding, menu arrow).
    int chromeWidth() const;
};

}  // namespace dovovo
