#include "Dovovo6/Windows/ApplicationWindows.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"
#include "Dovovo6/Windows/WindowContents.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Writing/Views/TrimView.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Utils/ProcessInfo.h"
#include "QTRShared2/Utils/Statistics.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Windows.h"

namespace dovovo {

namespace {

ApplicationWindows*& currentSlot() {
    static ApplicationWindows* current = nullptr;
    return current;
}

std::optional<std::string> savedFrameText(const QString& autosaveName, qtr::UserDefaults& defaults) {
    auto value = defaults.object(qtr::kit::frameKey(autosaveName).toStdString());
    if (!value) return std::nullopt;
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// Dispatches the preview's showing flag to the application store when it appears and goes.
class PreviewShowingReporter final : public QObject {
public:
    PreviewShowingReporter(ApplicationStoreHolder stores, QObject* parent) : QObject(parent), stores_(stores) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            auto* window = qobject_cast<QWidget*>(watched);
            if (window && window->isWindow() && !event->spontaneous())
                if (auto store = stores_.current())
                    store->dispatch(UIAction(UIAction::SimpleViewPreviewShowing{event->type() == QEvent::Show}));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ApplicationStoreHolder stores_;
};

}  // namespace

// ---------------------------------------------------------------- helpers

void hostContent(QWidget& window, QWidget* content) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
}

bool applySavedFrame(QWidget& window, const QString& autosaveName, qtr::UserDefaults* defaults) {
    auto& store = defaults ? *defaults : qtr::UserDefaults::standard();
    const auto text = savedFrameText(autosaveName, store);
    if (!text) return false;
    if (auto frame = qtr::kit::frameFromText(QString::fromStdString(*text), qtr::kit::availableScreenAreas(), window.minimumSize()))
        window.setGeometry(*frame);
    return true;
}

namespace {

// Keeps the floating control panel from covering the recording history's popover and the
// trim window: while one of them is shown over it, the panel moves aside on its screen (or,
// with no room there, stops staying on top and goes below it), and it comes back once they
// are gone.
class PanelMakesWay final : public QObject {
public:
    PanelMakesWay(QWidget& panel, std::function<std::vector<QWidget*>()> obstacles)
        : QObject(&panel), panel_(panel), obstacles_(std::move(obstacles)) {
        qApp->installEventFilter(this);
    }

