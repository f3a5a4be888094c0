#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEvent>
#include <QPainter>
#include <QPointer>

#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/ViewForPresetLayer.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace dovovo {

// ---------------------------------------------------------------- ShowSizeOfMe

ShowSizeOfMe::ShowSizeOfMe(QString viewName, QStringList info, QWidget* over)
    : QLabel(over), viewName_(std::move(viewName)), info_(std::move(info)) {
    setStyleSheet("QLabel { color: white; background: red; padding: 6px; border-radius: 4px; }");
    setAlignment(Qt::AlignCenter);
    setMinimumWidth(300);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    over->installEventFilter(this);
    follow();
}

QString ShowSizeOfMe::text(const QString& viewName, const QStringList& info, QSizeF size) {
    QStringList lines = info;
    lines << QString("Size of %1: %2x%3")
                 .arg(viewName)
                 .arg(static_cast<long long>(std::lround(size.width())))
                 .arg(static_cast<long long>(std::lround(size.height())));
    return lines.join('\n');
}

void ShowSizeOfMe::follow() {
    auto* over = parentWidget();
    if (!over) return;
    setText(text(viewName_, info_, QSizeF(over->size())));
    setAccessibleName(QLabel::text());
    adjustSize();
    move(0, std::max(0, over->height() - height()));
}

bool ShowSizeOfMe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) follow();
    return QLabel::eventFilter(watched, event);
}

// ---------------------------------------------------------------- EditingAndSelectionView

EditingAndSelectionView::EditingAndSelectionView(CanvasEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    setObjectName("editingAndSelectionView");
    setAccessibleName(tr("Editing canvas"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    readout_ = new ShowSizeOfMe("canvas covering composition", {}, this);
    readout_->hide();
    QTR_LOG_INFO(qtr::V2Logging::capturePreview(), "EditingAndSelectionView created");
    std::weak_ptr<bool> alive = alive_;
    QPointer<EditingAndSelectionView> self(this);
    if (env_.store) {
        subscriptions_.insert(env_.store->stateChanged.sink([self, alive](const Dovovo6State&) {
            qtr::mainQueue().post([self, alive] {
                if (!alive.expired() && self) self->scheduleRefresh();
            });
        }));
    }
    if (env_.appState) {
        subscriptions_.insert(env_.appState->changed.sink([self, alive](int) {
            qtr::mainQueue().post([self, alive] {
                if (!alive.expired() && self) self->refreshNow();
            });
        }));
    }
    refreshNow();
}

EditingAndSelectionView::~EditingAndSelectionView() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void EditingAndSelectionView::scheduleRefresh() {
    if (pending_) return;
    QPointer<EditingAndSelectionView> self(this);
    pending_ = env_.timers().schedule(10, false, [self] {
        if (!self) return;
        self->pending_.reset();
        self->refreshNow();
    });
}

std::vector<ViewForPresetLayer*> EditingAndSelectionView::layerViews() const {
    std::vector<ViewForPresetLayer*> result;
    for (const auto& id : order_)
        if (auto it = views_.find(id); it != views_.end()) result.push_back(it->second);
    return result;
}

ViewForPresetLayer* EditingAndSelectionView::layerView(const QUuid& layerID) const {
    auto it = views_.find(layerID);
    return it == views_.end() ? nullptr : it->second;
}

void EditingAndSelectionView::refreshNow() {
    std::shared_ptr<const Preset> selected;
    if (env_.store && env_.store->hasState())
        selected = env_.store->readState([](const Dovovo6State& s) -> std::shared_ptr<const Preset> {
            auto preset = s.presets.selectedPreset();
            return preset ? std::make_shared<const Preset>(*preset) : nullptr;
        });
    // The layers shown, back to front (stable for equal orders).
    std::vector<PresetLayer> shown;
    if (selected) shown = selected->layersWithVideo(*env_.captureDevices());
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    std::map<QUuid, ViewForPresetLayer*> kept;
    order_.clear();
    for (const auto& layer : shown) {
        ViewForPresetLayer* view = nullptr;
        if (auto it = views_.find(layer.id); it != views_.end()) {
            view = it->second;
            views_.erase(it);
        } else {
            view = new ViewForPresetLayer(layer.id, env_, this);
        }
        kept[layer.id] = view;
        order_.push_back(layer.id);
        view->setProjection(presetAndUIStateProjection(env_.store, selected, layer.id));
    }
    // Layer views whose layers left the canvas go (a gesture on one ends without a step).
    for (auto& [id, view] : views_) {
        view->setProjection(std::nullopt);
        delete view;
    }
    views_ = std::move(kept);
    // Stacking by order, the handles above every layer.
    for (const auto& id : order_) views_[id]->raise();
    for (const auto& id : order_)
        if (auto* h = views_[id]->handles(); h && h->isVisible()) h->raise();
    for (const auto& id : order_) {
        auto* view = views_[id];
        if (!view->isVisible()) view->show();
        view->relayout();
    }
    // The renderer changed: the views ask its synchroniser again.
    auto renderer = env_.currentRenderer();
    if (renderer.get() != lastRenderer_) {
        lastRenderer_ = renderer.get();
        QTR_LOG_INFO(qtr::Logging::loggerWithID("state"), "Renderer for preset changed -> {}",
                     renderer ? renderer->description() : std::string("No RFP?!"));
        for (auto& [id, view] : views_) view->refreshSourcesActive();
    }
    debug_ = env_.appState && env_.appState->showDebugLayerInfo();
    readout_->setVisible(debug_ && selected);
    if (readout_->isVisible()) {
        readout_->follow();
        readout_->raise();
    }
    update();
}

bool EditingAndSelectionView::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) claimViewSize();
    return QWidget::event(event);
}

