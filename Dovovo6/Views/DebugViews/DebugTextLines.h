// The text lines of the debug panels: each is a plain-text label whose accessible name is
// the line as shown, so whoever reads the window by name reads what is on screen. Also
// the wait for start-up that panels opened early use, and the hover pictures. Main thread.
#pragma once

#include <functional>

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

class ApplicationContext;

namespace debugtext {

QLabel* line(const QString& text, QWidget* parent);
// A new text (and name); nothing when unchanged.
void set(QLabel* label, const QString& text);
// Red text while `red`, the palette's otherwise.
void setRed(QLabel* label, bool red);
// The visible lines below `root`, top to bottom (labels only; tests and tools).
QStringList visibleLines(const QWidget* root);

// The picture shown over `host` while the pointer rests on a tag: a centred label on black
// that lets the pointer through.
QLabel* hoverPicture(QWidget* host, const QString& objectName, const QString& accessibleName);
// Where a hover picture of `side` points square goes: centred on `centre` (host coordinates),
// moved as little as it takes to lie wholly inside the host where the host has room for it
// (a tag near a window's edge would otherwise show a cut picture).
DOVOVO6_EXPORT QRect hoverPictureFrame(const QWidget* host, QPoint centre, int side);

// Calls `ready` once the context holds its stores: at once when start-up has made them, else
// on the main queue after start-up completes. Nothing after `owner` is gone.
qtr::rx::Cancellable whenStarted(ApplicationContext& context, QObject* owner, std::function<void()> ready);

}  // namespace debugtext
}  // namespace dovovo
