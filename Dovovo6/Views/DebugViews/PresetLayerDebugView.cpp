#include "Dovovo6/Views/DebugViews/PresetLayerDebugView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/PresetLayerCAComposition.h"
#include "Dovovo6/Views/DebugViews/PresetLayerDeviceInfo.h"
#include "Dovovo6/Views/DebugViews/PresetLayerMaskView.h"
#include "Dovovo6/Views/DebugViews/PresetLayerUIStateDebugView.h"
#include "Dovovo6/Views/DebugViews/SyncStateDebugView.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Views/WindowHelpers.h"

namespace dovovo {

namespace {

using debugtext::onMain;

// The rounded gray outline of a card.
class CardFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::gray, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};

}  // namespace

// ---------------------------------------------------------------- state

QStringList PresetLayerStateDebugView::hashLines(const PresetLayer& layer) {
    QStringList lines;
    for (const auto& [identifier, hash] : layer.hashes)
        lines << QString("Hash %1: %2").arg(QString::fromLatin1(rawValue(identifier))).arg(hash);
    return lines;
}

PresetLayerStateDebugView::PresetLayerStateDebugView(std::shared_ptr<LayerDebugObservable> layerProjection,
                                                     std::shared_ptr<RenderingStore> rendering, QWidget* parent)
    : QWidget(parent), layerProjection_(std::move(layerProjection)) {
    auto* column = debugtext::column(this);
    column->addWidget(new PresetLayerDeviceInfo(layerProjection_, rendering, this));
    column->addWidget(new SyncStateDebugView(layerProjection_, this, rendering));
    column->addWidget(new PresetLayerUIStateDebugView(layerProjection_, PresetDebuggingStateCache::shared(), this));
    masks_ = new PresetLayerMaskView(layerProjection_, rendering, this);
    column->addWidget(masks_);
    composition_ = new PresetLayerCAComposition(layerProjection_, rendering, this);
    column->addWidget(composition_);
    column->addWidget(new NamedDivider("Hashes", nullptr, this));
    hashes_ = new QWidget(this);
    debugtext::column(hashes_);
    column->addWidget(hashes_);
    if (layerProjection_) changes_ = layerProjection_->objectDidChange.sink(onMain(alive_, [this] { redraw(); }));
    redraw();
}

PresetLayerStateDebugView::~PresetLayerStateDebugView() { changes_ = {}; }

void PresetLayerStateDebugView::redraw() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    const QStringList wanted = layer ? hashLines(*layer) : QStringList{};
    if (wanted == hashTexts()) return;
    qtr::clearLayout(hashes_->layout());
    for (const auto& text : wanted) hashes_->layout()->addWidget(debugtext::line(text, hashes_));
}

QStringList PresetLayerStateDebugView::hashTexts() const {
    QStringList texts;
    for (auto* label : hashes_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!label->isHidden()) texts << label->text();
    return texts;
}

// ---------------------------------------------------------------- card

bool PresetLayerDebugView::needsDiscoveryValue(const PresetLayer& layer) {
    return layer.specification.state().parameter("needsDiscovery") == std::optional<std::string>("true");
}

std::vector<PresetLayerDebugView::Indicator> PresetLayerDebugView::indicators(const PresetLayer& layer,
                                                                              DiscoveryState state,
                                                                              bool needsDiscovery,
                                                                              const CaptureDeviceDirectory& devices) {
    using S = OptionIndicator::State;
    const auto& input = layer.specification.state();
    const auto& type = input.layerType();
    std::vector<Indicator> shown;
    if (type.requiresDiscovery(devices)) {
        switch (state) {
        case DiscoveryState::incomplete: shown.push_back({"Discovery Incomplete", S::off}); break;
        case DiscoveryState::started: shown.push_back({"Discovery Started", S::undetermined}); break;
        case DiscoveryState::complete: shown.push_back({"Discovery Complete", S::on}); break;
        }
        shown.push_back({"Needs Discovery", OptionIndicator::from(needsDiscovery)});
    } else {
        shown.push_back({"Discovery Not Required", S::on});
    }
    if (auto size = discovery::nativeFrameSize(input))
        shown.push_back({"Native Size: " + QString::fromStdString(size->descriptionWithAccuracy(0)), S::on});
    else
        shown.push_back({"Native Size: <none>", S::off});
    shown.push_back({"Video", OptionIndicator::from(hasVideo(input, devices))});
    bool audio = false;
    if (type.isSCKit()) audio = true;
    else if (type.isAVFDevice()) audio = device::devicesHaveAudio(device::avDevices(input, devices));
    shown.push_back({"Audio", OptionIndicator::from(audio)});
    return shown;
}