void EditingAndSelectionView::resizeEvent(QResizeEvent*) {
    reportSize("");
    for (auto& [id, view] : views_) view->relayout();
}

void EditingAndSelectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportSize("OA: ");
}

void EditingAndSelectionView::reportSize(const char* when) {
    if (!env_.store || !env_.store->hasState() || !isVisible()) return;
    const qtr::Size points{static_cast<double>(width()), static_cast<double>(height())};
    if (points.width == 0 && points.height == 0) {
        QTR_LOG_INFO(qtr::V2Logging::capturePreview(), "{}On Screen Canvas (view) size changed IGNORED -> {}", when,
                     points.descriptionWithAccuracy(0));
        return;
    }
    const auto stored = env_.store->readState([](const Dovovo6State& s) { return s.ui.currentViewCanvasSizeInPoints; });
    if (stored == points) return;
    QTR_LOG_INFO(qtr::V2Logging::capturePreview(), "{}On Screen Canvas (view) size changed -> {}", when,
                 points.descriptionWithAccuracy(0));
    if (env_.store->isDispatching()) {
        QPointer<EditingAndSelectionView> self(this);
        qtr::mainQueue().post([self] {
            if (self) self->reportSize("");
        });
        return;
    }
    env_.store->dispatch(UIAction(UIAction::SetViewCanvasSize{points}));
}

void EditingAndSelectionView::layerViewAppeared(const QUuid& layerID) {
    if (!env_.store) return;
    if (std::find(appeared_.begin(), appeared_.end(), layerID) != appeared_.end()) return;
    appeared_.push_back(layerID);
    if (appeared_.size() > 1) return;  // the report is posted already
    QPointer<EditingAndSelectionView> self(this);
    qtr::mainQueue().post([self] {
        if (self) self->reportAppearances();
    });
}

void EditingAndSelectionView::reportAppearances() {
    if (env_.store->isDispatching()) {
        QPointer<EditingAndSelectionView> self(this);
        qtr::mainQueue().post([self] {
            if (self) self->reportAppearances();
        });
        return;
    }
    // The views still on the canvas, with the preset they show (one preset, but a refresh
    // between the show and now may have switched it).
    std::map<QUuid, std::pair<std::shared_ptr<const Preset>, PresetAction::Layers>> byPreset;
    const auto viewCanvasSize =
        env_.store->readState([](const Dovovo6State& s) { return s.ui.currentViewCanvasSizeInPoints; });
    for (const auto& id : std::exchange(appeared_, {})) {
        auto it = views_.find(id);
        if (it == views_.end()) continue;
        const auto& projection = it->second->projection();
        if (!projection || !projection->preset) continue;
        auto& [preset, layers] = byPreset[projection->preset->id];
        preset = projection->preset;
        layers.layers.push_back(projection->layer);
        layers.actions.emplace_back(PresetLayerAction::UpdateLayerInViewSpace{*preset, true, viewCanvasSize});
    }
    for (auto& [id, entry] : byPreset)
        env_.store->dispatch(PresetStoreAction::preset(*entry.first, std::move(entry.second)));
}

void EditingAndSelectionView::paintEvent(QPaintEvent*) {
    if (!debug_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::red, 3);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

}  // namespace dovovo
