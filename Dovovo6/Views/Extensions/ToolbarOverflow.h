// The "»" button of a toolbar that is not docked in a main window. Qt gives such a toolbar a
// menu for the items it has no room for, which cannot hold widgets: with only widget items
// left out, the button is disabled and leads nowhere. Made to open a popup holding the items
// left out, each itself (the same widget, working as in the row), until the popup closes
// and they go back to their places in the toolbar. The button is named "More Toolbar Items".
//
//   auto* bar = new QToolBar(parent);
//   bar->addWidget(group);
//   new ToolbarOverflow(bar);  // owned by the toolbar
//
// Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

class QAction;
class QFrame;
class QToolBar;
class QToolButton;

namespace dovovo {

class DOVOVO6_EXPORT ToolbarOverflow : public QObject {
    Q_OBJECT
public:
    explicit ToolbarOverflow(QToolBar* toolbar);

    // The toolbar's "»" button (null when the toolbar has none).
    QToolButton* button() const { return button_; }
    // The popup with the items left out, while it is open (else null).
    QFrame* popup() const { return popup_; }
    // Opens the popup below the button with the items the row has no room for; none: nothing.
    void open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The actions whose widgets the row has hidden for want of room.
    std::vector<QAction*> leftOut() const;
    // The button is enabled while the row leaves an item out.
    void sync();
    void putBack();

    QToolBar* toolbar_;
    QPointer<QToolButton> button_;
    QPointer<QFrame> popup_;
    // The same two as plain objects, for telling the watched one: an object being destroyed is
    // no longer of its own type, and reading a typed pointer to it then is undefined.
    QPointer<QObject> buttonObject_;
    QPointer<QObject> popupObject_;
    // The items in the popup and the action each goes back before (null: at the end).
    std::vector<std::pair<QPointer<QAction>, QPointer<QAction>>> moved_;
    bool syncQueued_ = false;
};

}  // namespace dovovo
