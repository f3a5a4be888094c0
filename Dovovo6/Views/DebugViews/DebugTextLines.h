// The text lines of the debug panels: each is a plain-text label whose accessible name is
// the line as shown, so whoever reads the window by name reads what is on screen. Also
// the wait for start-up that panels opened early use, and the hover pictures. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class Dovovo6Store;
class RenderingStore;

namespace debugtext {

QLabel* line(const QString& text, QWidget* parent);
// The column of `host`'s lines: no margins, 2 between lines.
QVBoxLayout* column(QWidget* host);
// A new text (and name); nothing when unchanged.
void set(QLabel* label, const QString& text);
// `texts` as the lines of `block` (the labels among its direct children, in its layout): the
// labels there take the texts in order and show, new ones are added for the rest, and those
// left over are hidden and deleted later.
void setLines(QWidget* block, const QStringList& texts);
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

// A subscriber that, for each value, calls `f` on the main queue unless `alive` has gone by
// then (the panel that holds it was deleted).
template <class F>
auto onMain(const std::shared_ptr<bool>& alive, F f) {
    std::weak_ptr<bool> weak = alive;
    return [weak, f](const auto&) {
        qtr::mainQueue().post([weak, f] {
            if (!weak.expired()) f();
        });
    };
}

// Calls `ready` once both holders hold their stores: at once when start-up has made them,
// else on the main queue after `startUpComplete` turns true. Nothing after `owner` is gone.
// The holders are read when it is time, so they must outlive `owner`.
qtr::rx::Cancellable whenStarted(const std::shared_ptr<RenderingStore>& rendering,
                                 const std::shared_ptr<Dovovo6Store>& store,
                                 const qtr::rx::CurrentValueSubject<bool>& startUpComplete, QObject* owner,
                                 std::function<void()> ready);

}  // namespace debugtext
}  // namespace dovovo
