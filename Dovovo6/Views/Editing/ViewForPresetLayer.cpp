#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"

#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <fmt/format.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVariantAnimation>

#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/PresetDebuggingStateCache.h"
#include "Dovovo6/Models2/Preset/TransformStores.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

constexpr int kSettleMilliseconds = 200;
constexpr int kWatchdogMilliseconds = 1000;

std::string sizeText(QPointF p) { return fmt::format("({}, {})", coding::numberText(p.x()), coding::numberText(p.y())); }

void dispatchUndoable(Dovovo6Store& store, const Action& action, const std::string& name) {
    auto token = store.createUndoToken(&action, std::nullopt, {});
    store.performUndoableDispatch(&action, name, token);
}

}  // namespace

ViewForPresetLayer::ViewForPresetLayer(const QUuid& layerID, CanvasEnvironment environment, QWidget* canvas)
    : QWidget(canvas), layerID_(layerID), env_(std::move(environment)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
    notConnected_ = new QLabel(this);
    notConnected_->setAlignment(Qt::AlignCenter);
    notConnected_->setWordWrap(true);
    QFont big = notConnected_->font();
    big.setPointSizeF(kNoteFontSize);
    notConnected_->setFont(big);
    // Its style (the padding the fitting chooses) comes with its first placement, before it shows.
    notConnected_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notConnected_->hide();
    outlineFade_ = new QVariantAnimation(this);
    outlineFade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(outlineFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        outlineOpacity_ = v.toDouble();
        update();
    });
    if (env_.appState) {
        std::weak_ptr<bool> alive = alive_;
        QPointer<ViewForPresetLayer> self(this);
        subscriptions_.insert(env_.appState->changed.sink([self, alive](int) {
            if (!alive.expired() && self) self->update();
        }));
        subscriptions_.insert(env_.appState->isActiveApplication.sink([self, alive](const bool&) {
            if (!alive.expired() && self) self->update();
        }));
    }
}

ViewForPresetLayer::~ViewForPresetLayer() {
    *alive_ = false;
    subscriptions_.cancelAll();
    // A view that goes mid-gesture (its layer left the canvas) leaves no live transform behind.
    if (phase_ == Phase::dragging || phase_ == Phase::resizing) abandonGesture("its view was removed");
    if (auto proxy = proxyWritten_.lock(); proxy && proxy->layer && proxy->layer->id == layerID_) proxy->clear();
    PresetDebuggingStateCache::shared().setUIState(layerID_, std::nullopt);
    delete handles_.data();
}

// ---------------------------------------------------------------- state

void ViewForPresetLayer::setProjection(const std::optional<PresetAndUIStateProjection>& projection) {
    const bool same = projection_.has_value() == projection.has_value() && (!projection || *projection_ == *projection);
    if (same) {
        // The copies still follow the store (the name shows in the interface map).
        if (projection) projection_ = projection;
        return;
    }
    QTR_LOG_INFO(loggers::ui(), "layerProjection changed for: {}", projection ? projection->layer.name : "<none>");
    projection_ = projection;
    if (!projection_ && (phase_ == Phase::dragging || phase_ == Phase::resizing))
        abandonGesture("its layer is no longer in the selected preset");
    if (projection_) setAccessibleName(QString::fromStdString(projection_->layer.name));
    updateOutline();
    updateNotConnected();
    updateWatchdog();
    relayout();
    update();
}

PresetLayerUIState ViewForPresetLayer::currentUIState() const {
    if (uiStateDuringAction_ && (uiStateDuringAction_->isInDrag || uiStateDuringAction_->isInResize))
        return *uiStateDuringAction_;
    if (projection_) return projection_->uiState;
    return PresetLayerUIState{};
}

bool ViewForPresetLayer::interactive() const {
    return projection_ && projection_->enabled && isShownOnCanvas(projection_->layer.state());
}

