#include "QTRVideo2/AreaSelection/SelectionWindowController.h"

#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {

namespace {

// One connection to the X server for every selection of the process: it keeps the list of
// displays and asks again only when the server reports a change of screens.
std::shared_ptr<platform::ScreenSource> sharedScreenSource() {
    static const std::shared_ptr<platform::ScreenSource> source = platform::makeX11ScreenSource();
    return source;
}

// Qt keeps a screen's place in X pixels and divides only its size by the screen's scale:
// inside a screen, Qt's coordinates are points counted from that place. The overlay, the
// pointer and the global space (points) therefore meet in X pixels, each through the scale
// of the screen it is on. A place on no Qt screen (tests on another platform) is taken as is.
QPointF logicalFromPixels(QPointF pixels) {
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const double ratio = s->devicePixelRatio();
        const QRectF native(g.topLeft(), QSizeF(g.width() * ratio, g.height() * ratio));
        if (native.contains(pixels)) return QPointF(g.topLeft()) + (pixels - QPointF(g.topLeft())) / ratio;
    }
    return pixels;
}

// X pixels of a point in Qt's coordinates, and the scale of the screen it is on.
std::pair<QPointF, double> pixelsFromLogical(QPointF logical) {
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        if (QRectF(g).contains(logical)) {
            const double ratio = s->devicePixelRatio();
            return {QPointF(g.topLeft()) + (logical - QPointF(g.topLeft())) * ratio, ratio};
        }
    }
    return {logical, 1.0};
}

// A rectangle of the global space, on a screen of `scale` pixels per point, in Qt's
// coordinates.
QRect toRoot(const Rect& quad1, const platform::X11Rect& mainBounds, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const auto r = platform::toX11(platform::GlobalRect{quad1.origin.x, quad1.origin.y, quad1.size.width, quad1.size.height},
                                   mainBounds, scale);
    const QPointF topLeft = logicalFromPixels(QPointF(r.x, r.y));
    return QRect(static_cast<int>(std::lround(topLeft.x())), static_cast<int>(std::lround(topLeft.y())),
                 static_cast<int>(std::lround(r.width / scale)), static_cast<int>(std::lround(r.height / scale)));
}

Point fromRoot(QPoint p, const platform::X11Rect& mainBounds) {
    const auto [pixels, scale] = pixelsFromLogical(QPointF(p));
    const auto x = static_cast<std::int32_t>(std::floor(pixels.x())), y = static_cast<std::int32_t>(std::floor(pixels.y()));
    const auto g = platform::toGlobal(platform::X11Rect{x, y, 1, 1}, mainBounds, scale);
    return Point(g.x, g.y);
}

bool finite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

// ---- SelectionWindow ----

