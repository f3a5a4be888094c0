// A small transient window anchored to the control that opens it: a frameless tool window
// (not a Qt popup, so a colour dialog or a nested popover opened from it does not close
// it) placed against one edge of its anchor and kept on the anchor's screen. Main thread
// only.
//
//   auto* popover = new dovovo::kit::Popover(button);          // a child of the button
//   popover->setContent(new PresetNameForm);                   // owned by the popover
//   QObject::connect(button, &QPushButton::clicked, popover, &dovovo::kit::Popover::open);
//   QObject::connect(popover, &dovovo::kit::Popover::closed, [&] { showingForm = false; });
//
// It closes on Escape, on a click outside it (its own child windows, such as a dialog
// or a nested popover opened from its content, count as inside; a press on the anchor
// only closes it, so the anchor's click does not open it again), when the application
// is deactivated, and when the anchor is hidden. Closing hides it; it can be opened
// again with its content as it was. `closed` is emitted once per opening, whatever
// closed it. Destroying the anchor destroys the popover.
//
// The interface map names the popover after its anchor (its window has no title), so a
// test finds the window of the button "Add Layer" under the title "Add Layer".
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <QPointer>
#include <QWidget>

namespace dovovo::kit {

class DOVOVO6_EXPORT Popover : public QWidget {
    Q_OBJECT
public:
    // The anchor edge the popover lies against.
    enum class Edge { bottom, top, trailing, leading };
    // Why a popover closed.
    enum class Reason { programmatic, escape, outsideClick, deactivation, anchorHidden };

    explicit Popover(QWidget* anchor, Edge edge = Edge::bottom);
    ~Popover() override;

    // The popover's content (null until set). A new content (or none) replaces the old, which
    // is deleted on a later turn of the event loop, so its own handler may ask for this.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QWidget* anchor() const { return anchor_; }
    Edge edge() const { return edge_; }

    bool isOpen() const { return open_; }
    // Why it closed last (programmatic until it has closed once).
    Reason lastCloseReason() const { return lastReason_; }

    // Where the popover goes for a size, given its anchor's rectangle and the screen's
    // available area (global coordinates): against the chosen edge, centred along it,
    // moved onto the area, and onto the opposite edge when the chosen one has no room.
    static QRect placement(const QRect& anchor, QSize size, const QRect& area, Edge edge);

public slots:
    // Places the popover against its anchor, shows and activates it. Nothing when already
    // open, or when the anchor is not visible.
    void open();
    // Closes it (programmatic); nothing when not open.
    void close();

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void closeFor(Reason reason);
    void place();
    bool ownsWindow(const QWidget* window) const;

    QPointer<QWidget> anchor_;
    QPointer<QWidget> content_;
    Edge edge_;
    bool open_ = false;
    Reason lastReason_ = Reason::programmatic;
    QMetaObject::Connection stateConnection_;
};

}  // namespace dovovo::kit
