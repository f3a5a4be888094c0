// A text map of what the application shows, for tests that drive it from outside: with
// DOVOVO6_UI_MAP=FILE set, FILE is rewritten whole (a new file beside it, then a rename) 40 ms
// after the first change on screen since the last rewrite; unset, nothing is watched or walked.
//
// One line per thing, tab-separated: the kind, then key=value fields in this order
//   window   id title x y w h modal active
//   control  win name text x y w h enabled checked clipped
//   item     win menu text x y w h enabled checked separator active
//   row      win view index text x y w h selected expanded
// `id` and `win` are the X window id (decimal, as xdotool takes it) of the top-level window;
// x y w h are root-window pixels of the part that is visible (inside its window, its
// scrolled parents and the screen); booleans are "true" or "false". A window without a
// title (a popup) takes its opener's accessible name. Controls are the visible widgets with
// an accessible name or a text, and each shown tab of a tab bar (named by its accessible
// name, else its title; checked: the current tab); items are the menu bar's entries
// (menu=menubar) and those of every open menu (menu=its title, else its opener's name;
// active: the item the menu highlights, the one under the pointer after a move);
// rows are the visible rows of
// list, tree and table views (index: the row, with its parents' rows before it, dot-separated).
// Texts drop mnemonic ampersands; a tab, a line break or a backslash in a text is written
// as \t, \n or \\. Main thread.
//
//   auto map = InterfaceMap::installFromEnvironment();   // null when DOVOVO6_UI_MAP is unset
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

class QWidget;

namespace dovovo {

class DOVOVO6_EXPORT InterfaceMap : public QObject {
    Q_OBJECT
public:
    // How long after a change the file is rewritten: the changes of one turn, and of the
    // turns that follow it closely, make one write.
    static constexpr std::chrono::milliseconds kRewriteDelay{40};

    // Watches the application's windows and keeps `path` up to date (written once at once).
    // The rewrite waits on `scheduler` (the main queue's timers unless a test gives its own
    // clock); it must run its work on the main thread.
    explicit InterfaceMap(QString path, QObject* parent = nullptr);
    InterfaceMap(QString path, std::shared_ptr<qtr::rx::Scheduler> scheduler, QObject* parent = nullptr);
    ~InterfaceMap() override;

    // An installed map when DOVOVO6_UI_MAP names a file; null otherwise.
    static std::unique_ptr<InterfaceMap> installFromEnvironment();

    // The map of everything visible now.
    static QString describe();
    // A control's accessible name: the one set on it, else its label (its own text, or the
    // label that names it as its buddy), else its help text (the tooltip). No ampersands.
    static QString accessibleNameOf(const QWidget* widget);
    // How many times the file was written (tests).
    int writes() const { return writes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write();

    QString path_;
    QString last_;
    std::shared_ptr<qtr::rx::Scheduler> scheduler_;
    // The last rewrite asked for (cancelled with the map), and whether it still waits.
    qtr::rx::Cancellable rewrite_;
    bool rewritePending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int writes_ = 0;
    bool reportedError_ = false;
};

}  // namespace dovovo
