#include "Dovovo6/Recording/WindowHiding.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QVariant>
#include <QWindow>

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "Dovovo6/Recording/RecordingLogging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "platform/wm/WindowManagerHints.h"
#include "platform/wm/WindowManagerLink.h"

namespace dovovo {

namespace {

using namespace std::chrono_literals;
using qtr::platform::WindowArea;
using qtr::platform::WindowShowing;

// Marks a window this walk hid, so that the stop shows it again and only it.
constexpr const char* kHiddenForRecording = "dovovoHiddenForRecording";
// Set once the manager was seen showing a window the walk hid as away: shown again after
// that, the person brought it back.
constexpr const char* kTakenAway = "dovovoTakenAwayForRecording";
// Marks a window on the screen as a take that leaves ours there began.
constexpr const char* kInViewForRecording = "dovovoInViewForRecording";
// A window's states (maximised, full screen) as the take began, for the stop to give back:
// minimising a window through Qt forgets them.
constexpr const char* kStatesBeforeRecording = "dovovoStatesBeforeRecording";

// How long a take waits at most for the window manager to show our windows gone, and then
// for the screen where they were to settle; and how long the screen must stay still there:
// a few frames, or, where a compositing manager animates the window away (mutter: some
// 0.25 s, its frames far apart on a loaded machine), longer than a pause between two of its
// frames.
constexpr auto kGoneBound = 1s;
constexpr auto kSettleBound = 1500ms;
constexpr auto kStillFor = 100ms;
constexpr auto kStillForAnimation = 200ms;
constexpr auto kPoll = 10ms;

bool walked(const QWindow& window) {
    const QString title = platformWindowTitle(window);
    return title.startsWith("Dovovo") && !title.startsWith("Dovovo v6 Control Panel");
}

std::uint32_t idOf(const QWindow& window) { return static_cast<std::uint32_t>(window.winId()); }

// Where the window manager does not minimise it (a tiling one, or none runs): ICCCM 4.1.4,
// the platform window is unmapped (with the synthetic UnmapNotify a manager that reparented
// it waits for), which every manager forgets until it is mapped again and a tiling one
// gives its place to the person's windows. The widget keeps its state, so the stop shows
// it again where it was.
void withdraw(QWindow& window) { window.hide(); }

void noteStatesBeforeRecording(QWindow& window) {
    window.setProperty(kStatesBeforeRecording, static_cast<int>(window.windowStates()));
}

// Shows a window the take sent away (minimised, withdrawn or hidden) in the states it had as
// the take began: a window manager forgets a withdrawn window's states too.
void showAsBefore(QWindow& window) {
    const auto before = Qt::WindowStates(window.property(kStatesBeforeRecording).toInt());
    window.setProperty(kStatesBeforeRecording, QVariant());
    if (before & Qt::WindowFullScreen)
        window.showFullScreen();
    else if (before & Qt::WindowMaximized)
        window.showMaximized();
    else
        window.showNormal();
}

// The walk's state on X11, owned by the application object: the window manager, the window
// of ours that had the keyboard when the walk hid ours, and where the hidden ones were.
class X11Walk final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit X11Walk(QObject* parent) : QObject(parent), wm(nullptr, this) {
        qApp->installNativeEventFilter(this);
    }
    ~X11Walk() override {
        if (qApp) qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto target = qtr::platform::WindowManagerLink::keyEventWindow(type, message);
        if (!target) return false;
        // The window manager can leave the keyboard on a minimised window (mutter does): what
        // the person types there is not for us.
        // What the manager shows now decides, not the walk's wish: a window the person brings
        // back during a take (to quit, say) takes keys again. Between the walk's request and the
        // manager taking the window away, the walk's mark holds the keys back.
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->handle() || window->winId() != *target) continue;
            bool away = !window->isVisible();
            if (!away) {
                if (wm.showing(*target) != WindowShowing::shown) {
                    away = true;
                    if (window->property(kHiddenForRecording).toBool()) window->setProperty(kTakenAway, true);
                } else {
                    away = window->property(kHiddenForRecording).toBool() && !window->property(kTakenAway).toBool();
                }
            }
            if (away) QTR_LOG_INFO(recording::appLog(), "A key for a hidden window of ours was dropped");
            return away;
        }
        return false;
    }

    qtr::platform::WindowManagerLink wm;
    std::uint32_t hadKeyboard = 0;
    std::vector<std::uint32_t> hidden;
    std::vector<WindowArea> hiddenFrames, stayingFrames;
    bool compositing = false;
};

QPointer<X11Walk>& x11WalkSlot() {
    static QPointer<X11Walk> walk;
    return walk;
}

X11Walk* x11Walk() {
    auto& walk = x11WalkSlot();
    if (!walk && qApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        walk = new X11Walk(qApp);
        if (!walk->wm.isOpen()) {
            delete walk;
            walk = nullptr;
        }
    }
    return walk;
}

std::set<std::uint32_t> ourWindowIds() {
    std::set<std::uint32_t> ids;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle()) ids.insert(static_cast<std::uint32_t>(window->winId()));
    return ids;
}