void ViewForPresetLayer::setSourcesActive(bool active) {
    if (active == sourcesActive_) return;
    sourcesActive_ = active;
    updateNotConnected();
}

void ViewForPresetLayer::refreshSourcesActive() {
    auto renderer = env_.currentRenderer();
    auto synchronizer = renderer ? renderer->layerSynchronizer() : nullptr;
    if (!synchronizer) {
        setSourcesActive(false);
        return;
    }
    QPointer<ViewForPresetLayer> self(this);
    auto ask = [](std::shared_ptr<PresetLayerSynchronization> s, QPointer<ViewForPresetLayer> view) -> qtr::Task<void> {
        const bool active = co_await s->sourcesEnabled();
        qtr::mainQueue().post([view, active] {
            if (view) view->setSourcesActive(active);
        });
    };
    qtr::spawn(qtr::mainQueue(), ask(std::move(synchronizer), self));
}

QColor ViewForPresetLayer::outlineColor() const {
    const bool active = !env_.appState || env_.appState->isActiveApplication.value();
    return active ? QColor("#ffcc00") : QColor("#8e8e93");
}

qtr::Size ViewForPresetLayer::viewCanvasSize() const {
    if (!env_.store) return {0, 0};
    return env_.store->readState([](const Dovovo6State& s) { return s.ui.currentViewCanvasSizeInPoints; });
}

qtr::Size ViewForPresetLayer::renderSize() const {
    if (!env_.store) return {0, 0};
    return env_.store->readState([](const Dovovo6State& s) { return s.ui.currentRenderSizeInPixels; });
}

double ViewForPresetLayer::conversionFactor(double renderWidth, double viewWidth) const {
    return std::abs(viewWidth) == 0 ? 0.00001 : renderWidth / viewWidth;
}

std::optional<PresetAndUIStateProjection> ViewForPresetLayer::freshProjection() const {
    if (!env_.store) return projection_;
    Dovovo6Store* store = env_.store;
    const QUuid id = layerID_;
    return store->readState([&](const Dovovo6State& state) -> std::optional<PresetAndUIStateProjection> {
        const auto& selected = state.presets.selectedPresetID;
        if (!selected) return std::nullopt;
        for (const auto& preset : state.presets.presets) {
            if (preset.id != *selected) continue;
            for (const auto& layer : preset.layers)
                if (layer.id == id) return PresetAndUIStateProjection(store, std::make_shared<const Preset>(preset), layer);
            return std::nullopt;
        }
        return std::nullopt;
    });
}

// ---------------------------------------------------------------- placement and drawing