    void update() {
        if (updating_) return;
        updating_ = true;
        std::vector<QRect> fronts;
        for (QWidget* w : obstacles_())
            if (w && w != &panel_ && w->isVisible()) fronts.push_back(w->frameGeometry());
        if (fronts.empty()) {
            comeBack();
        } else if (panel_.isVisible()) {
            const QRect frame = panel_.frameGeometry();
            const bool covers = std::any_of(fronts.begin(), fronts.end(), [&](const QRect& r) { return r.intersects(frame); });
            if (covers) makeWay(fronts);
        }
        updating_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize) &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && watched != &panel_)
            QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void makeWay(const std::vector<QRect>& fronts) {
        if (!home_) home_ = panel_.pos();
        QScreen* screen = panel_.screen() ? panel_.screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        const QSize size = panel_.frameGeometry().size();
        const auto free = [&](const QRect& r) {
            return area.contains(r) &&
                   std::none_of(fronts.begin(), fronts.end(), [&](const QRect& f) { return f.intersects(r); });
        };
        // Beside each window in front: right, left, below, above, at the panel's own height
        // or width where that fits.
        for (const QRect& f : fronts) {
            const int y = std::clamp(panel_.frameGeometry().top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
            const int x = std::clamp(panel_.frameGeometry().left(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
            for (const QPoint at : {QPoint(f.right() + 1, y), QPoint(f.left() - size.width(), y), QPoint(x, f.bottom() + 1),
                                    QPoint(x, f.top() - size.height())}) {
                if (!free(QRect(at, size))) continue;
                panel_.move(at + (panel_.pos() - panel_.frameGeometry().topLeft()));
                return;
            }
        }
        if (lowered_) return;
        lowered_ = true;
        panel_.setWindowFlag(Qt::WindowStaysOnTopHint, false);
        panel_.show();
        panel_.lower();
    }

    void comeBack() {
        if (lowered_) {
            lowered_ = false;
            const bool shown = panel_.isVisible();
            panel_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
            if (shown) panel_.show();
        }
        if (home_) {
            panel_.move(*home_);
            home_.reset();
        }
    }

    QWidget& panel_;
    std::function<std::vector<QWidget*>()> obstacles_;
    std::optional<QPoint> home_;
    bool lowered_ = false;
    bool updating_ = false;
};

}  // namespace

// ---------------------------------------------------------------- controllers

WindowController::WindowController(QWidget* window) : window_(window) {
    if (window_) window_->installEventFilter(this);
}

WindowController::~WindowController() {
    if (window_) window_->deleteLater();
}

void WindowController::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    if (!window_->testAttribute(Qt::WA_ShowWithoutActivating)) window_->activateWindow();
}

void WindowController::close() {
    if (window_) window_->hide();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && !windowShouldClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

RecordingPreviewWindowControllerUsingGlobalSharedUndo::RecordingPreviewWindowControllerUsingGlobalSharedUndo(
    RecordingPreviewWindow* window, Preferences& preferences)
    : WindowController(window),
      showPreviewInSimpleMode_(preferences, preferences.showPreviewInSimpleModeRecord(), this, [] {}) {}

bool RecordingPreviewWindowControllerUsingGlobalSharedUndo::windowShouldClose() {
    showPreviewInSimpleMode_.setValue(false);
    return true;
}

ControlPanelWindowController::ControlPanelWindowController(ControlPanelWindow* window, Preferences& preferences)
    : WindowController(window),
      controlPanelIsShowing_(preferences, preferences.controlPanelIsShowingRecord(), this, [] {}) {}

bool ControlPanelWindowController::windowShouldClose() {
    controlPanelIsShowing_.setValue(false);
    return true;
}

// ---------------------------------------------------------------- windows

ApplicationWindows::ApplicationWindows(WindowSources sources, Preferences& preferences, Options options)
    : sources_(std::move(sources)),
      preferences_(preferences),
      runningInTest_(options.runningInTest.value_or(qtr::TestUtils::runningInTest())),
      controlPanelIsShowing_(preferences, preferences.controlPanelIsShowingRecord(), this, [] {}),
      showPreviewInSimpleMode_(preferences, preferences.showPreviewInSimpleModeRecord(), this, [] {}) {
    currentSlot() = this;
}

ApplicationWindows::~ApplicationWindows() {
    cancelObservers();
    if (currentSlot() == this) currentSlot() = nullptr;
}

ApplicationWindows* ApplicationWindows::current() { return currentSlot(); }

void ApplicationWindows::showAboutBox() {
    if (!aboutBoxWindowController) {
        auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                Qt::WindowMinimizeButtonHint);
        window->setWindowTitle(tr("About Dovovo v6"));
        hostContent(*window, windowContents().about());
        window->setFixedSize(window->sizeHint());
        aboutBoxWindowController.reset(new WindowController(window));
    }
    auto* window = aboutBoxWindowController->window();
    aboutBoxWindowController->showWindow();
    // Centred every time, also when it is open already.
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void ApplicationWindows::showRecordingPreview(bool show) {
    if (!recordingPreviewWindowController) {
        // Hiding a preview that was never made has nothing to do.
        if (!show) return;
        auto* window = new RecordingPreviewWindow(*sources_.stores.store);
        window->tag = WindowTags::recordingPreview;
        hostContent(*window, windowContents().preview(sources_));
        window->move(0, 0);
        window->resize(1280, 720);
        qtr::kit::configureWindow(*window, {tr("Preview & Layout"), QSize(320, 180), QStringLiteral("RecordPreview")});
        window->installEventFilter(new PreviewShowingReporter(sources_.stores, window));
        recordingPreviewWindowController.reset(
            new RecordingPreviewWindowControllerUsingGlobalSharedUndo(window, preferences_));
    } else {
        applySavedFrame(*recordingPreviewWindowController->window(), QStringLiteral("RecordPreview"));
    }
    if (show) {
        recordingPreviewWindowController->showWindow();
    } else {
        recordingPreviewWindowController->close();
        recordingPreviewWindowController.reset();
    }
}

void ApplicationWindows::showControlPanel() {
    if (!controlPanelWindowController) {
        auto* window = new ControlPanelWindow;
        window->tag = WindowTags::controlPanel;
        hostContent(*window, windowContents().controlPanel(sources_));
        qtr::kit::configureWindow(*window, {tr("Dovovo v6 Control Panel"), QSize(), QStringLiteral("ControlPanel")});
        controlPanelWindowController.reset(new ControlPanelWindowController(window, preferences_));
        QPointer<ApplicationWindows> self(this);
        new PanelMakesWay(*window, [self] {
            std::vector<QWidget*> obstacles;
            if (!self) return obstacles;
            if (self->trimWindowController) obstacles.push_back(self->trimWindowController->window());
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* popover = qobject_cast<kit::Popover*>(top); popover && popover->isOpen() &&
                                                                      qobject_cast<RecordingHistoryPopup*>(popover->content()))
                    obstacles.push_back(popover);
            return obstacles;
        });
    } else {
        applySavedFrame(*controlPanelWindowController->window(), QStringLiteral("ControlPanel"));
    }
    // Checked before it shows: showing keeps the frame the window manager gave it.
    // A stored text that is no frame (a number, "nan ...") places it as a first opening does.
    const auto saved = savedFrameText(QStringLiteral("ControlPanel"), qtr::UserDefaults::standard());
    bool pulledIn = false;
    const bool hadFrame = saved && qtr::kit::frameFromText(QString::fromStdString(*saved), qtr::kit::availableScreenAreas(),
                                                           controlPanelWindowController->window()->minimumSize(), nullptr,
                                                           &pulledIn);
    // Left to the window manager, a new panel opened over the main window's menu bar, or at
    // the screen's top-left corner over the person's windows (GNOME's) until it was moved: it
    // is placed before it shows, and once more when the manager has framed it.
    if (!hadFrame) placeBesideMainWindowBeforeShowing(controlPanelWindowController->window());
    controlPanelWindowController->showWindow();
    if (!hadFrame) placeBesideMainWindow(controlPanelWindowController->window());
    // A kept place off every screen was pulled in by its content's frame; the title bar and
    // the content's own minimum size can still reach past the screen's edge.
    else if (pulledIn) keepWholeOnScreen(controlPanelWindowController->window());
    if (!controlPanelIsShowing_.value()) controlPanelIsShowing_.setValue(true);
}

void ApplicationWindows::hideControlPanel() {
    if (controlPanelWindowController) {
        controlPanelWindowController->close();
        controlPanelWindowController.reset();
    }
    if (controlPanelIsShowing_.value()) controlPanelIsShowing_.setValue(false);
}

void ApplicationWindows::toggleControlPanel() {
    auto* window = controlPanelWindowController ? controlPanelWindowController->window() : nullptr;
    if (!window || !window->isVisible())
        showControlPanel();
    else
        hideControlPanel();
}

void ApplicationWindows::openDeveloperWindow(Slot<WindowController>& slot, const QString& title,
                                             const QString& autosaveName, bool utility,
                                             const std::function<QWidget*()>& content, Placement placement) {
    if (runningInTest_) return;
    const bool hadFrame = savedFrameText(autosaveName, qtr::UserDefaults::standard()).has_value();
    if (!slot) {
        auto* window = new QWidget(nullptr, utility ? Qt::Tool : Qt::Window);
        hostContent(*window, content());
        qtr::kit::configureWindow(*window, {title, QSize(), autosaveName});
        slot.reset(new WindowController(window));
    } else {
        applySavedFrame(*slot->window(), autosaveName);
    }
    slot->showWindow();
    if (!hadFrame && placement == Placement::rightEdge) {
        QPointer<QWidget> window = slot->window();
        qtr::mainQueue().post([window] {
            if (window) placeAtRightEdge(window);
        });
    }
}

void ApplicationWindows::closeSlot(const Slot<WindowController>& slot) {
    if (slot) slot->close();
}

void ApplicationWindows::showPresetDebuggingWindow() {
    openDeveloperWindow(presetDebuggingWindowController, tr("Preset Debugging"), QStringLiteral("PresetDebugWindow"),
                        false, [this] { return windowContents().presetDebugging(sources_); }, Placement::rightEdge);
}

void ApplicationWindows::showClockDebuggingWindow() {
    openDeveloperWindow(clockDebuggingWindowController, tr("Clock Debugging"), QStringLiteral("ClockDebugging"), false,
                        windowContents().clockDebugging, Placement::none);
}

void ApplicationWindows::showStatisticsWindow() {
    openDeveloperWindow(statsWindowController, tr("Stats"), QStringLiteral("Stats"), true,
                        [] { return windowContents().statistics(10.0, 0.5); }, Placement::none);
}

void ApplicationWindows::showInstanceCounter() {
    if (runningInTest_) return;
    const QString name = QStringLiteral("InstanceCounterDebugWindow");
    const bool hadFrame = savedFrameText(name, qtr::UserDefaults::standard()).has_value();
    if (!instanceCountDebuggingWindowController) {
        auto* window = new QWidget(nullptr, Qt::Window);
        hostContent(*window, windowContents().instanceCounter());
        qtr::kit::configureWindow(*window, {tr("Instance Count"), QSize(), name});
        instanceCountDebuggingWindowController.reset(new WindowController(window));
    } else {
        applySavedFrame(*instanceCountDebuggingWindowController->window(), name);
    }
    instanceCountDebuggingWindowController->showWindow();
    if (!hadFrame) placeAtRightEdge(instanceCountDebuggingWindowController->window());
}

void ApplicationWindows::showStoreState() {
    if (runningInTest_) return;
    if (!storeStateWindowController) {
        // Made before the store exists, the log begins once it is installed.
        auto* window = new QWidget(nullptr, Qt::Window);
        hostContent(*window, windowContents().storeState(sources_));
        window->resize(window->sizeHint().expandedTo(QSize(420, 360)));
        qtr::kit::configureWindow(*window, {tr("Store State"), QSize(), QStringLiteral("StoreState")});
        storeStateWindowController.reset(new WindowController(window));
    } else {
        applySavedFrame(*storeStateWindowController->window(), QStringLiteral("StoreState"));
    }
    storeStateWindowController->showWindow();
}

namespace {
// Enters a trimmed movie into the recording history.
void addTrimmedMovieToHistory(const std::shared_ptr<RecordingHistoryStore>* holder, const QString& trimmedPath) {
    // Whether the new movie has pictures is read off the main thread; the entry follows.
    const std::string path = trimmedPath.toStdString();
    qtr::globalQueue().post([holder, path] {
        const bool audioOnly = movieIsAudioOnly(path);
        qtr::mainQueue().post([holder, path, audioOnly] {
            auto history = *holder;
            if (!history) {
                QTR_LOG_INFO(loggers::app(), "No recording history: the trimmed movie {} is not listed", path);
                return;
            }
            Recording recording{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(path))),
                                std::chrono::system_clock::now(), false, audioOnly};
            history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{recording}));
        });
    });
}
}  // namespace