PresetLayerDebugView::PresetLayerDebugView(std::shared_ptr<LayerDebugObservable> layerProjection,
                                           std::shared_ptr<RenderingStore> rendering, QWidget* parent,
                                           std::shared_ptr<LayerDiscovery> discovery)
    : QWidget(parent), layerProjection_(std::move(layerProjection)), discovery_(std::move(discovery)) {
    setObjectName("PresetLayerDebugView");
    if (auto p = layerProjection_ ? layerProjection_->current() : std::nullopt)
        if (auto layer = p->layerInStore()) layerName_ = QString::fromStdString(layer->name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new CardFrame(this);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setSpacing(2);
    id_ = debugtext::line("", content_);
    auto* divider = new NamedDivider("", id_, content_);
    title_ = divider->label();
    column->addWidget(divider);
    auto* row = new QHBoxLayout;
    order_ = debugtext::line("", content_);
    tags_ = new QWidget(content_);
    auto* tagRow = new QHBoxLayout(tags_);
    tagRow->setContentsMargins(0, 0, 0, 0);
    discover_ = new QPushButton("Discover", content_);
    stop_ = new QPushButton("Stop Discover", content_);
    row->addWidget(order_);
    row->addWidget(tags_);
    row->addWidget(discover_);
    row->addWidget(stop_);
    row->addStretch(1);
    column->addLayout(row);
    state_ = new PresetLayerStateDebugView(layerProjection_, rendering, content_);
    column->addWidget(state_);

    connect(discover_, &QPushButton::clicked, this, [this] { requestDiscovery(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stopDiscovery(); });
    if (rendering) {
        renderer_ = rendering->rendererForPresetObservable();
        renderer_->objectDidChange.sink(onMain(alive_, [this] {
                                        redraw();
                                        checkSyncInfo();
                                    }))
            .store(subscriptions_);
    }
    if (layerProjection_)
        layerProjection_->objectDidChange.sink(onMain(alive_, [this] { redraw(); })).store(subscriptions_);
    connect(&timer_, &QTimer::timeout, this, [this] { refreshDiscoveryState(); });
    timer_.start(1000);
    redraw();
    checkSyncInfo();
}

PresetLayerDebugView::~PresetLayerDebugView() { subscriptions_.cancelAll(); }

void PresetLayerDebugView::refreshDiscoveryState() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    discoveryState_ = layer ? discovery::discoveryState(layer->specification.state()) : DiscoveryState::incomplete;
    needsDiscovery_ = layer && needsDiscoveryValue(*layer);
    redraw();
}

void PresetLayerDebugView::redraw() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto renderer = renderer_ ? renderer_->current() : nullptr;
    const auto preset = projection ? projection->presetInStore() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    if (!renderer || !preset || !layer) {
        content_->hide();
        return;
    }
    content_->show();
    layerName_ = QString::fromStdString(layer->name);
    debugtext::set(title_, "Layer: " + layerName_ + " - " + (layer->selected ? "selected" : "not selected"));
    debugtext::set(id_, "ID: " + layer->id.toString(QUuid::WithoutBraces).toUpper());
    debugtext::setRed(id_, syncInfoWarning_);
    debugtext::set(order_, QString("Order: %1").arg(layer->order));
    const auto wanted = indicators(*layer, discoveryState_, needsDiscovery_, *projection->store->captureDeviceDirectory());
    if (wanted == shown_) return;
    shown_ = wanted;
    auto* tagRow = static_cast<QHBoxLayout*>(tags_->layout());
    auto existing = tags_->findChildren<OptionIndicator*>(Qt::FindDirectChildrenOnly);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (i < static_cast<std::size_t>(existing.size()) && existing[i]->text() == wanted[i].name) {
            existing[i]->setState(wanted[i].state);
            continue;
        }
        // Another set of names: made again.
        qtr::clearLayout(tagRow);
        for (const auto& tag : wanted) {
            auto* indicator = new OptionIndicator(tag.name, tag.state, tags_);
            indicator->setAccessibleName(tag.name);
            tagRow->addWidget(indicator);
        }
        return;
    }
}

void PresetLayerDebugView::checkSyncInfo() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    const auto renderer = renderer_ ? renderer_->current() : nullptr;
    if (!layer || !renderer) return;
    auto sync = renderer->layerSynchronizer();
    if (!sync) return;
    std::weak_ptr<bool> alive = alive_;
    qtr::spawn(qtr::mainQueue(),
               [](PresetLayerDebugView* view, std::weak_ptr<bool> alive, std::shared_ptr<PresetLayerSynchronization> sync,
                  QUuid id) -> qtr::Task<void> {
                   auto asking = sync->syncInfo(id);
                   auto record = co_await std::move(asking);
                   if (alive.expired()) co_return;
                   view->syncInfoWarning_ = record == nullptr;
                   debugtext::setRed(view->id_, view->syncInfoWarning_);
               }(this, alive, sync, layer->id));
}

bool PresetLayerDebugView::requestDiscovery() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto preset = projection ? projection->presetInStore() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    if (!projection || !projection->store || !preset || !layer) {
        QTR_LOG_INFO(loggers::ui(), "Discover: the layer {} is no longer in the store; nothing is done",
                     layerName_.toStdString());
        return false;
    }
    // A plain dispatch: no undo step.
    projection->store->dispatch(
        PresetStoreAction::layer(*preset, *layer, PresetLayerAction::SetNeedsDiscovery{{}}));
    return true;
}

bool PresetLayerDebugView::stopDiscovery() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    if (!layer) {
        QTR_LOG_INFO(loggers::ui(), "Stop Discover: the layer {} is no longer in the store; nothing is done",
                     layerName_.toStdString());
        return false;
    }
    if (discovery_) discovery_->removeDiscoveryProcess(layer->id);
    return true;
}

QStringList PresetLayerDebugView::lines() const { return debugtext::visibleLines(this); }

}  // namespace dovovo