void ViewForPresetLayer::relayout() {
    auto* canvas = parentWidget();
    if (!canvas) return;
    const PresetLayerUIState u = currentUIState();
    const QPointF centre(canvas->width() / 2.0, canvas->height() / 2.0);
    QPointF mid(u.midpointOffsetSwiftUIAtStartOfDrag.x, u.midpointOffsetSwiftUIAtStartOfDrag.y);
    QSizeF size(u.viewFrame.size.width, u.viewFrame.size.height);
    if (u.isInResize) {
        const qtr::Size s0 = u.viewAtStartOfResize.size;
        size = QSizeF(u.viewFrame.size.width * u.resizeScale.width, u.viewFrame.size.height * u.resizeScale.height);
        const qtr::Size g = u.resizeAlignment.viewSignsForResizeOffset();
        mid += QPointF(g.width * (s0.width - s0.width * u.resizeScale.width) / 2,
                       g.height * (s0.height - s0.height * u.resizeScale.height) / 2);
    }
    if (u.isInDrag) mid += QPointF(u.realtimeTranslationSwiftUI.x, u.realtimeTranslationSwiftUI.y);
    // The store lays the layers out for the canvas that claimed the size last; a canvas of
    // another size (the same preset in a second window) scales that layout to its own.
    if (const auto laidOutFor = viewCanvasSize(); laidOutFor.width > 0 && laidOutFor.height > 0 &&
                                                  std::isfinite(laidOutFor.width) && std::isfinite(laidOutFor.height)) {
        const double kx = canvas->width() / laidOutFor.width, ky = canvas->height() / laidOutFor.height;
        mid = QPointF(mid.x() * kx, mid.y() * ky);
        size = QSizeF(size.width() * kx, size.height() * ky);
    }
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    // A layer stored far outside the canvas stays there (its place is kept), but the widget is
    // kept within what a widget can hold.
    constexpr double kFar = 1.0e6;
    const double w = std::clamp(finite(size.width()), 0.0, kFar), h = std::clamp(finite(size.height()), 0.0, kFar);
    const double x = std::clamp(finite(centre.x() + mid.x() - w / 2), -kFar, kFar);
    const double y = std::clamp(finite(centre.y() + mid.y() - h / 2), -kFar, kFar);
    const QRectF r(x, y, w, h);
    setGeometry(r.toAlignedRect());
    if (notConnected_->isVisible()) placeNotConnected();
    const bool showHandles = interactive() && projection_->layerSelected && phase_ != Phase::dragging && isVisible();
    // Handles exist only while they can show (each listens to the whole application).
    if (showHandles && !handles_) {
        handles_ = new qtr::ResizeHandleOverlay(
            qtr::ResizeHandleGrid::Mode::cornersOnly, QColor("#ffcc00"),
            [this](bool ended, qtr::UnitPoint anchor, qtr::Alignment alignment, qtr::Size translation,
                   qtr::ResizeHandleOverlay::Mode mode) { resizeHandleChanged(ended, anchor, alignment, translation, mode); },
            {}, canvas, env_.keys);
    }
    if (!handles_) return;
    if (!showHandles && !handles_->isDragging()) {
        handles_->hide();
        handles_->deleteLater();
        handles_ = nullptr;
        return;
    }
    if (!projection_) return;
    handles_->setMode(hasCaptureOrImageSource(projection_->layer.state()) ? qtr::ResizeHandleGrid::Mode::cornersOnly
                                                                         : qtr::ResizeHandleGrid::Mode::all);
    handles_->setOverlaidFrame(QRectF(geometry()));
    handles_->show();
    handles_->raise();
}

void ViewForPresetLayer::updateOutline() {
    const bool selected = projection_ && projection_->layerSelected;
    if (selected == outlineShownFor_ && outlineFade_->state() != QAbstractAnimation::Running) {
        outlineOpacity_ = selected ? 1.0 : 0.0;
        return;
    }
    if (selected == outlineShownFor_) return;
    outlineShownFor_ = selected;
    outlineFade_->stop();
    outlineFade_->setStartValue(outlineOpacity_);
    outlineFade_->setEndValue(selected ? 1.0 : 0.0);
    outlineFade_->setDuration(selected ? 150 : 250);
    outlineFade_->start();
}

void ViewForPresetLayer::updateNotConnected() {
    bool shown = false;
    if (projection_) {
        const auto& connected = projection_->isConnected;
        shown = !(sourcesActive_ && connected && *connected != "false");
    }
    if (shown) {
        const QString text = QString::fromStdString(projection_->layer.layerType().notConnectedText(*env_.captureDevices()));
        notConnected_->setText(text);
        notConnected_->setAccessibleName(text);
        // A hidden view places its note as it shows (showEvent lays the view out).
        if (isVisible()) placeNotConnected();
    }
    notConnected_->setVisible(shown);
    update();
}

namespace {
std::uint64_t noteFits = 0;
}  // namespace