QWidget* ApplicationWindows::makeTrimView(const QString& moviePath) {
    QPointer<ApplicationWindows> self(this);
    auto view = std::make_shared<QPointer<QWidget>>();
    auto* made = new qtr::TrimView(moviePath, [self, view, history = sources_.recordingHistory](const QString& saved) {
        // Only the window of this export closes: a later trim window stays open, and an
        // export whose window was closed meanwhile closes nothing.
        if (QWidget* window = *view ? (*view)->window() : nullptr) {
            if (self && self->trimWindowController && self->trimWindowController->window() == window) {
                self->trimWindowController->close();
                self->trimWindowController.reset();
            } else {
                window->close();
            }
        }
        addTrimmedMovieToHistory(history, saved);
        if (self) self->tellTrimmedMovieWritten(saved);
    });
    *view = made;
    return made;
}

void ApplicationWindows::showTrimWindow(const QString& moviePath) {
    if (trimWindowController) trimWindowController->close();
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("Trim"));
    hostContent(*window, makeTrimView(moviePath));
    window->setMinimumSize(1280, 720);
    // Escape closes it as its close button does (the window manager's close).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    connect(escape, &QShortcut::activated, window, [window] { window->close(); });
    trimWindowController.reset(new WindowController(window));
    trimWindowController->showWindow();
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void ApplicationWindows::trimSucceeded(const QString& trimmedPath) {
    if (trimWindowController) {
        trimWindowController->close();
        trimWindowController.reset();
    }
    addTrimmedMovieToHistory(sources_.recordingHistory, trimmedPath);
    tellTrimmedMovieWritten(trimmedPath);
}

