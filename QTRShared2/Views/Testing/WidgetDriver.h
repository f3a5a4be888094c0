// In-process interface tests: find a control by its accessible name, click, type, drag,
// and grab a widget to a PNG. Header only, for test binaries (they link Qt Test); works
// on the offscreen platform and on the test X server.
//
//   qtr::uitest::ensureApplication();
//   MyWindow w; w.show();
//   auto* toggle = qtr::uitest::find<QCheckBox>(&w, "Enabled");
//   qtr::uitest::click(toggle);
//   qtr::uitest::drag(qtr::uitest::find<QSlider>(&w, "Level"), {5, 8}, {180, 8}, 20);
//   qtr::uitest::type(qtr::uitest::find<QLineEdit>(&w, "Name"), "Screen\n");
//   qtr::uitest::grabToPng(&w, "/tmp/window.png");
//   EXPECT_TRUE(qtr::uitest::near(qtr::uitest::grab(&w).pixelColor(4, 4), Qt::white, 8));
//
// Waiting: a test waits for what it checks, never for a fixed time.
//   ASSERT_TRUE(qtr::uitest::waitUntil([&] { return label->text() == "Done"; }));  // up to 10 s
//   ASSERT_TRUE(qtr::uitest::drain());   // every queued job ran, the ones they queued too
//   EXPECT_EQ(changes, 0);               // so nothing more is on its way, short of a timer
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace qtr::uitest {

// One QApplication for the whole test binary (offscreen unless a platform is chosen).
inline QApplication& ensureApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "uitest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The widget under `root` (or `root` itself) with that accessible name, of type W; null
// when none. Searches every top-level widget when `root` is null.
template <class W = QWidget>
W* tryFind(QWidget* root, const QString& accessibleName) {
    auto matches = [&](QWidget* w) { return w->accessibleName() == accessibleName && qobject_cast<W*>(w); };
    QList<QWidget*> roots;
    if (root) roots << root;
    else roots = QApplication::topLevelWidgets();
    for (QWidget* r : roots) {
        if (matches(r)) return qobject_cast<W*>(r);
        for (QWidget* child : r->findChildren<QWidget*>())
            if (matches(child)) return qobject_cast<W*>(child);
    }
    return nullptr;
}

// As tryFind, but a missing control is a test failure (throws with the name).
template <class W = QWidget>
W* find(QWidget* root, const QString& accessibleName) {
    if (W* w = tryFind<W>(root, accessibleName)) return w;
    throw std::runtime_error("no control named \"" + accessibleName.toStdString() + "\"");
}

inline void settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

namespace detail {
// Counts the events the application's thread delivers, to any of its objects.
class DeliveredEvents final : public QObject {
public:
    std::uint64_t count = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};
inline DeliveredEvents& deliveredEvents() {
    static DeliveredEvents* counter = [] {
        auto* c = new DeliveredEvents;
        QCoreApplication::instance()->installEventFilter(c);
        return c;
    }();
    return *counter;
}
}  // namespace detail

// Runs the event loop until a whole round of it delivers no event: every job posted to the
// main queue is a posted event, so then every job queued ran, the ones they queued too, and
// so did the deletions asked for. Work waiting on a timer or on another thread is not waited
// for. False when it never ran dry within `timeout` (a job that keeps queueing itself).
inline bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto& delivered = detail::deliveredEvents();
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const std::uint64_t before = delivered.count;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (delivered.count == before) return true;
        if (deadline.hasExpired()) return false;
    }
}

// Runs the event loop until `condition` holds, waking for each event and at least every
// millisecond; false when it still does not hold after `timeout`.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.start(1);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A left click at `at` (the centre when not given).
inline void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
    if (at == QPoint(-1, -1)) at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

// Types the text into the control (focused first); "\n" presses Return.
inline void type(QWidget* w, const QString& text) {
    w->setFocus(Qt::OtherFocusReason);
    for (QChar c : text) {
        if (c == '\n') QTest::keyClick(w, Qt::Key_Return);
        else QTest::keyClicks(w, QString(c));
    }
    settle();
}

inline void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(w, k, modifiers);
    settle();
}

// Presses the left button at `from`, moves in `steps` even steps to `to` with the button
// held, and releases there: one drag gesture, as a hand makes it.
inline void drag(QWidget* w, QPoint from, QPoint to, int steps) {
    auto send = [w](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        send(QEvent::MouseMove, p, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
}

// The widget as it is drawn now, at its screen's device pixel ratio.
inline QImage grab(QWidget* w) {
    settle();
    return w->grab().toImage();
}
inline bool grabToPng(QWidget* w, const QString& path) { return grab(w).save(path, "PNG"); }

// Whether two colours differ by at most `tolerance` in each of red, green and blue.
inline bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The share (0...1) of the image's pixels in `area` near `colour`.
inline double colourFraction(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return 0;
    long hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) hits += near(image.pixelColor(x, y), colour, tolerance);
    return double(hits) / (double(r.width()) * r.height());
}

}  // namespace qtr::uitest