SelectionWindow::SelectionWindow(SelectionAreaState& state, SelectionWindowController& controller, const Screen& screen)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      state_(state), controller_(controller), screenHeight_(screen.frame().size.height) {
    const QRect root = toRoot(screen.frame(), controller_.mainBounds(), screen.currentScreenScalingFactor(1.0));
    setGeometry(root);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Without a compositing manager nothing shows through: the backdrop is the screen as
    // it was when the selection started.
    if (QScreen* s = QGuiApplication::screenAt(root.center())) {
        backdrop_ = s->grabWindow(0, root.x() - s->geometry().x(), root.y() - s->geometry().y(), root.width(),
                                  root.height());
    }
    phaseTimer_.setInterval(1000 / 15);
    QObject::connect(&phaseTimer_, &QTimer::timeout, this, [this] {
        if (retired_) return;
        phase_ = (phase_ + 1) % 181;
        // Only the outline's band needs repainting.
        const QRectF r = liveRect().adjusted(-3, -3, 3, 3);
        update(r.toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    phaseTimer_.start();
    resolutions_ = SelectAreaResolutions::make(screen);
    panel_ = new SelectionAreaOverlay(state_, resolutions_, &controller_, this);
    auto* fade = new QGraphicsOpacityEffect(panel_);
    fade->setOpacity(1.0);
    panel_->setGraphicsEffect(fade);
    placePanel();
    // The handles of the layers on the canvas, in white; the aspect ratio is kept exactly while
    // only the corners are offered (Alt held).
    handles_ = new ResizeHandleOverlay(
        ResizeHandleGrid::Mode::all, Qt::white,
        [this](bool finished, UnitPoint anchor, Alignment alignment, Size translation, ResizeHandleOverlay::Mode mode) {
            handleDragged(finished, anchor, alignment, translation, mode == ResizeHandleGrid::Mode::cornersOnly);
        },
        {}, this);
    for (int i = 0; i < 9; ++i)
        if (DragHandle* h = handles_->handle(i)) h->setGraphicsEffect(new QGraphicsOpacityEffect(h));
    placeHandles();
    stateSub_ = state_.objectWillChange().sink([this, fade](const std::monostate&) {
        QMetaObject::invokeMethod(
            this,
            [this, fade] {
                if (retired_) return;
                // The panel fades while the rectangle moves or changes size.
                fade->setOpacity(state_.isInDrag() || state_.isInResize() ? 0.1 : 1.0);
                placePanel();
                placeHandles();
                update();
            },
            Qt::QueuedConnection);
    });
}

void SelectionWindow::placeHandles() {
    const bool idle = !state_.isInDrag() && !state_.isInResize();
    for (int i = 0; i < 9; ++i) {
        DragHandle* h = handles_->handle(i);
        if (auto* effect = h ? qobject_cast<QGraphicsOpacityEffect*>(h->graphicsEffect()) : nullptr)
            effect->setOpacity(idle ? 1.0 : 0.0);
    }
    // On the resting rectangle; the overlay keeps a handle being dragged where it is.
    handles_->setOverlaidFrame(toWidget(state_.viewFrame()));
    handles_->setVisible(!state_.isViewEmpty() || handles_->isDragging());
    handles_->raise();
}

void SelectionWindow::handleDragged(bool finished, UnitPoint anchor, Alignment alignment, Size translation,
                                    bool keepAspect) {
    if (retired_) return;
    if (!finished) {
        // The first report of a drag only starts the resize.
        if (!state_.isInResize()) {
            state_.startRealtimeResize(anchor, alignment);
        } else {
            state_.updateRealtimeResize(translation, keepAspect);
        }
    } else if (state_.isInResize()) {
        state_.updateRealtimeResize(translation, keepAspect);
        state_.endRealtimeResize(translation, keepAspect);
    }
    update();
}

void SelectionWindow::placePanel() {
    if (!panel_) return;
    panel_->adjustSize();
    const QSize s = panel_->sizeHint();
    panel_->setGeometry((width() - s.width()) / 2, height() - s.height() - 40, s.width(), s.height());
}

void SelectionWindow::retire() {
    retired_ = true;
    phaseTimer_.stop();
    stateSub_.cancel();
}

void SelectionWindow::resizeEvent(QResizeEvent*) {
    if (retired_) return;
    placePanel();
    placeHandles();
}

QRectF SelectionWindow::toWidget(const Rect& r) const {
    return QRectF(r.origin.x, screenHeight_ - r.origin.y - r.size.height, r.size.width, r.size.height);
}

QString SelectionWindow::sizeLabel(const Size& points, double pixelsPerPoint) {
    if (points.width * points.height < 5000) return {};
    auto whole = [](double v) { return QString::number(static_cast<long long>(std::trunc(v))); };
    return whole(points.width) + "x" + whole(points.height) + " pts, " + whole(points.width * pixelsPerPoint) + "x" +
           whole(points.height * pixelsPerPoint) + " px";
}

// The rectangle as the user sees it now: moved, resized or at rest.
QRectF SelectionWindow::liveRect() const {
    const Rect v = state_.viewFrame();
    if (state_.isInResize()) {
        const Size s = state_.resizeScale();
        const Rect start = state_.viewAtStartOfDragOrResize();
        const double w = std::max(0.0, start.size.width * s.width);
        const double h = std::max(0.0, start.size.height * s.height);
        // Anchored: the alignment's side keeps its place.
        const Alignment a = state_.resizeAlignment();
        double x = start.origin.x, y = start.origin.y;
        if (a.horizontal == HorizontalAlignment::trailing) x = start.origin.x + start.size.width - w;
        if (a.horizontal == HorizontalAlignment::center) x = start.origin.x + (start.size.width - w) / 2;
        if (a.vertical == VerticalAlignment::top) y = start.origin.y + start.size.height - h;
        if (a.vertical == VerticalAlignment::center) y = start.origin.y + (start.size.height - h) / 2;
        return toWidget(Rect(x, y, w, h));
    }
    if (state_.isInDrag()) {
        const Point t = state_.realtimeTranslation();
        return toWidget(Rect(v.origin.x + t.x, v.origin.y + t.y, v.size.width, v.size.height));
    }
    return toWidget(v);
}

void SelectionWindow::paintEvent(QPaintEvent*) {
    if (retired_) return;
    QPainter p(this);
    if (!backdrop_.isNull()) {
        p.drawPixmap(rect(), backdrop_);
    } else {
        p.fillRect(rect(), Qt::black);
    }
    const bool idle = !state_.isInDrag() && !state_.isInResize();
    const QRectF r = liveRect();
    const bool hasHole = !(state_.isViewEmpty() && idle);
    // Everything outside the rectangle is dimmed to 34 % of the desktop.
    QPainterPath dim;
    dim.addRect(rect());
    if (hasHole) {
        QPainterPath hole;
        hole.addRect(r);
        dim = dim.subtracted(hole);
    }
    p.fillPath(dim, QColor(0, 0, 0, 168));
    if (!hasHole) return;

    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setDashPattern({2.5, 2.5});  // 5 on, 5 off at width 2
    pen.setDashOffset(phase_ / 2.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 2, 2);

    const QString label = sizeLabel(Size(r.width(), r.height()), state_.pointsToPixelsScaling());
    if (!label.isEmpty()) {
        QFont f = font();
        p.setFont(f);
        const QRectF text = p.fontMetrics().boundingRect(label);
        const QRectF box(r.topLeft(), QSizeF(text.width() + 20, text.height() + 20));
        QPainterPath bg;
        bg.addRoundedRect(box, 4, 4);
        p.fillPath(bg, QColor(0, 0, 0, 128));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, label);
    }
    const std::string warning = state_.warning();
    if (!warning.empty()) {
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const QString text = QString::fromStdString(warning);
        const QRectF t = p.fontMetrics().boundingRect(text);
        QRectF bubble(0, 0, t.width() + 32, t.height() + 16);
        bubble.moveCenter(QRectF(rect()).center());
        QPainterPath bg;
        bg.addRoundedRect(bubble, 8, 8);
        p.fillPath(bg, QColor(0, 255, 255));
        p.setPen(Qt::white);
        p.drawText(bubble, Qt::AlignCenter, text);
    }
}

void SelectionWindow::mousePressEvent(QMouseEvent* e) {
    if (retired_) return;
    pressAt_ = e->position();
    // A press on a resize handle goes to the handle itself.
    if (!state_.isViewEmpty() && liveRect().contains(pressAt_)) {
        gesture_ = Gesture::move;
        QTR_LOG_DEBUG(V2Logging::ui(), "START Realtime drag: (0.0, 0.0)");
        state_.startRealtimeTranslationDrag();
    } else {
        gesture_ = Gesture::none;
    }
}

void SelectionWindow::mouseMoveEvent(QMouseEvent* e) {
    if (retired_) return;
    if (gesture_ == Gesture::none || !(e->buttons() & Qt::LeftButton)) return;
    const QPointF d = e->position() - pressAt_;
    const Size t(d.x(), d.y());
    QTR_LOG_VERBOSE(V2Logging::ui(), "UPDATE Realtime drag: ({}, {})", t.width, t.height);
    state_.updateRealtimeTranslationDrag(t);
    update();
}

void SelectionWindow::mouseReleaseEvent(QMouseEvent*) {
    if (retired_) return;
    if (gesture_ == Gesture::move) state_.endRealtimeTranslationDrag();
    gesture_ = Gesture::none;
    update();
}

void SelectionWindow::keyPressEvent(QKeyEvent* e) {
    if (retired_) return;
    if (controller_.handleKey(e->key(), e->modifiers() & Qt::ControlModifier)) return;
    // The keyboard is grabbed by the overlay: other keys go to a size field with the focus.
    if (QWidget* f = focusWidget(); f && f != this) {
        QApplication::sendEvent(f, e);
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- SelectionWindowController ----

SelectionWindowController::SelectionWindowController(std::shared_ptr<Highlighter> highlighter)
    : screens([] { return Screen::screens(); }), screenSource(sharedScreenSource()),
      highlighter_(highlighter ? std::move(highlighter) : Highlighter::singleton()) {
    pointerPoll_.setInterval(16);  // about 60 Hz
    QObject::connect(&pointerPoll_, &QTimer::timeout, [this] {
        if (!selecting_) return;
        // A screen that went away moves the selection to one that is left, or ends it.
        if (workingSelection_.screen) {
            const auto now = screens();
            const bool present = std::any_of(now.begin(), now.end(), [&](const Screen& s) {
                return s.displayID() == workingSelection_.screen->displayID();
            });
            if (!present) {
                if (now.empty()) {
                    userCancelsSelection();
                    cleanUp();
                    return;
                }
                moveToNewScreen(now.front());
            }
        }
        pointerMoved(fromRoot(QCursor::pos(), mainBounds()));
    });
}

platform::X11Rect SelectionWindowController::mainBounds() const {
    const auto displays = screenSource ? screenSource->displays() : std::vector<platform::DisplayRecord>{};
    const auto main = platform::mainDisplay(displays);
    return main ? main->bounds : platform::X11Rect{0, 0, 0, 0};
}

SelectionWindowController::~SelectionWindowController() {
    cleanUp();
    if (highlight_) highlighter_->unregisterArea(highlight_);
}

double SelectionWindowController::workingScale() const {
    return workingSelection_.screen ? workingSelection_.screen->currentScreenScalingFactor(1.0) : 1.0;
}

void SelectionWindowController::beginAreaSelection(Binding<Selection> selection,
                                                   std::function<void(const Selection&)> onSuccess,
                                                   std::function<void()> onCancel) {
    cursorAtStart_.reset();
    cleanUp();
    selection_ = std::move(selection);
    workingSelection_ = selection_.get();
    onSuccess_ = std::move(onSuccess);
    onCancel_ = std::move(onCancel);
    if (!workingSelection_.screen) {
        const auto all = screens();
        if (all.empty()) {
            // Nothing to select on: the caller hears a cancel.
            QTR_LOG_ERROR(V2Logging::ui(), "No screen to select an area on");
            if (onCancel_) onCancel_();
            return;
        }
        workingSelection_.screen = all.front();
    }
    state_.setupFromWorkingSelection(workingSelection_);
    // One highlight area per controller: the one of an earlier selection goes.
    if (highlight_) highlighter_->unregisterArea(highlight_);
    highlight_ = highlighter_->registerArea(highlightAccentColor(), 5, 5);
    cursorAtStart_ = QCursor::pos();
    QCursor::setPos(toRoot(workingSelection_.screen->frame(), mainBounds(), workingScale()).center());
    state_.viewFramePublisher().sink([this](const Rect& r) { followViewFrame(r); }).store(subscriptions_);
    selecting_ = true;
    moveWindowToScreen();
    pointerPoll_.start();
}

void SelectionWindowController::followViewFrame(const Rect& frame) {
    if (!finite(frame) || std::abs(frame.origin.x) > 1e9 || std::abs(frame.origin.y) > 1e9 ||
        std::abs(frame.size.width) > 1e9 || std::abs(frame.size.height) > 1e9) {
        return;  // no whole-point form: the working selection keeps its rectangle
    }
    const Rect whole(std::trunc(frame.origin.x), std::trunc(frame.origin.y), std::trunc(frame.size.width),
                     std::trunc(frame.size.height));
    workingSelection_.rect = RectWithBacking(whole, workingScale(), false);
    QTR_LOG_DEBUG(V2Logging::ui(), "Updating working selection to: {} from frame of: {} and integral: {}",
                  workingSelection_.description(), frame.asString(), whole.asString());
}

void SelectionWindowController::userConfirmSelection() {
    if (selection_.set) selection_.set(workingSelection_);
    if (onSuccess_) onSuccess_(workingSelection_);
}

void SelectionWindowController::userCancelsSelection() {
    if (onCancel_) onCancel_();
}

RectWithBacking SelectionWindowController::makeRectangle(double fraction) const {
    if (!workingSelection_.screen) {
        QTR_LOG_INFO(V2Logging::ui(), "No screen in working selection: returning existing rect");
        return workingSelection_.rect;
    }
    const double f = std::clamp(std::isfinite(fraction) ? fraction : 1.0, 0.0, 1.0);
    const Size screenSize = workingSelection_.screen->frame().size;
    const Size size(screenSize.width * f, screenSize.height * f);
    Point c = workingSelection_.rect.rectInPoints.midPoint();
    QTR_LOG_INFO(V2Logging::ui(), "Make a rect of size: {}, centered on: {}", size.descriptionWithAccuracy(0),
                 c.descriptionWithAccuracy(0));
    if (state_.isViewEmpty()) c = Point(screenSize.width * 0.5, screenSize.height * 0.5);
    const Rect r = Rect(c.x - size.width * 0.5, c.y - size.height * 0.5, size.width, size.height)
                       .ensureRectIsInside(Rect(0, 0, screenSize.width, screenSize.height));
    return RectWithBacking(r, workingScale(), false);
}

void SelectionWindowController::setNewArea(const Size& pixels) {
    if (!std::isfinite(pixels.width) || !std::isfinite(pixels.height)) return;
    const double s = workingScale();
    workingSelection_.rect.rectInPoints.size = Size(pixels.width / s, pixels.height / s);
    state_.setupFromWorkingSelection(workingSelection_);
}

void SelectionWindowController::moveToNewScreen(const Screen& screen) {
    workingSelection_.screen = screen;
    const Size size = screen.frame().size;
    workingSelection_.rect.rectInPoints =
        workingSelection_.rect.rectInPoints.ensureRectIsInside(Rect(0, 0, size.width, size.height));
    state_.setupFromWorkingSelection(workingSelection_);
    moveWindowToScreen();
}

void SelectionWindowController::retireOverlay() {
    if (!overlay_) return;
    overlay_->releaseKeyboard();
    overlay_->hide();
    overlay_->retire();
    overlay_.release()->deleteLater();
}

void SelectionWindowController::moveWindowToScreen() {
    retireOverlay();
    if (!workingSelection_.screen) {
        QTR_LOG_ERROR(V2Logging::ui(), "Can't create window");
        return;
    }
    QTR_LOG_DEBUG(V2Logging::ui(), "Create overlay window on screen: {}", workingSelection_.screen->displayName());
    overlay_ = std::make_unique<SelectionWindow>(state_, *this, *workingSelection_.screen);
    overlay_->show();
    overlay_->raise();
    overlay_->activateWindow();
    // The keyboard is ours while selecting; this also keeps window-manager Alt-drags away.
    overlay_->grabKeyboard();
    overlay_->setFocus();
}

void SelectionWindowController::pointerMoved(const Point& quad1) {
    const auto all = screens();
    const auto owner = Screen::screenThatOwnsMostOf(all, Rect(quad1.x, quad1.y, 1, 1));
    if (!owner) {
        QTR_LOG_ERROR(V2Logging::ui(), "Could not move screens - the point '{}' wasn't found in any screen",
                      quad1.descriptionWithAccuracy(0));
        return;
    }
    if (!workingSelection_.screen || workingSelection_.screen->displayID() != owner->displayID()) {
        moveToNewScreen(*owner);
    }
}

bool SelectionWindowController::handleKey(int key, bool control) {
    auto fraction = [&](double f) {
        workingSelection_.rect = makeRectangle(f);
        state_.setupFromWorkingSelection(workingSelection_);
        return true;
    };
    switch (key) {
        case Qt::Key_Escape:
            userCancelsSelection();
            cleanUp();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (state_.isViewEmpty()) {
                state_.setWarning("Crop area cannot be empty");
                return true;
            }
            userConfirmSelection();
            cleanUp();
            return true;
        case Qt::Key_C:
            workingSelection_.rect = RectWithBacking(Rect(0, 0, 0, 0), 1.0, true);
            state_.setupFromWorkingSelection(workingSelection_);
            return true;
        case Qt::Key_W:
            pickWindowUnderMouse();
            return true;
        case Qt::Key_F:
            return fraction(1.0);
        default:
            break;
    }
    if (control && key >= Qt::Key_0 && key <= Qt::Key_9) {
        return fraction(key == Qt::Key_0 ? 1.0 : (key - Qt::Key_0) / 10.0);
    }
    QTR_LOG_DEBUG(V2Logging::ui(), "got key: {}", key);
    return false;
}

void SelectionWindowController::pickWindowUnderMouse() {
    if (!workingSelection_.screen) return;
    const Screen screen = *workingSelection_.screen;
    platform::ShareableContent content;
    try {
        platform::ContentQuery q;
        q.excludeDesktopWindows = true;
        q.onScreenWindowsOnly = true;
        content = platform::currentShareableContent(q);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(V2Logging::ui(), "Error picking window under mouse: {}", e.what());
        return;
    }
    if (highlight_) highlight_->makeInvisible();
    const auto [pointer, scale] = pixelsFromLogical(QPointF(QCursor::pos()));
    const auto bounds = mainBounds();
    // Window frames are in pixels from the main display's top-left corner.
    const double px = pointer.x() - bounds.x, py = pointer.y() - bounds.y;
    const WId ours = overlay_ ? overlay_->winId() : 0;
    // Stacking order, bottom first: the last window under the pointer is the one seen.
    for (auto it = content.windows.rbegin(); it != content.windows.rend(); ++it) {
        const auto& w = *it;
        if (!w.isOnScreen || w.windowID == ours || w.frame.isEmpty()) continue;
        if (px < w.frame.x || px >= w.frame.x + w.frame.width || py < w.frame.y || py >= w.frame.y + w.frame.height) {
            continue;
        }
        const auto whole = [](double v) { return static_cast<std::int32_t>(std::lround(v)); };
        const auto global = platform::toGlobal(platform::X11Rect{whole(w.frame.x + bounds.x), whole(w.frame.y + bounds.y),
                                                                 whole(w.frame.width), whole(w.frame.height)},
                                               bounds, scale);
        const Rect quad1(global.x, global.y, global.width, global.height);
        const Rect inScreen(quad1.origin.x - screen.frame().origin.x, quad1.origin.y - screen.frame().origin.y,
                            quad1.size.width, quad1.size.height);
        workingSelection_.rect = RectWithBacking(inScreen, screen.currentScreenScalingFactor(1.0), false);
        QTR_LOG_DEBUG(V2Logging::ui(), "Choosing window under mouse: {} with frame: {}. Working selection: {}",
                      w.title.value_or(""), quad1.descriptionWithAccuracy(0), workingSelection_.description());
        state_.setupFromWorkingSelection(workingSelection_);
        return;
    }
}

void SelectionWindowController::cleanUp() {
    pointerPoll_.stop();
    selecting_ = false;
    if (cursorAtStart_) {
        QCursor::setPos(*cursorAtStart_);
        cursorAtStart_.reset();
    }
    retireOverlay();
    subscriptions_.cancelAll();
}

}  // namespace qtr