// The keyboard goes from a window of ours to the window that had it before ours (or to the
// desktop), and the walk remembers ours. Where none of ours has it, what was remembered when
// the countdown before the take sent it away stays.
void handKeyboardAway(X11Walk& walk) {
    auto& wm = walk.wm;
    const auto ours = ourWindowIds();
    const std::uint32_t active = wm.activeWindow();
    if (!ours.count(active)) return;
    walk.hadKeyboard = active;
    wm.handKeyboardTo(wm.previousActiveWindow(ours), wm.serverTime());
}

// The frames of our windows on the screen that the walk did not hide: the control panel,
// which shows for the take after the walk and is placed once the manager framed it, an alert.
// They redraw (the panel's clock, its meters) wherever they lie over the places of ours that
// went: that is not the screen beneath settling.
std::vector<WindowArea> framesOfOursStaying(X11Walk& walk) {
    std::vector<WindowArea> frames;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && window->isVisible() && !window->property(kHiddenForRecording).toBool())
            if (const auto frame = walk.wm.frame(idOf(*window))) frames.push_back(*frame);
    return frames;
}

void hideOnX11(X11Walk& walk, const std::vector<QWindow*>& going) {
    auto& wm = walk.wm;
    walk.hidden.clear();
    walk.hiddenFrames.clear();
    walk.stayingFrames.clear();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->handle() || !window->isVisible()) continue;
        const auto id = static_cast<std::uint32_t>(window->winId());
        const bool goes = std::find(going.begin(), going.end(), window) != going.end();
        if (goes) walk.hidden.push_back(id);
        if (const auto frame = wm.frame(id)) (goes ? walk.hiddenFrames : walk.stayingFrames).push_back(*frame);
    }
    // Before ours go: a window manager that keeps the keyboard on a minimised window (mutter)
    // would send the person's typing to it.
    handKeyboardAway(walk);
    // Watched from before they go: the screen there changes as they go (the window
    // manager's redraw of what was beneath, or the compositor's animation).
    walk.compositing = qtr::platform::compositingManagerRunning();
    wm.watchScreenChanges(walk.hiddenFrames, walk.stayingFrames);
}

void bringBackOnX11(X11Walk& walk, const std::vector<QWindow*>& back) {
    if (back.empty()) return;
    std::uint32_t raise = 0;
    for (QWindow* window : back)
        if (static_cast<std::uint32_t>(window->winId()) == walk.hadKeyboard) raise = walk.hadKeyboard;
    if (!raise)
        for (QWindow* window : back)
            if (window->type() == Qt::Window) {
                raise = static_cast<std::uint32_t>(window->winId());
                break;
            }
    walk.hadKeyboard = 0;
    walk.hidden.clear();
    if (!raise) return;
    // Without a window manager nobody hears an activation request: the toolkit gives the
    // window the keyboard itself once it is mapped again.
    if (!walk.wm.managerRuns()) {
        for (QWindow* window : back)
            if (idOf(*window) == raise) window->requestActivate();
        return;
    }
    // A plain map of a minimised window is ignored where it stays mapped (mutter); the
    // activation request un-minimises, raises and gives the keyboard everywhere. Its time is
    // now: the stop is the person's request of now, and an older time loses to the typing
    // they did elsewhere during the take.
    walk.wm.activate(raise, qtr::platform::ActivationSource::application, walk.wm.serverTime());
}

}  // namespace

QString platformWindowTitle(const QWindow& window) {
    const QString own = window.title();
    if (!own.isEmpty()) return own;
    // Qt's xcb and wayland platforms title a window without a title of its own after the
    // application; menus, tool tips and other popups carry no title a person sees.
    const Qt::WindowType type = window.type();
    if (type != Qt::Window && type != Qt::Dialog) return own;
    return QGuiApplication::applicationDisplayName();
}

WindowHidingWay platformWindowHidingWay() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? WindowHidingWay::hide
                                                                                 : WindowHidingWay::minimise;
}

void followActiveWindows() { x11Walk(); }

void applyApplicationWindowsHidden(bool hidden, WindowHidingWay way) {
    if (!qApp) return;
    const bool hideInstead = way == WindowHidingWay::hide;
    X11Walk* walk = hideInstead ? nullptr : x11Walk();
    std::vector<QWindow*> changed;
    for (auto* window : QGuiApplication::topLevelWindows()) {
        if (!walked(*window)) continue;
        if (hidden) {
            if (!window->isVisible() || (window->windowStates() & Qt::WindowMinimized)) continue;
            changed.push_back(window);
        } else if (window->property(kHiddenForRecording).toBool()) {
            window->setProperty(kHiddenForRecording, QVariant());
            window->setProperty(kTakenAway, QVariant());
            changed.push_back(window);
        }
    }
    if (hidden && walk) hideOnX11(*walk, changed);
    for (QWindow* window : changed) {
        if (hidden) {
            window->setProperty(kHiddenForRecording, true);
            noteStatesBeforeRecording(*window);
            if (hideInstead)
                window->hide();
            else if (walk && walk->wm.canMinimise(idOf(*window)) == false)
                withdraw(*window);  // no manager, or one that says it would not
            else
                window->showMinimized();
        } else {
            // A withdrawn window is mapped again where it was (the platform keeps its place);
            // a minimised one is un-minimised.
            showAsBefore(*window);
        }
    }
    if (!hidden && walk) bringBackOnX11(*walk, changed);
}

