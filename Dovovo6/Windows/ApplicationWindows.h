// The application's own windows besides the main window: the about box, the "Preview &
// Layout" window, the control panel and five developer windows (preset debugging, clock
// debugging, statistics, instance counter, store state). Each is made on first use and
// held by one controller slot; whether each is open is mirrored in a Boolean preference
// that is watched: changing the preference opens or closes the window, and the windows
// whose preference is on open at launch. Frames are kept under "NSWindow Frame <name>".
// Main thread.
//
//   ApplicationWindows windows(windowSources(context), Preferences::shared());
//   windows.installObservers();          // preferences and the presets' view mode
//   windows.openWindowsAtLaunch();
//   windows.toggleControlPanel();
//
// The preview window and the control panel are released when hidden (the next show makes
// a new window); the developer windows are only closed and come back as they were.
// Closing the preview or the control panel with its close button turns its preference off.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Views/Settings/Preference.h"
#include "Dovovo6/Windows/WindowContents.h"
#include "Dovovo6/Windows/WindowTags.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {
class UserDefaults;
}

namespace dovovo {

class Dovovo6Store;
class Preferences;

// Owns one window (released with it, on a later turn of the event loop). Closing through
// the controller hides the window without asking it; a close from the window manager or
// the close button asks windowShouldClose() first.
class DOVOVO6_EXPORT WindowController : public QObject {
public:
    explicit WindowController(QWidget* window);
    ~WindowController() override;

    QWidget* window() const { return window_; }
    // Shows (and raises) the window; a window that takes no focus is not activated.
    void showWindow();
    void close();

protected:
    virtual bool windowShouldClose() { return true; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

class DOVOVO6_EXPORT RecordingPreviewWindowControllerUsingGlobalSharedUndo final : public WindowController {
public:
    RecordingPreviewWindowControllerUsingGlobalSharedUndo(RecordingPreviewWindow* window, Preferences& preferences);

protected:
    bool windowShouldClose() override;

private:
    Preference<bool> showPreviewInSimpleMode_;
    QPointer<QWidget> trimNotice_;
};

class DOVOVO6_EXPORT ControlPanelWindowController final : public WindowController {
public:
    ControlPanelWindowController(ControlPanelWindow* window, Preferences& preferences);

protected:
    bool windowShouldClose() override;

private:
    Preference<bool> controlPanelIsShowing_;
};

class DOVOVO6_EXPORT ApplicationWindows : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Under the test runner the developer windows are not made. Read from the process
        // when not given.
        std::optional<bool> runningInTest;
    };

    // What the windows and their contents read: the context's holders of its stores, read
    // when a window is made or acts (the context outlives the windows).
    ApplicationWindows(WindowSources sources, Preferences& preferences, Options options = {});
    ~ApplicationWindows() override;

    // The one instance the running application made (null before and after).
    static ApplicationWindows* current();

    void showAboutBox();
    void showRecordingPreview(bool show);
    void showControlPanel();
    void hideControlPanel();
    void toggleControlPanel();
    void showPresetDebuggingWindow();
    void showClockDebuggingWindow();
    void showStatisticsWindow();
    void showInstanceCounter();
    void showStoreState();
    // The trim window of a recorded movie (the recording history's trim action): at least
    // 1280 x 720, centred, closed by Escape as by its close button; a successful export
    // closes it, enters the new movie into the recording history and says in a notice that
    // the trimmed movie was written, and where.
    void showTrimWindow(const QString& moviePath);
    QWidget* makeTrimView(const QString& moviePath);
    void trimSucceeded(const QString& trimmedPath);
    // The notice of the last trimmed movie while it is open (one at a time), else null.
    QWidget* trimNotice() const { return trimNotice_; }

    // The preference observers and the view-mode observer (cancelled by cancelObservers or
    // with this object).
    void installObservers();
    void cancelObservers();
    // Shows the control panel while a recording hides the windows and no tray runs, and
    // closes it again after the recording when that is why it showed.
    void keepRecordingReachable(RecordingStatus status);
    // Opens the windows whose preference is on, in the launch order.
    void openWindowsAtLaunch();

    // The slots (empty until the window is first made).
    struct DeleteLater {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    template <class T>
    using Slot = std::unique_ptr<T, DeleteLater>;
    Slot<WindowController> aboutBoxWindowController;
    Slot<RecordingPreviewWindowControllerUsingGlobalSharedUndo> recordingPreviewWindowController;
    Slot<ControlPanelWindowController> controlPanelWindowController;
    Slot<WindowController> presetDebuggingWindowController;
    Slot<WindowController> clockDebuggingWindowController;
    Slot<WindowController> statsWindowController;
    Slot<WindowController> instanceCountDebuggingWindowController;
    Slot<WindowController> storeStateWindowController;
    Slot<WindowController> trimWindowController;

    // The right-edge placement of a window on its screen's available area: the frame's top
    // at the area's top, its right side at the area's right side, the content's fitting
    // width, and 38 points less than the area's height. Nothing without a window or screen.
    static void placeAtRightEdge(QWidget* window);
    // Where a panel with no kept frame first opens (its frame's top-left) beside a main
    // window's frame `mainFrame` on that window's screen area `area`, leaving the main
    // window's menu bar and toolbar row (`band`) and its middle third (where its alerts show)
    // in view: right of the main window when it fits there, else left of it, else below it
    // (at its right side), else inside the main window over its bottom-right corner, clear of
    // the band and the middle third; always inside the area as far as the panel's size allows.
    static QPoint firstPanelPlace(const QSize& panel, const QRect& area, const QRect& mainFrame, const QRect& band);
    // Moves the window (its frame as the window manager reports it, a moment after it was
    // mapped) to its first place beside the shown main window, and keeps it above that
    // window. Nothing without a shown main window.
    static void placeBesideMainWindow(QWidget* window);
    // The same for a window not yet shown, from the size it will show at and the frame the
    // main window has: the window manager then maps it there (nothing when it is shown or
    // there is no shown main window).
    static void placeBesideMainWindowBeforeShowing(QWidget* window);
    // Moves the window, once the window manager has framed it, so that its frame lies whole
    // on the available area of its screen (as far as its size allows).
    static void keepWholeOnScreen(QWidget* window);

private:
    enum class Placement { none, rightEdge };
    static void placeAtRightEdge(QWidget* window, int attempt);
    static void placeBesideMainWindow(QWidget* window, int attempt);
    static void keepWholeOnScreen(QWidget* window, int attempt);
    void openDeveloperWindow(Slot<WindowController>& slot, const QString& title, const QString& autosaveName,
                             bool utility, const std::function<QWidget*()>& content, Placement placement);
    static void closeSlot(const Slot<WindowController>& slot);
    void observeBool(const UserDefault<bool>& record, std::function<void(bool)> onChange);
    void tellTrimmedMovieWritten(const QString& trimmedPath);

    const WindowSources sources_;
    Preferences& preferences_;
    bool runningInTest_;
    std::vector<qtr::rx::Cancellable> subscriptions_;
    bool panelShownForRecording_ = false;
    Preference<bool> controlPanelIsShowing_;
    Preference<bool> showPreviewInSimpleMode_;
    QPointer<QWidget> trimNotice_;
};

// Hosts `content` in `window` with no margins.
void hostContent(QWidget& window, QWidget* content);
// Applies the frame kept under the name, if any (the kit's rules for frames off every
// screen or corrupt); true when one was kept.
bool applySavedFrame(QWidget& window, const QString& autosaveName, qtr::UserDefaults* defaults = nullptr);

}  // namespace dovovo