void ApplicationWindows::tellTrimmedMovieWritten(const QString& trimmedPath) {
    // The window it came from has closed: without a word the person would not know that the
    // movie was written, nor where.
    if (trimNotice_) trimNotice_->close();
    QMessageBox* notice = qtr::kit::makeAlert(nullptr, qtr::kit::Alert{tr("The trimmed movie was written"),
                                                                       QDir::toNativeSeparators(trimmedPath),
                                                                       {},
                                                                       qtr::kit::AlertStyle::informational});
    notice->setWindowTitle(QApplication::applicationDisplayName());
    notice->setModal(false);
    notice->show();
    trimNotice_ = notice;
}

void ApplicationWindows::placeAtRightEdge(QWidget* window) { placeAtRightEdge(window, 0); }

QPoint ApplicationWindows::firstPanelPlace(const QSize& panel, const QRect& area, const QRect& mainFrame,
                                           const QRect& band) {
    const auto clampX = [&](int x) { return std::max(area.left(), std::min(x, area.right() + 1 - panel.width())); };
    const auto clampY = [&](int y) { return std::max(area.top(), std::min(y, area.bottom() + 1 - panel.height())); };
    const auto fits = [&](const QPoint& at) { return area.contains(QRect(at, panel)); };
    const QPoint right(mainFrame.right() + 1, clampY(mainFrame.top()));
    if (fits(right)) return right;
    const QPoint left(mainFrame.left() - panel.width(), clampY(mainFrame.top()));
    if (fits(left)) return left;
    const QPoint below(clampX(mainFrame.right() + 1 - panel.width()), mainFrame.bottom() + 1);
    if (fits(below)) return below;
    // Over the main window, a little in from its bottom-right corner, and inside the area.
    constexpr int kInset = 16;
    const QPoint corner(clampX(mainFrame.right() + 1 - kInset - panel.width()),
                        clampY(mainFrame.bottom() + 1 - kInset - panel.height()));
    const QRect middle(mainFrame.left() + mainFrame.width() / 3, mainFrame.top() + mainFrame.height() / 3,
                       mainFrame.width() - 2 * (mainFrame.width() / 3), mainFrame.height() - 2 * (mainFrame.height() / 3));
    const QRect placed(corner, panel);
    if (placed.intersects(middle) || placed.intersects(band)) {
        // A panel too large for the corner: still below the band when the area allows.
        return QPoint(corner.x(), clampY(std::max(corner.y(), band.bottom() + 1)));
    }
    return corner;
}