ViewForPresetLayer::NoteFit ViewForPresetLayer::fitNote(const QString& text, const QFont& font, QSize room) {
    // The views of a preset are made in one turn, many of one size and type: each text, font
    // and size is fitted once. The font's size is what the fitting chooses, so it is no part
    // of the key; the resolution the metrics are taken at is.
    struct Fitted {
        QString text;
        QFont font;
        QSize room;
        qreal dpi = 0;
        NoteFit fit;
    };
    static std::vector<Fitted> fitted;  // newest first; main thread
    constexpr std::size_t kKept = 16;
    QFont key = font;
    key.setPointSizeF(kNoteFontSize);
    const auto* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 0;
    for (auto it = fitted.begin(); it != fitted.end(); ++it) {
        if (it->room != room || it->dpi != dpi || it->text != text || it->font != key) continue;
        std::rotate(fitted.begin(), it, it + 1);
        return fitted.front().fit;
    }
    ++noteFits;
    // The note wraps within the layer; where it still does not fit (a small layer), its font
    // and padding shrink together, down to a size that stays readable, rather than the
    // layer's edges cutting its words.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    NoteFit fit{key, kNotePadding, {}};
    for (double size = kNoteFontSize;; size = std::max(kNoteSmallestFontSize, size * 0.85)) {
        fit.font.setPointSizeF(size);
        fit.padding = std::max(2, static_cast<int>(std::lround(kNotePadding * size / kNoteFontSize)));
        const QFontMetrics metrics(fit.font);
        const int width = std::max(1, room.width() - 2 * fit.padding);
        int widest = 0;
        for (const auto& word : words) widest = std::max(widest, metrics.horizontalAdvance(word));
        fit.textRect = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignCenter | Qt::TextWordWrap, text);
        const bool fits = widest <= width && fit.textRect.height() + 2 * fit.padding <= room.height();
        if (fits || size <= kNoteSmallestFontSize) break;
    }
    fitted.insert(fitted.begin(), Fitted{text, std::move(key), room, dpi, fit});
    if (fitted.size() > kKept) fitted.pop_back();
    return fit;
}

std::uint64_t ViewForPresetLayer::noteFitsComputed() { return noteFits; }

void ViewForPresetLayer::placeNotConnected() {
    const NoteFit fit = fitNote(notConnected_->text(), notConnected_->font(), size());
    if (fit.font != notConnected_->font()) notConnected_->setFont(fit.font);
    const QString style = noteStyle(fit.padding);
    if (notConnected_->styleSheet() != style) notConnected_->setStyleSheet(style);
    const int w = std::min(width(), fit.textRect.width() + 2 * fit.padding + 2);
    const int h = std::min(height(), fit.textRect.height() + 2 * fit.padding);
    notConnected_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

QString ViewForPresetLayer::noteStyle(int padding) {
    return QStringLiteral("QLabel { padding: %1px; border-radius: 8px; background: palette(window); "
                          "color: palette(window-text); }")
        .arg(padding);
}

void ViewForPresetLayer::paintEvent(QPaintEvent*) {
    if (!projection_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PresetLayerUIState u = currentUIState();
    const bool inGesture = u.isInDrag || u.isInResize;
    if (!interactive()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, tr("NOT SHOWING ANYTHING"));
        return;
    }
    const bool debug = env_.appState && env_.appState->showDebugLayerInfo();
    if (debug && !inGesture) {
        static std::mt19937 random(std::random_device{}());
        std::uniform_real_distribution<double> unit(0, 1);
        QColor c = QColor::fromRgbF(unit(random), unit(random), unit(random));
        c.setAlphaF(0.4);
        p.fillRect(rect(), c);
    }
    if (notConnected_->isVisible()) p.fillRect(rect(), QColor(0, 0, 0, 26));
    // The outline: shown while selected; during a gesture it marks the live place.
    const double opacity = inGesture ? (projection_->layerSelected ? 1.0 : 0.0) : outlineOpacity_;
    if (opacity <= 0) return;
    QPen pen(outlineColor(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setOpacity(opacity);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void ViewForPresetLayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appearedReported_) {
        appearedReported_ = true;
        // The canvas asks for the view frames of all the views it showed in this turn at once.
        if (auto* canvas = qobject_cast<EditingAndSelectionView*>(parentWidget())) canvas->layerViewAppeared(layerID_);
    }
    refreshSourcesActive();
    relayout();
}

// ---------------------------------------------------------------- mouse

void ViewForPresetLayer::mousePressEvent(QMouseEvent* event) {
    // The layout is made for the canvas being worked in.
    if (auto* canvas = qobject_cast<EditingAndSelectionView*>(parentWidget()); canvas && event->button() == Qt::LeftButton)
        canvas->claimViewSize();
    // A second button while a gesture runs is ignored; only the left button starts one.
    if (pressed_ || phase_ == Phase::dragging || phase_ == Phase::resizing) {
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || !interactive() || !isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    pressed_ = true;
    dragStarted_ = false;
    selectionSent_ = false;
    pressedAt_ = event->globalPosition();
    lastTranslation_ = QPointF(0, 0);
}

void ViewForPresetLayer::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    event->accept();
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: the drag ends as it stands.
        gestureLost();
        return;
    }
    const QPointF t = event->globalPosition() - pressedAt_;
    if (!dragStarted_ && t == QPointF(0, 0)) return;
    dragChanged(t);
}

void ViewForPresetLayer::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    event->accept();
    pressed_ = false;
    if (dragStarted_) {
        dragStarted_ = false;
        endDragging(lastTranslation_, "onChange and !active");
    } else {
        selectOrToggleLayer();
    }
}

