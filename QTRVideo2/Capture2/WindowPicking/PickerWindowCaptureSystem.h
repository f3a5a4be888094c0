// Which windows or applications the picker offers, one candidate each, and the cells that
// show a candidate: its title row over its live thumbnail, outlined when selected.
//
//   qtr::PickerWindowCaptureSystem system;
//   auto windows = system.initPickerForSingleWindow();          // every titled application window
//   auto apps = system.initPickerForApplications(display);      // applications with a window on it
//
// Both lists are made afresh on every call, none of the candidates started; listing errors
// (no X server) are thrown unchanged. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QWidget>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Capture2/WindowPicking/StreamForPickable.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT PickerWindowCaptureSystem {
public:
    PickerWindowCaptureSystem() = default;
    virtual ~PickerWindowCaptureSystem();

    // 640 × 360 pixels: the capture size of every thumbnail.
    static Size thumbnailImageSize();
    static void setThumbnailImageSize(Size size);
    // 320 × 180 points: the on-screen size of every thumbnail and the narrowest grid column.
    static Size thumbnailViewSize();
    static void setThumbnailViewSize(Size size);
    // A new value on every call: at most 5 frames per second, three buffers, no cursor, no
    // sound, fitted into thumbnailImageSize().
    static ThumbnailConfiguration thumbnailStreamConfiguration();

    // One candidate per application with a window meeting the display, in the order the
    // applications first appear in the window listing.
    virtual std::vector<std::shared_ptr<StreamForApplication>> initPickerForApplications(const SCDisplay& display);
    // One candidate per listed window whose application has a name, in listing order.
    virtual std::vector<std::shared_ptr<StreamForWindow>> initPickerForSingleWindow();
    virtual void stop();

    // Windows never offered (the picker's own window).
    void setExcludedWindowIDs(std::set<std::uint32_t> ids) { excluded_ = std::move(ids); }

    // Where the windows come from: WindowsOnDesktop::visibleWindowsOnDesktop() unless
    // replaced (tests). nullptr restores it.
    static void setWindowLister(std::function<std::vector<SCWindow>()> lister);

private:
    std::vector<SCWindow> listWindows() const;
    std::set<std::uint32_t> excluded_;
};

// A candidate's cell: the title row, the 320 × 180 thumbnail (fed from the candidate's
// frames), and the selection outline (accent colour, 4 wide, when selected; a thin grey
// line otherwise). Single and double clicks are reported; the picker view decides.
class QTR_VIDEO2_EXPORT PickerStreamCell : public QWidget {
    Q_OBJECT
public:
    // Takes `titleRow` as its first row.
    PickerStreamCell(std::shared_ptr<StreamForPickable> stream, QWidget* titleRow, QWidget* parent = nullptr);
    const std::shared_ptr<StreamForPickable>& stream() const { return stream_; }
    bool showsSelected() const { return selected_; }
    // The picture the thumbnail shows now (empty before the first frame).
    QImage thumbnail() const;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<StreamForPickable> stream_;
    RenderedStreamHostView* preview_ = nullptr;
    bool selected_ = false;
    rx::CancellableSet subscriptions_;
};

// The window cell: application-and-window title row (at most the thumbnail's width).
class QTR_VIDEO2_EXPORT WindowStreamView : public PickerStreamCell {
public:
    WindowStreamView(std::shared_ptr<StreamForWindow> stream, QWidget* parent = nullptr);
};

// The application cell: application title row.
class QTR_VIDEO2_EXPORT ApplicationStreamView : public PickerStreamCell {
public:
    ApplicationStreamView(std::shared_ptr<StreamForApplication> stream, QWidget* parent = nullptr);
};

}  // namespace qtr