namespace {
// The application's main window on the screen (minimised counts: it keeps its frame; so does
// one a take withdrew through its platform window where the window manager does not
// minimise, which still counts as shown to its widget and comes back there), other than
// `except`.
QMainWindow* shownMainWindow(const QWidget* except) {
    const auto shown = [](const QWidget& w) {
        return w.isVisible() || (w.windowHandle() && !w.testAttribute(Qt::WA_WState_Hidden));
    };
    QMainWindow* main = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<QMainWindow*>(top); candidate && candidate != except && shown(*candidate))
            if (!main || candidate->objectName() == QLatin1String("mainAppWindow")) main = candidate;
    return main;
}

// The band of the main window to keep in view: its frame from its top down to the bottom of
// its menu bar and of its toolbar row (the advanced or the simple mode's).
QRect mainWindowBand(QMainWindow& main) {
    const QRect mainFrame = main.frameGeometry();
    int bottom = main.geometry().top() - 1;
    std::vector<QWidget*> band;
    if (QWidget* bar = main.menuWidget()) band.push_back(bar);
    for (const char* name : {"toolRow", "simpleToolbar"})
        if (auto* row = main.findChild<QWidget*>(QLatin1String(name))) band.push_back(row);
    // What shows of it, also while a take has withdrawn it.
    for (QWidget* w : band)
        if (w->isVisibleTo(&main))
            bottom = std::max(bottom, main.geometry().top() + w->mapTo(&main, QPoint(0, w->height() - 1)).y());
    return QRect(mainFrame.topLeft(), QPoint(mainFrame.right(), std::max(mainFrame.top(), bottom)));
}
}  // namespace