bool ViewForPresetLayer::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::UngrabMouse:
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            if (pressed_) gestureLost();
            break;
        default: break;
    }
    return QWidget::event(event);
}

void ViewForPresetLayer::gestureLost() {
    pressed_ = false;
    if (!dragStarted_) return;
    dragStarted_ = false;
    endDragging(lastTranslation_, "onChange and !active");
}

QMenu* ViewForPresetLayer::makeContextMenu() const {
    if (!interactive() || !env_.store || !env_.menuStores.store || !projection_->preset) return nullptr;
    const auto& preset = *projection_->preset;
    const auto& layer = projection_->layer;
    // The canvas may rebuild its views while the menu is open: the menu needs nothing of this
    // view (it has no parent here).
    auto* menu = projection_->discoveryState == DiscoveryState::complete
                     ? layerContextMenu(env_.menuStores, preset, layer, nullptr)
                     : layerContextMenuWithDiscovery(env_.menuStores, preset, layer, nullptr);
    menu->setAccessibleName(QString::fromStdString(layer.name));
    return menu;
}

void ViewForPresetLayer::contextMenuEvent(QContextMenuEvent* event) {
    if (pressed_) {
        event->accept();
        return;
    }
    std::unique_ptr<QMenu> menu(makeContextMenu());
    if (!menu) {
        event->ignore();
        return;
    }
    event->accept();
    menu->exec(event->globalPos());
}

// ---------------------------------------------------------------- selection and drag

void ViewForPresetLayer::selectOrToggleLayer() {
    auto p = freshProjection();
    if (!p || !env_.store) return;
    dispatchUndoable(*env_.store, PresetStoreAction::preset(*p->preset, PresetAction::SelectOrToggle{p->layer}),
                     "Select Layer");
}

void ViewForPresetLayer::dragChanged(QPointF translation) {
    if (!dragStarted_ && phase_ != Phase::dragging) dragStarted_ = true;
    if (phase_ != Phase::dragging) {
        // One selection per gesture, read from the store (not from a snapshot that may lag).
        auto p = freshProjection();
        if (p && !p->layerSelected && !selectionSent_ && env_.store) {
            selectionSent_ = true;
            dispatchUndoable(*env_.store, PresetStoreAction::preset(*p->preset, PresetAction::SelectOrToggle{p->layer}),
                             "Select Layer");
        }
        QTR_LOG_DEBUG(loggers::ui(), "START Realtime drag: {}", sizeText(translation));
        startRealtimeDrag(translation);
        return;
    }
    QTR_LOG_DEBUG(loggers::ui(), "UPDATE Realtime drag: {}", sizeText(translation));
    applyRealtimeDrag(translation);
}

