#include "Dovovo6/App/CountdownTimer.h"

#include <optional>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include "QTRShared2/Views/Kit/Windows.h"
#include "platform/wm/WindowManagerHints.h"

namespace dovovo {

CountdownView::CountdownView(int seconds, bool composited, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      seconds_(seconds),
      maxSeconds_(seconds),
      composited_(composited) {
    setWindowTitle("Countdown");
    setObjectName("Countdown");
    // Without a compositing manager a translucent window is black where it is not painted:
    // the window is then only its disc and plate, each painted opaque.
    if (composited_) setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 800);
    updateShape();  // a window not shown yet hears of its size only when it shows
}

void CountdownView::setSeconds(int seconds) {
    seconds_ = seconds;
    update();
}

CountdownView::Layout CountdownView::layout() const {
    QFont hintFont = font();
    hintFont.setPointSizeF(22);
    hintFont.setBold(true);
    const QFontMetrics hintMetrics(hintFont);
    const int hintHeight = hintMetrics.height() + 20;
    const QRectF area(0, 0, width(), height() - hintHeight - 10);
    const double side = std::min(area.width(), area.height());
    const QRectF square(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    const int hintWidth = hintMetrics.horizontalAdvance(QString::fromUtf8(kHint)) + 20;
    const QRectF plate((width() - hintWidth) / 2.0, height() - hintHeight - 5, hintWidth, hintHeight);
    return {square, plate};
}

void CountdownView::resizeEvent(QResizeEvent*) { updateShape(); }

void CountdownView::updateShape() {
    if (composited_) return;
    const Layout l = layout();
    QRegion shape(l.square.adjusted(20, 20, -20, -20).toAlignedRect(), QRegion::Ellipse);
    QPainterPath plate;
    plate.addRoundedRect(l.plate, 8, 8);
    shape += QRegion(plate.toFillPolygon().toPolygon());
    setMask(shape);
}

void CountdownView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (seconds_ <= 0) return;  // everything fades out at 0
    const QFont base = font();
    QFont hintFont = base;
    hintFont.setPointSizeF(22);
    hintFont.setBold(true);
    const Layout l = layout();
    const QRectF& square = l.square;

    // Background disc, then the ring from the top clockwise, then the digits.
    p.setPen(Qt::NoPen);
    // Opaque: the main window's "RECORDING" label, centred beneath it, read through a disc
    // even a little translucent.
    p.setBrush(QColor(64, 64, 64));
    p.drawEllipse(square.adjusted(20, 20, -20, -20));
    const QColor accent = palette().color(QPalette::Highlight);
    QPen ring(accent, 50, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    const double fraction = maxSeconds_ > 0 ? static_cast<double>(seconds_) / maxSeconds_ : 0.0;
    p.drawArc(square.adjusted(50, 50, -50, -50), 90 * 16, static_cast<int>(-fraction * 360 * 16));
    QFont digits = base;
    digits.setPixelSize(static_cast<int>(square.width() * 0.6 * 0.7));
    digits.setWeight(QFont::Medium);
    p.setFont(digits);
    p.setPen(QColor(Qt::white));
    p.drawText(square, Qt::AlignCenter, QString::number(seconds_));

    // The hint on a rounded window-coloured plate.
    QPainterPath path;
    path.addRoundedRect(l.plate, 8, 8);
    p.fillPath(path, palette().color(QPalette::Window));
    p.setFont(hintFont);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(l.plate, Qt::AlignCenter, QString::fromUtf8(kHint));
}

QPoint countdownPlace(const QRect& available, const QSize& size, const std::vector<QRect>& keepClear) {
    const QPoint centred(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 2);
    auto clear = [&](const QPoint& at) {
        const QRect frame(at, size);
        if (!available.contains(frame)) return false;
        for (const QRect& r : keepClear)
            if (frame.intersects(r)) return false;
        return true;
    };
    if (clear(centred)) return centred;
    // The places against an edge of a window to keep clear of, in line with the centre, and
    // the corners of such places: the nearest of them on the area and clear of all.
    std::vector<int> xs{centred.x()}, ys{centred.y()};
    for (const QRect& r : keepClear) {
        xs.push_back(r.left() - size.width());
        xs.push_back(r.right() + 1);
        ys.push_back(r.top() - size.height());
        ys.push_back(r.bottom() + 1);
    }
    std::optional<QPoint> best;
    auto distance = [&](const QPoint& at) { return (at - centred).manhattanLength(); };
    for (int x : xs)
        for (int y : ys)
            if (const QPoint at(x, y); clear(at) && (!best || distance(at) < distance(*best))) best = at;
    return best.value_or(centred);
}

std::vector<QRect> floatingWindowFrames() {
    // A window mapped a moment ago has no frame yet (the window manager adds it): it gets
    // the frame margins of one of ours that has its frame, as the manager frames ours alike.
    const bool framedByManager = QGuiApplication::platformName() == QLatin1String("xcb");
    QMargins margins;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (framedByManager && w->isVisible() && !(w->windowFlags() & Qt::FramelessWindowHint) &&
            !qtr::kit::frameMargins(*w).isNull()) {
            margins = qtr::kit::frameMargins(*w);
            break;
        }
    std::vector<QRect> frames;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->isMinimized() || !(w->windowFlags() & Qt::WindowStaysOnTopHint) ||
            qobject_cast<CountdownView*>(w))
            continue;
        QRect frame = w->frameGeometry();
        // Placed by its frame's corner before it was framed (Qt keeps that corner), the frame
        // grows right and down from it.
        if (framedByManager && !(w->windowFlags() & Qt::FramelessWindowHint) && frame == w->geometry())
            frame.setSize(frame.size().grownBy(margins));
        frames.push_back(frame);
    }
    return frames;
}

CountdownTimer::~CountdownTimer() { cancel(); }

void CountdownTimer::show(QScreen* screen, int seconds, std::function<void()> then, int tickMilliseconds,
                          qtr::Executor& clock) {
    cancel();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const bool composited =
        QGuiApplication::platformName() != QLatin1String("xcb") || qtr::platform::compositingManagerRunning();
    auto* view = new CountdownView(std::max(0, seconds), composited);
    window_ = view;
    if (screen) {
        // Our floating windows (the control panel) stay on top too: the countdown keeps clear
        // of them rather than have its hint cut off underneath.
        view->move(countdownPlace(screen->availableGeometry(), view->size(), floatingWindowFrames()));
    }
    view->show();
    view->raise();
    timer_ = qtr::Timer::repeating(clock, std::chrono::milliseconds(tickMilliseconds), [this, then = std::move(then)] {
        if (!window_) return;
        const int before = window_->secondsShown();
        window_->setSeconds(std::max(0, before - 1));
        if (before == 0) {
            auto done = then;
            cancel();
            if (done) done();
        }
    });
}

void CountdownTimer::cancel() {
    // From the tick itself too: the tick that is running finishes, no later one comes.
    timer_ = qtr::Timer();
    if (window_) window_->close();
    window_ = nullptr;
}

}  // namespace dovovo