void ApplicationWindows::placeBesideMainWindowBeforeShowing(QWidget* window) {
    if (!window || window->isVisible()) return;
    QMainWindow* main = shownMainWindow(window);
    QScreen* screen = main ? main->screen() : nullptr;
    if (!screen) return;
    // Its size as the show will give it, and the frame the window manager will put around
    // it: the main window's, which the same manager framed.
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    const QSize frame = window->size().grownBy(qtr::kit::frameMargins(*main));
    window->move(firstPanelPlace(frame, screen->availableGeometry(), main->frameGeometry(), mainWindowBand(*main)));
}

void ApplicationWindows::placeBesideMainWindow(QWidget* window) { placeBesideMainWindow(window, 0); }

void ApplicationWindows::placeBesideMainWindow(QWidget* window, int attempt) {
    if (!window) return;
    QMainWindow* main = shownMainWindow(window);
    // As at the right edge: the frames are what is placed, known once the window manager has
    // framed both windows. A panel reopened at launch may show before the main window does.
    const bool decorated = !(window->windowFlags() & Qt::FramelessWindowHint) &&
                           QGuiApplication::platformName() == QLatin1String("xcb");
    const bool framed = !decorated || (window->frameGeometry() != window->geometry() && main &&
                                       main->frameGeometry() != main->geometry());
    if ((!main || !window->isVisible() || !framed) && attempt < 30) {
        QPointer<QWidget> guard(window);
        QTimer::singleShot(100, window, [guard, attempt] {
            if (guard) placeBesideMainWindow(guard, attempt + 1);
        });
        return;
    }
    if (!main || !window->isVisible()) return;
    QScreen* screen = main->screen();
    if (!screen) return;
    const QRect frame = window->frameGeometry();
    const QPoint at = firstPanelPlace(frame.size(), screen->availableGeometry(), main->frameGeometry(), mainWindowBand(*main));
    if (at != frame.topLeft()) window->move(at);  // a top-level's position is its frame's
    // Over the main window it must be above it: it is asked to be kept above, and raised.
    window->raise();
}

void ApplicationWindows::keepWholeOnScreen(QWidget* window) { keepWholeOnScreen(window, 0); }