void ViewForPresetLayer::startRealtimeDrag(QPointF translation) {
    // A gesture begun while the last one settles starts from the store, not from its state.
    settle_.reset();
    auto p = freshProjection();
    if (!p) {
        dragStarted_ = false;
        return;
    }
    projection_ = p;
    ++gesture_;
    phase_ = Phase::dragging;
    uiStateDuringAction_ = p->uiState;
    transformBeingUpdated_ = p->layer.transform;
    uiStateDuringAction_->determineViewFrame(*p->preset, p->layer, true, viewCanvasSize(), env_.store);
    uiStateDuringAction_->isInDrag = true;
    uiStateDuringAction_->realtimeTranslation = {0, 0};
    uiStateDuringAction_->realtimeTranslationSwiftUI = {0, 0};
    updateWatchdog();
    applyRealtimeDrag(translation);
}

void ViewForPresetLayer::applyRealtimeDrag(QPointF translation) {
    if (!uiStateDuringAction_ || !transformBeingUpdated_ || !projection_ || phase_ != Phase::dragging) {
        requestLayoutAndRender();
        return;
    }
    lastTranslation_ = translation;
    const double dx = translation.x(), dy = translation.y();
    PresetLayerUIState u = *uiStateDuringAction_;
    auto t = *transformBeingUpdated_;
    u.realtimeTranslation = {dx, -dy};
    u.realtimeTranslationSwiftUI = {dx, dy};
    const double s = conversionFactor(renderSize().width, viewCanvasSize().width);
    t.setRealtimeDragOffset({dx * s, -dy * s});
    setLiveTransform(projection_->layer, t);
    u.determineViewFrame(*projection_->preset, projection_->layer, false, viewCanvasSize(), env_.store);
    uiStateDuringAction_ = u;
    transformBeingUpdated_ = t;
    publishToDebugCache();
    relayout();
    update();
    requestLayoutAndRender();
}

std::optional<PresetAndUIStateProjection> ViewForPresetLayer::projectionToRecordInto() {
    if (!env_.store) {
        abandonGesture("there is no store to record it in");
        return std::nullopt;
    }
    auto p = freshProjection();
    if (!p) abandonGesture("its layer is no longer in the selected preset");
    return p;
}

void ViewForPresetLayer::endDragging(QPointF offset, const char* caller) {
    if (phase_ != Phase::dragging) return;
    auto p = projectionToRecordInto();
    if (!p) return;
    const PresetLayerUIState u = currentUIState();
    if (!u.isInDrag || !transformBeingUpdated_) return;
    auto t = *transformBeingUpdated_;
    const qtr::Size view = viewCanvasSize();
    QTR_LOG_DEBUG(loggers::ui(), "End drag [{}]: {}", caller, sizeText(offset));
    const double s = conversionFactor(renderSize().width, view.width);
    t.addToOffsetAndResetRealtimeDragging({offset.x() * s, -offset.y() * s});
    clearLiveTransform();
    PresetLayerUIState next = u;
    next.realtimeTranslation = {0, 0};
    next.realtimeTranslationSwiftUI = {0, 0};
    next.isInDrag = false;
    dispatchUndoable(*env_.store,
                     PresetStoreAction::layer(*p->preset, p->layer,
                                              PresetLayerAction::EndRealtimeDrag{*p->preset, t, next, view}),
                     "Position Layer");
}

// ---------------------------------------------------------------- resize

void ViewForPresetLayer::resizeHandleChanged(bool ended, qtr::UnitPoint anchor, qtr::Alignment alignment,
                                             qtr::Size translation, qtr::ResizeHandleOverlay::Mode mode) {
    const bool keep = mode == qtr::ResizeHandleGrid::Mode::cornersOnly;
    if (!ended) {
        if (phase_ != Phase::resizing)
            beginRealtimeResize(anchor, alignment);
        else
            continueRealtimeResize(translation, keep);
        return;
    }
    if (phase_ != Phase::resizing) return;
    continueRealtimeResize(translation, keep);
    finishRealtimeResize(translation, keep);
}

