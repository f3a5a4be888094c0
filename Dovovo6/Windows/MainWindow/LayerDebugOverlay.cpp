#include "Dovovo6/Windows/MainWindow/LayerDebugOverlay.h"

#include <QFrame>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "QTRShared2/Geometry/NumberText.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

bool showingDebugLayers(const std::shared_ptr<GlobalApplicationState>& appState) {
    auto state = appState;
    return state && state->showDebugLayerInfo();
}

}  // namespace

QStringList layerDebugLines(const PresetLayer& layer, const LayerDebugFacts& facts) {
    QStringList lines;
    lines << text(layer.name) + ": selected: " + (layer.selected ? "true" : "false");
    lines << "Offset: " + text(layer.transform.offsetInPoints().descriptionWithAccuracy(0));
    if (facts.sourceFps)
        lines << (*facts.sourceFps ? "FPS: " + QString::number(**facts.sourceFps) : QString("FPS: No Source"));
    lines << "Resize Scale: " + text(layer.uiState.resizeScale.descriptionWithAccuracy(4));
    lines << QString("Resize Anchor: (%1, %2)")
                 .arg(QString::number(layer.uiState.resizeAnchorPoint.x), QString::number(layer.uiState.resizeAnchorPoint.y));
    lines << "Resize Alignment: " + text(layer.uiState.resizeAlignment.explain());
    if (facts.renderedFrame) lines << "CALayer: " + text(facts.renderedFrame->descriptionWithAccuracy(0));
    return lines;
}

PresetLayerDebugOverlay::PresetLayerDebugOverlay(std::shared_ptr<Dovovo6Store> store,
                                                 std::shared_ptr<RenderingStore> rendering,
                                                 const std::shared_ptr<GlobalApplicationState>& appState,
                                                 const QUuid& layerID, QWidget* parent)
    : QWidget(parent), appState_(appState), layerID_(layerID) {
    setObjectName("layerDebugOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (store) projection_ = layerDebugProjection(*store, layerID);
    if (rendering) renderer_ = rendering->rendererForPresetObservable();

    card_ = new QWidget(this);
    card_->setObjectName("debugCard");
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet("QWidget#debugCard { background: #d00000; border-radius: 4px; } QLabel { color: white; }");
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    name_ = new QLabel(card_);
    QFont large = name_->font();
    large.setPointSizeF(large.pointSizeF() * 2.0);
    name_->setFont(large);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    size_ = new QLabel(card_);
    column->addWidget(size_, 0, Qt::AlignHCenter);
    auto* rule = new QFrame(card_);
    rule->setFixedSize(100, 1);
    rule->setStyleSheet("background: white;");
    column->addWidget(rule, 0, Qt::AlignHCenter);
    text_ = new QLabel(card_);
    text_->setAlignment(Qt::AlignHCenter);
    column->addWidget(text_, 0, Qt::AlignHCenter);
    proxy_ = new QLabel(this);
    proxy_->setAlignment(Qt::AlignCenter);
    proxy_->setMinimumWidth(300);
    proxy_->setStyleSheet("QLabel { background: rgba(255, 255, 255, 200); color: black; border-radius: 3px; }");

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &PresetLayerDebugOverlay::refreshNow);
    QPointer<PresetLayerDebugOverlay> self(this);
    auto again = [self](const auto&) {
        if (self) self->rebuild();
    };
    if (projection_) subscriptions_.insert(projection_->objectDidChange.sink(again));
    if (auto state = appState_) subscriptions_.insert(state->changed.sink(again));
    rebuild();
}

std::optional<PresetLayer> PresetLayerDebugOverlay::layer() const {
    if (!projection_ || !projection_->current()) return std::nullopt;
    return projection_->current()->layerInStore();
}

bool PresetLayerDebugOverlay::drawn() const { return showingDebugLayers(appState_) && layer().has_value(); }

QString PresetLayerDebugOverlay::title() const { return name_->text(); }

QString PresetLayerDebugOverlay::sizeText() const { return size_->text(); }

void PresetLayerDebugOverlay::rebuild() {
    auto l = showingDebugLayers(appState_) ? layer() : std::nullopt;
    const bool shown = l.has_value();
    card_->setVisible(shown);
    proxy_->setVisible(shown);
    if (!shown) {
        timer_.stop();
        update();
        return;
    }
    opaque_ = l->state().parameter("enabled") == std::optional<std::string>("true");
    card_->setVisible(opaque_);
    proxy_->setVisible(opaque_);
    name_->setText(text(l->name));
    const qtr::Size area{double(width()), double(height())};
    size_->setText("Size of " + text(l->name) + ": " + text(area.descriptionWithAccuracy(0)));
    proxy_->setText("Size of Proxy: " + text(l->name) + ": " + text(area.descriptionWithAccuracy(0)));
    showLines();
    if (!timer_.isActive()) timer_.start();
    resizeEvent(nullptr);
}

void PresetLayerDebugOverlay::showLines() {
    text_->setText(lines_.join('\n'));
    card_->adjustSize();
}

void PresetLayerDebugOverlay::refreshNow() {
    auto l = layer();
    auto renderer = renderer_ ? renderer_->current() : nullptr;
    if (!l || !showingDebugLayers(appState_) || !renderer) return;  // no renderer: the lines stay as they were
    LayerDebugFacts facts;
    if (auto* preset = dynamic_cast<PresetRenderer*>(renderer.get()); preset && preset->composition())
        if (auto sub = preset->composition()->rootLayer()->sublayerNamed(uuidText(l->id))) facts.renderedFrame = sub->frame();
    std::weak_ptr<bool> alive = alive_;
    qtr::spawn(qtr::mainQueue(), [](PresetLayerDebugOverlay* view, std::weak_ptr<bool> alive,
                                    std::shared_ptr<PresetLayerSynchronization> sync, PresetLayer layer,
                                    LayerDebugFacts facts) -> qtr::Task<void> {
        SyncInfoRef info;
        if (sync) info = co_await sync->syncInfo(layer.id);
        if (info) {
            co_await qtr::on(PLSActor::of(info->actors()));
            auto source = info->source();
            std::optional<double> fps;
            if (source && source->fps()) fps = source->fps()->fps();
            facts.sourceFps = fps;
        }
        co_await qtr::on(qtr::mainQueue());
        if (alive.expired()) co_return;
        view->lines_ = layerDebugLines(layer, facts);
        view->showLines();
        view->resizeEvent(nullptr);
    }(this, alive, renderer->layerSynchronizer(), *l, facts));
}

void PresetLayerDebugOverlay::resizeEvent(QResizeEvent*) {
    if (auto l = layer()) {
        const qtr::Size area{double(width()), double(height())};
        size_->setText("Size of " + text(l->name) + ": " + text(area.descriptionWithAccuracy(0)));
        proxy_->setText("Size of Proxy: " + text(l->name) + ": " + text(area.descriptionWithAccuracy(0)));
    }
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, 0);
    proxy_->adjustSize();
    proxy_->resize(std::max(proxy_->width(), 300), proxy_->height());
    // Centred, but below the card when the card reaches the middle, so the two never overlap.
    const int below = card_->isVisible() ? card_->geometry().bottom() + 3 : 0;
    proxy_->move((width() - proxy_->width()) / 2, std::max((height() - proxy_->height()) / 2, below));
}

void PresetLayerDebugOverlay::paintEvent(QPaintEvent*) {}

}  // namespace dovovo