void keepApplicationWindowsInView(bool taking) {
    if (!qApp) return;
    std::vector<QWindow*> back;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!walked(*window)) continue;
        const bool minimised = window->windowStates() & Qt::WindowMinimized;
        if (taking) {
            window->setProperty(kInViewForRecording, window->isVisible() && !minimised ? QVariant(true) : QVariant());
            noteStatesBeforeRecording(*window);
        } else if (window->property(kInViewForRecording).toBool()) {
            window->setProperty(kInViewForRecording, QVariant());
            if (window->isVisible() && minimised) back.push_back(window);
        }
    }
    for (QWindow* window : back) showAsBefore(*window);
    if (platformWindowHidingWay() == WindowHidingWay::minimise)
        if (X11Walk* walk = x11Walk()) bringBackOnX11(*walk, back);
}

void setApplicationKeyboardAway(bool away) {
    X11Walk* walk = x11Walk();
    if (!walk) return;
    if (away) {
        handKeyboardAway(*walk);
        return;
    }
    // Once the walk hid ours, the stop gives the keyboard back with them.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->property(kHiddenForRecording).toBool()) return;
    const std::uint32_t had = std::exchange(walk->hadKeyboard, 0);
    if (had && walk->wm.showing(had) == WindowShowing::shown)
        walk->wm.activate(had, qtr::platform::ActivationSource::application, walk->wm.serverTime());
}

void setApplicationWindowsHidden(bool hidden) {
    if (!qApp) return;
    qtr::mainQueue().post([hidden] { applyApplicationWindowsHidden(hidden); });
}

qtr::Task<void> applicationWindowsGone() {
    if (!qApp) co_return;
    co_await qtr::on(qtr::mainQueue());
    QPointer<X11Walk> walk = x11WalkSlot();
    if (!walk || walk->hidden.empty()) co_return;
    const auto begun = std::chrono::steady_clock::now();
    const auto shown = [&] {
        walk->wm.ignoreScreenChangesIn(framesOfOursStaying(*walk));
        for (const auto id : walk->hidden)
            if (walk->wm.showing(id) == WindowShowing::shown) return true;
        return false;
    };
    while (walk && shown() && std::chrono::steady_clock::now() - begun < kGoneBound) co_await qtr::sleepFor(kPoll);
    if (!walk) co_return;
    // A manager that never minimises (a tiling one) leaves them where they were: they are
    // withdrawn now, and the take waits for them to go and for the screen where they were,
    // watched afresh from before they go, as for a minimised window.
    std::vector<QWindow*> staying;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && window->isVisible() && window->property(kHiddenForRecording).toBool() &&
            walk->wm.showing(idOf(*window)) == WindowShowing::shown)
            staying.push_back(window);
    if (!staying.empty()) {
        QTR_LOG_INFO(recording::appLog(), "The window manager did not minimise {} window(s) of ours: they are withdrawn",
                     staying.size());
        walk->wm.watchScreenChanges(walk->hiddenFrames, framesOfOursStaying(*walk));
        for (QWindow* window : staying) withdraw(*window);
        const auto withdrawn = std::chrono::steady_clock::now();
        while (walk && shown() && std::chrono::steady_clock::now() - withdrawn < kGoneBound) co_await qtr::sleepFor(kPoll);
        if (!walk) co_return;
    }
    bool boundRanOut = shown();
    const auto gone = std::chrono::steady_clock::now();
    // What the manager took away the person may bring back during the take; its keys are
    // the person's again then.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && window->property(kHiddenForRecording).toBool() &&
            walk->wm.showing(idOf(*window)) != WindowShowing::shown)
            window->setProperty(kTakenAway, true);
    // Under XWayland nobody sees the X root: the compositor draws the screen, and what the
    // window manager reports is all there is to go by.
    if (!walk->wm.rootIsTheScreen()) {
        walk->wm.watchScreenChanges({});
        co_return;
    }
    const auto stillFor = walk->compositing ? kStillForAnimation : kStillFor;
    const auto settled = [&] {
        walk->wm.ignoreScreenChangesIn(framesOfOursStaying(*walk));
        return walk->wm.screenChangesSeen() > 0 && walk->wm.sinceLastScreenChange() >= stillFor;
    };
    while (walk && !settled() && std::chrono::steady_clock::now() - gone < kSettleBound) co_await qtr::sleepFor(kPoll);
    if (!walk) co_return;
    boundRanOut = boundRanOut || !settled();
    walk->wm.watchScreenChanges({});
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    QTR_LOG_INFO(recording::appLog(), "Our windows were gone after {} ms, the screen there still after {} ms{}",
                 ms(gone - begun), ms(std::chrono::steady_clock::now() - begun),
                 boundRanOut ? " (the wait's bound ran out)" : "");
}

}  // namespace dovovo
