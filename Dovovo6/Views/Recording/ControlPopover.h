// The small window a recording control opens against itself (the options, the history, the
// control panel's parts): frameless, placed under its anchor on the anchor's screen, closed
// by Escape, by a press outside it (a press on the anchor only closes it) and when its
// anchor is hidden. `closed` once per opening. Destroying the anchor destroys it. Main thread.
//
//   auto* popover = new ControlPopover(button);
//   popover->setContent(new PartsForm);
//   connect(button, &QToolButton::clicked, popover, &ControlPopover::open);
#pragma once

#include <QPointer>
#include <QWidget>

namespace dovovo {

class ControlPopover : public QWidget {
    Q_OBJECT
public:
    explicit ControlPopover(QWidget* anchor);
    ~ControlPopover() override;

    // Replaces (and deletes) the content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    bool isOpen() const { return open_; }

public slots:
    void open();
    void close();

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    QPointer<QWidget> anchor_;
    QPointer<QWidget> content_;
    bool open_ = false;
    bool ignoreAnchorClick_ = false;
};

}  // namespace dovovo