void ApplicationWindows::keepWholeOnScreen(QWidget* window, int attempt) {
    if (!window) return;
    const bool decorated = !(window->windowFlags() & Qt::FramelessWindowHint) &&
                           QGuiApplication::platformName() == QLatin1String("xcb");
    const bool framed = !decorated || window->frameGeometry() != window->geometry();
    if ((!window->isVisible() || !framed) && attempt < 30) {
        QPointer<QWidget> guard(window);
        QTimer::singleShot(100, window, [guard, attempt] {
            if (guard) keepWholeOnScreen(guard, attempt + 1);
        });
        return;
    }
    QScreen* screen = window->screen();
    if (!window->isVisible() || !screen) return;
    const QRect area = screen->availableGeometry(), frame = window->frameGeometry();
    const QPoint at(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                    std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (at != frame.topLeft()) window->move(at);  // a top-level's position is its frame's
}

void ApplicationWindows::placeAtRightEdge(QWidget* window, int attempt) {
    if (!window || !window->layout()) return;
    QScreen* screen = window->screen();
    if (!screen) return;
    // The frame (title bar and borders included) is what is placed; a window manager
    // reports it shortly after the window is mapped.
    const QMargins margins = qtr::kit::frameMargins(*window);
    const bool decorated = !(window->windowFlags() & Qt::FramelessWindowHint) &&
                           QGuiApplication::platformName() == QLatin1String("xcb");
    if (margins.isNull() && decorated && attempt < 20) {
        QPointer<QWidget> guard(window);
        QTimer::singleShot(100, window, [guard, attempt] {
            if (guard) placeAtRightEdge(guard, attempt + 1);
        });
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize fitting = window->sizeHint();
    const int frameHeight = area.height() - 38;
    window->resize(fitting.width(), std::max(1, frameHeight - margins.top() - margins.bottom()));
    // The width the window took: its layout's minimum may be wider than its hint.
    const int frameWidth = window->width() + margins.left() + margins.right();
    window->move(area.right() + 1 - frameWidth, area.top());  // a top-level's position is its frame's
    // A view that fills in after opening can widen the window: for a few seconds it keeps its
    // right edge on the screen's.
    struct KeepRightEdge : QObject {
        KeepRightEdge(QWidget* w, QRect a, QMargins m) : QObject(w), window(w), area(a), margins(m) {
            QTimer::singleShot(3000, this, [this] { deleteLater(); });
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == window && event->type() == QEvent::Resize) {
                const int width = window->width() + margins.left() + margins.right();
                if (window->x() + width != area.right() + 1) window->move(area.right() + 1 - width, area.top());
            }
            return false;
        }
        QWidget* window;
        QRect area;
        QMargins margins;
    };
    window->installEventFilter(new KeepRightEdge(window, area, margins));
}

// ---------------------------------------------------------------- observers

void ApplicationWindows::observeBool(const UserDefault<bool>& record, std::function<void(bool)> onChange) {
    auto last = std::make_shared<bool>(preferences_.value(record));
    QPointer<ApplicationWindows> self(this);
    const UserDefault<bool> copy = record;
    auto deliver = [self, copy, last, onChange] {
        if (!self) return;
        const bool value = self->preferences_.value(copy);
        if (value == *last) return;
        *last = value;
        onChange(value);
    };
    subscriptions_.push_back(preferences_.preferencesChanged()
                                 .filter([s = record.setting](const Setting& changed) { return changed == s; })
                                 .sink([self, deliver](const Setting&) {
                                     if (!self) return;
                                     if (QThread::currentThread() == self->thread())
                                         deliver();
                                     else
                                         QMetaObject::invokeMethod(self.data(), deliver, Qt::QueuedConnection);
                                 }));
}

void ApplicationWindows::installObservers() {
    observeBool(preferences_.showPreviewInSimpleModeRecord(), [this](bool on) { showRecordingPreview(on); });
    observeBool(preferences_.controlPanelIsShowingRecord(), [this](bool on) {
        if (on)
            showControlPanel();
        else
            hideControlPanel();
    });
    observeBool(preferences_.showStatisticsViewRecord(), [this](bool on) {
        qtr::Statistics::shared().setEnabled(on);
        if (on)
            showStatisticsWindow();
        else
            closeSlot(statsWindowController);
    });
    observeBool(preferences_.showPresetDebuggingRecord(), [this](bool on) {
        if (on)
            showPresetDebuggingWindow();
        else
            closeSlot(presetDebuggingWindowController);
    });
    observeBool(preferences_.showClockDebuggingRecord(), [this](bool on) {
        if (on)
            showClockDebuggingWindow();
        else
            closeSlot(clockDebuggingWindowController);
    });
    observeBool(preferences_.showInstanceDebuggingRecord(), [this](bool on) {
        if (on)
            showInstanceCounter();
        else
            closeSlot(instanceCountDebuggingWindowController);
    });
    observeBool(preferences_.showStoreStateRecord(), [this](bool on) {
        if (on)
            showStoreState();
        else
            closeSlot(storeStateWindowController);
    });

    // A recording that hides the application's windows, with no tray to reach the recording
    // actions from, leaves the control panel (and its Stop) as the way back: it shows for the
    // recording and goes with it, unless it was open before.
    if (auto recording = *sources_.recording) {
        QPointer<ApplicationWindows> self(this);
        subscriptions_.push_back(recording->currentRecordingState.publisher().sink([self](const V6VideoRecordingState& state) {
            const RecordingStatus status = state.recordingState;
            qtr::mainQueue().post([self, status] {
                if (self) self->keepRecordingReachable(status);
            });
        }));
    }

    // The presets' view mode: advanced closes a visible preview; both tell the store which
    // preview shows. Acted on a later turn, outside the dispatch that changed the mode.
    auto store = sources_.stores.current();
    if (!store) return;
    auto lastMode = std::make_shared<std::optional<PresetMode>>();
    QPointer<ApplicationWindows> self(this);
    subscriptions_.push_back(store->stateChanged.sink([self, lastMode](const Dovovo6State& state) {
        const auto mode = state.presets.viewMode;
        if (*lastMode == mode) return;
        *lastMode = mode;
        qtr::mainQueue().post([self, mode] {
            if (!self) return;
            const bool advanced = mode == PresetMode::advanced;
            if (advanced) {
                auto* window = self->recordingPreviewWindowController ? self->recordingPreviewWindowController->window()
                                                                      : nullptr;
                if (window && window->isVisible()) self->showPreviewInSimpleMode_.setValue(false);
            }
            if (auto s = self->sources_.stores.current()) s->dispatch(UIAction(UIAction::ProViewPreviewShowing{advanced}));
        });
    }));
}

void ApplicationWindows::cancelObservers() { subscriptions_.clear(); }

void ApplicationWindows::keepRecordingReachable(RecordingStatus status) {
    const bool inRecording = status == RecordingStatus::countdown || status == RecordingStatus::starting ||
                             status == RecordingStatus::recording || status == RecordingStatus::paused;
    auto* panel = controlPanelWindowController ? controlPanelWindowController->window() : nullptr;
    const bool panelShows = panel && panel->isVisible();
    if (inRecording) {
        if (panelShows || !preferences_.hideWhenRecording() || QSystemTrayIcon::isSystemTrayAvailable()) return;
        QTR_LOG_INFO(loggers::ui(), "The application's windows are hidden for the recording and no tray runs: showing the control panel");
        panelShownForRecording_ = true;
        showControlPanel();
    } else if (panelShownForRecording_) {
        panelShownForRecording_ = false;
        hideControlPanel();
    }
}

void ApplicationWindows::openWindowsAtLaunch() {
    if (preferences_.showPresetDebugging()) showPresetDebuggingWindow();
    if (preferences_.showClockDebugging()) showClockDebuggingWindow();
    if (preferences_.showStatisticsView()) {
        // Values are recorded while the window shows, also when it opens at launch.
        qtr::Statistics::shared().setEnabled(true);
        showStatisticsWindow();
    }
    if (preferences_.showStoreState()) showStoreState();
    if (preferences_.showInstanceDebugging()) showInstanceCounter();
    if (preferences_.controlPanelIsShowing()) showControlPanel();
    showRecordingPreview(preferences_.showPreviewInSimpleMode());
}

}  // namespace dovovo