void ViewForPresetLayer::beginRealtimeResize(qtr::UnitPoint anchor, qtr::Alignment alignment) {
    if (phase_ == Phase::dragging) return;
    settle_.reset();
    auto p = freshProjection();
    if (!p) return;
    projection_ = p;
    ++gesture_;
    phase_ = Phase::resizing;
    PresetLayerUIState u = p->uiState;
    auto t = p->layer.transform;
    u.startRealtimeResize({anchor.x, anchor.y}, alignment);
    t.startRealtimeResize();
    u.determineViewFrame(*p->preset, p->layer, true, viewCanvasSize(), env_.store);
    uiStateDuringAction_ = u;
    transformBeingUpdated_ = t;
    lastResize_ = {};
    setLiveTransform(p->layer, t);
    publishToDebugCache();
    updateWatchdog();
}

void ViewForPresetLayer::continueRealtimeResize(qtr::Size translation, bool maintainAspectRatio) {
    if (!projection_ || !uiStateDuringAction_ || !transformBeingUpdated_ || phase_ != Phase::resizing) return;
    PresetLayerUIState u = *uiStateDuringAction_;
    auto t = *transformBeingUpdated_;
    u.updateRealtimeResize(translation, maintainAspectRatio);
    t.setRealtimeResizeScale(u.resizeScale, u.resizeAlignment.signsForResizeOffset());
    setLiveTransform(projection_->layer, t);
    uiStateDuringAction_ = u;
    transformBeingUpdated_ = t;
    lastResize_ = {translation, maintainAspectRatio};
    publishToDebugCache();
    relayout();
    update();
    requestLayoutAndRender();
}

void ViewForPresetLayer::finishRealtimeResize(qtr::Size translation, bool maintainAspectRatio) {
    if (phase_ != Phase::resizing || !uiStateDuringAction_ || !transformBeingUpdated_) return;
    auto p = projectionToRecordInto();
    if (!p) return;
    PresetLayerUIState u = *uiStateDuringAction_;
    auto t = *transformBeingUpdated_;
    const qtr::Size view = viewCanvasSize();
    const auto [o, k] = u.endRealtimeResize(translation, maintainAspectRatio);
    const double f = conversionFactor(renderSize().width, view.width);
    t.endRealtimeResize({o.x * f, o.y * f}, k);
    clearLiveTransform();
    dispatchUndoable(*env_.store,
                     PresetStoreAction::layer(*p->preset, p->layer,
                                              PresetLayerAction::EndRealtimeDrag{*p->preset, t, u, view}),
                     "Resize Layer");
}

// ---------------------------------------------------------------- the renderer and the settle

void ViewForPresetLayer::setLiveTransform(const PresetLayer& layer, const qtr::ResponsiveLayerLayout3Transform& transform) {
    auto store = env_.currentTransformStore();
    if (!store) return;
    store->proxy()->transform = transform;
    store->proxy()->layer = layer;
    proxyWritten_ = store->proxy();
}

void ViewForPresetLayer::clearLiveTransform() {
    if (auto proxy = proxyWritten_.lock()) proxy->clear();
    if (auto store = env_.currentTransformStore(); store && store->proxy()->layer &&
                                                              store->proxy()->layer->id == layerID_)
        store->proxy()->clear();
    proxyWritten_.reset();
    phase_ = Phase::settling;
    updateWatchdog();
    const int gesture = gesture_;
    QPointer<ViewForPresetLayer> self(this);
    // The settle belongs to this gesture: a newer one cancels it (the handle goes).
    settle_ = env_.timers().schedule(kSettleMilliseconds, false, [self, gesture] {
        if (!self || self->gesture_ != gesture || self->phase_ != Phase::settling) return;
        self->resetGestureState();
    });
}

