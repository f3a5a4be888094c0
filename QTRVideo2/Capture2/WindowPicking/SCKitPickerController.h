// The window and application picker: opens a window of live thumbnails, and hands the
// user's pick to the caller once the window has closed.
//
//   auto picker = std::make_shared<qtr::SCKitPickerController>();   // one per pick
//   picker->showSingleWindowPicker([](const qtr::PickerResult& r) { ... });
//   picker->showApplicationPicker(qtr::ScreenCaptureKind::applications, screen, completion);
//
// The completion runs at most once, on the main thread, after the window has closed, with
// the picked result; closing the window without a pick never calls it. A show operation
// that throws (SCKitPickerController::PickerError for a kind without a picker,
// CaptureError for a display the X server does not list, platform::ScreenCaptureError
// without an X server) has shown no window, keeps none and will not call the completion.
// With more than one screen the application picker outlines its display in green (one
// outline per controller, removed when the window goes or the show fails) and offers a
// button that switches the outline off and on.
//
// The window keeps its frame under "Window Picker" and cannot be smaller than 800 × 600.
// Every closure the window keeps holds the controller weakly. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "QTRVideo2/Capture2/WindowPicking/PickerWindowCaptureSystem.h"
#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerView2.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class HighlighterArea;
class UserDefaults;

// The picker's window. Closing it (or Escape in it) tells its controller (through `closing`).
class QTR_VIDEO2_EXPORT PickerNSWindow : public QWidget {
    Q_OBJECT
public:
    explicit PickerNSWindow(QWidget* parent = nullptr);
    ~PickerNSWindow() override;
    SCKitPickerView2* pickerView() const { return view_; }
    void setPickerView(SCKitPickerView2* view);

signals:
    void closing();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SCKitPickerView2* view_ = nullptr;
};

class QTR_VIDEO2_EXPORT SCKitPickerController : public std::enable_shared_from_this<SCKitPickerController> {
public:
    using PickerResult = ::qtr::PickerResult;
    using PickerError = ::qtr::PickerError;
    using Completion = std::function<void(const PickerResult&)>;

    // `defaults` keeps the window frame (UserDefaults::standard() when null).
    explicit SCKitPickerController(UserDefaults* defaults = nullptr);
    ~SCKitPickerController();
    SCKitPickerController(const SCKitPickerController&) = delete;
    SCKitPickerController& operator=(const SCKitPickerController&) = delete;

    // The window a picker opens beside the first time (before it kept a frame of its own):
    // the one the pick was asked from (none: where the window manager puts it).
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }

    void showSingleWindowPicker(Completion completion);
    void showApplicationPicker(ScreenCaptureKind kind, const Screen& screen, Completion completion);

    // The open picker window, or null once it has closed.
    PickerNSWindow* window() const { return window_; }
    const std::shared_ptr<HighlighterArea>& highlightedArea() const { return highlightedArea_; }
    PickerWindowCaptureSystem& pickerPreviews() { return pickerPreviews_; }
    // Flips the outline between hidden and shown (the display bar's button).
    void toggleHighlight();

    // The screens the controller counts (tests); nullptr restores Screen::screens().
    static void setScreensReader(std::function<std::vector<Screen>()> reader);
    // Where the application picker's display comes from (tests); nullptr restores the X
    // server's list.
    static void setDisplaysReader(std::function<std::vector<SCDisplay>()> reader);

private:
    void setupHostingView(ScreenCaptureKind kind, const std::optional<Screen>& screen);
    SCKitPickerView2* rootViewForKind(ScreenCaptureKind kind, const std::optional<Screen>& screen);
    QWidget* displayBar(const Screen& screen);
    void setupHighlighting(const Screen& screen);
    void removeHighlight();
    void whenClose();
    void viewDidDisappear();
    void install(Completion completion);

    UserDefaults* defaults_;
    QPointer<QWidget> anchor_;
    std::shared_ptr<HighlighterArea> highlightedArea_;
    bool haveExecutedOnClose_ = false;
    std::function<void(SCKitPickerController&, const PickerResult&)> completionHandler_;
    PickerWindowCaptureSystem pickerPreviews_;
    QPointer<PickerNSWindow> window_;
    QMetaObject::Connection closeObservation_;
};

}  // namespace qtr