void ViewForPresetLayer::resetGestureState() {
    settle_.reset();
    phase_ = Phase::idle;
    uiStateDuringAction_.reset();
    transformBeingUpdated_.reset();
    PresetDebuggingStateCache::shared().setUIState(layerID_, std::nullopt);
    PresetDebuggingStateCache::shared().setTransformState(std::nullopt, layerID_);
    updateWatchdog();
    relayout();
    update();
}

void ViewForPresetLayer::abandonGesture(const char* why) {
    QTR_LOG_WARNING(loggers::ui(), "The gesture on layer {} ends without a change: {}", uuidText(layerID_), why);
    if (auto proxy = proxyWritten_.lock()) proxy->clear();
    proxyWritten_.reset();
    pressed_ = false;
    dragStarted_ = false;
    ++gesture_;
    phase_ = Phase::idle;
    settle_.reset();
    uiStateDuringAction_.reset();
    transformBeingUpdated_.reset();
    PresetDebuggingStateCache::shared().setUIState(layerID_, std::nullopt);
    PresetDebuggingStateCache::shared().setTransformState(std::nullopt, layerID_);
    if (*alive_) {
        updateWatchdog();
        requestLayoutAndRender();
    }
}

void ViewForPresetLayer::requestLayoutAndRender() { env_.requestLayoutAndRender(); }

void ViewForPresetLayer::publishToDebugCache() {
    PresetDebuggingStateCache::shared().setUIState(layerID_, uiStateDuringAction_);
    PresetDebuggingStateCache::shared().setTransformState(transformBeingUpdated_, layerID_);
}

// ---------------------------------------------------------------- the watchdog

void ViewForPresetLayer::updateWatchdog() {
    const auto marked = [](const PresetLayerUIState& u) { return u.isInDrag || u.isInResize; };
    const bool inProgress = (projection_ && marked(projection_->uiState)) ||
                            ((phase_ == Phase::dragging || phase_ == Phase::resizing) && uiStateDuringAction_ &&
                             marked(*uiStateDuringAction_));
    if (!inProgress) {
        watchdog_.reset();
        return;
    }
    if (watchdog_) return;
    QPointer<ViewForPresetLayer> self(this);
    watchdog_ = env_.timers().schedule(kWatchdogMilliseconds, true, [self] {
        if (!self || !self->projection_) return;
        if (self->env_.buttonsHeld() != Qt::NoButton) return;
        QTR_LOG_VERBOSE(loggers::ui(), "Doing drag/resize bug fix");
        self->fixLayerDragBug();
    });
}

void ViewForPresetLayer::fixLayerDragBug() {
    // A gesture that has ended (it settles) is not ended again.
    if (phase_ == Phase::dragging) {
        QTR_LOG_DEBUG(loggers::ui(), "Reset drag flag");
        pressed_ = false;
        dragStarted_ = false;
        endDragging(QPointF(currentUIState().realtimeTranslationSwiftUI.x, currentUIState().realtimeTranslationSwiftUI.y),
                    "fixLayerDragBug");
    } else if (phase_ == Phase::resizing) {
        QTR_LOG_DEBUG(loggers::ui(), "Reset resize flag");
        // The size the person last saw is the one committed, not the size before the resize.
        finishRealtimeResize(lastResize_.translation, lastResize_.maintainAspectRatio);
    } else if (phase_ == Phase::idle && projection_ && projection_->uiState.isInResize) {
        // A stored state left marked as resizing: finished from the store as it stands.
        QTR_LOG_DEBUG(loggers::ui(), "Reset resize flag");
        auto p = freshProjection();
        if (!p) return;
        ++gesture_;
        phase_ = Phase::resizing;
        uiStateDuringAction_ = p->uiState;
        transformBeingUpdated_ = p->layer.transform;
        finishRealtimeResize({0, 0}, true);
    }
    updateWatchdog();
}

}  // namespace dovovo
