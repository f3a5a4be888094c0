#include "Dovovo6/Views/DebugViews/PresetLayerCAComposition.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/WindowHelpers.h"

namespace dovovo {

namespace {

constexpr int pictureSide = 256;

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QString point(const qtr::Point& p, int digits) { return QString::fromStdString(p.descriptionWithAccuracy(digits)); }
QString rect(const qtr::Rect& r) { return QString::fromStdString(r.descriptionWithAccuracy(0)); }

QStringList group(const char* name, const char* layerWord, const qtr::platform::LayerRef& layer) {
    if (!layer) return {QString("%1: none").arg(name)};
    return {QString("%1 Anchor: %2, Pos: %3").arg(name, point(layer->anchorPoint(), 1), point(layer->position(), 0)),
            QString("%1 %2Bounds: %3").arg(name, layerWord, rect(layer->bounds())),
            QString("%1 %2Frame: %3").arg(name, layerWord, rect(layer->frame()))};
}

}  // namespace

QString PresetLayerCAComposition::sublayerLabel(const qtr::platform::Layer& layer, const PresetLayer& presetLayer) {
    QString label = QString::fromStdString(layer.name().value_or("<no layer name>"));
    // The composition's names are the upper-case id texts; only that exact text is the layer.
    if (label == idText(presetLayer.id))
        label = QString::fromStdString(presetLayer.name);
    if (auto mask = layer.mask()) label += " (Mask:" + QString::fromStdString(mask->name().value_or("")) + ")";
    return label;
}

qtr::platform::LayerRef PresetLayerCAComposition::renderedLayer(const std::shared_ptr<RendererForPreset>& renderer,
                                                                const QUuid& layerID) {
    auto preset = std::dynamic_pointer_cast<PresetRenderer>(renderer);
    if (!preset || !preset->composition() || !preset->composition()->rootLayer()) return nullptr;
    const auto name = idText(layerID).toStdString();
    for (const auto& sublayer : preset->composition()->rootLayer()->sublayers())
        if (sublayer->name() == name) return sublayer;
    return nullptr;
}

PresetLayerCAComposition::PresetLayerCAComposition(std::shared_ptr<LayerDebugObservable> layerProjection,
                                                   std::shared_ptr<RenderingStore> rendering, QWidget* parent)
    : QWidget(parent),
      layerProjection_(std::move(layerProjection)),
      cache_(qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->devicePixelRatio() : 1.0) {
    setObjectName("PresetLayerCAComposition");
    auto* column = debugtext::column(this);
    column->addWidget(new NamedDivider("Layer Composition", nullptr, this));
    body_ = new QWidget(this);
    debugtext::column(body_);
    column->addWidget(body_);
    auto later = debugtext::onMain(alive_, [this] { redraw(); });
    if (rendering) {
        renderer_ = rendering->rendererForPresetObservable();
        renderer_->objectDidChange.sink(later).store(subscriptions_);
    }
    if (layerProjection_) layerProjection_->objectDidChange.sink(later).store(subscriptions_);
    connect(&cache_, &LayerContentCache::changed, this, [this] { showPicture(); });
    connect(&refresh_, &QTimer::timeout, this, [this] { redraw(); });
    refresh_.start(1000);
    redraw();
}

PresetLayerCAComposition::~PresetLayerCAComposition() {
    subscriptions_.cancelAll();
    delete picture_;
}

void PresetLayerCAComposition::redraw() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto presetLayer = projection ? projection->layerInStore() : std::nullopt;
    const auto renderer = renderer_ ? renderer_->current() : nullptr;
    const auto rendered = presetLayer && renderer ? renderedLayer(renderer, presetLayer->id) : nullptr;

    // What to show: tags (text, on) and lines (text, red).
    std::vector<std::pair<QString, bool>> tags;
    std::vector<qtr::platform::LayerRef> tagLayers;
    std::vector<std::pair<QString, bool>> lines;
    if (!rendered) {
        lines.emplace_back("Cannot Find Layers in Composition", true);
    } else if (auto stream = std::dynamic_pointer_cast<qtr::RenderedStreamLayer>(rendered)) {
        for (const auto& sublayer : stream->sublayers()) {
            tags.emplace_back(sublayerLabel(*sublayer, *presetLayer),
                              !std::holds_alternative<std::monostate>(sublayer->contents()));
            tagLayers.push_back(sublayer);
        }
        if (auto v6 = std::dynamic_pointer_cast<v6RenderedStreamLayer>(rendered)) {
            lines.emplace_back(QString("Z Posiiton: %1").arg(rendered->zPosition(), 0, 'f', 6), false);
            for (const auto& text : group("Root", "Layer ", rendered) + group("Full Mask", "Layer ", v6->fullMask()) +
                                        group("Content", "Layer ", stream->contentLayer()) +
                                        group("Background", "Layer ", stream->backOfContentLayer()))
                lines.emplace_back(text, false);
        } else {
            lines.emplace_back("No v6 Render Layer!", true);
        }
    } else {
        tags.emplace_back("UNKNOWN LAYER: " + QString::fromStdString(rendered->name().value_or("<huh? no name>")), true);
        tagLayers.push_back(nullptr);
    }

    // Rebuilt only when something shown changed.
    QStringList signature;
    for (const auto& [t, on] : tags) signature << t + (on ? "+" : "-");
    for (const auto& [t, red] : lines) signature << t;
    bool sameLayers = rows_.size() == tagLayers.size();
    for (std::size_t i = 0; sameLayers && i < rows_.size(); ++i) sameLayers = rows_[i].second == tagLayers[i];
    if (sameLayers && body_->property("signature").toStringList() == signature) return;
    body_->setProperty("signature", signature);

    const int hoveredIndex = [&] {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].first == hovered_) return static_cast<int>(i);
        return -1;
    }();
    auto* layout = body_->layout();
    qtr::clearLayout(layout);
    rows_.clear();
    hovered_ = nullptr;
    if (!tags.empty()) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            auto* tag = new OptionIndicator(tags[i].first, OptionIndicator::from(tags[i].second), body_);
            tag->setAccessibleName(tags[i].first);
            if (tagLayers[i]) {
                tag->setMouseTracking(true);
                tag->setAttribute(Qt::WA_Hover);
                tag->installEventFilter(this);
            }
            rows_.emplace_back(tag, tagLayers[i]);
            row->addWidget(tag);
            if (static_cast<int>(i) == hoveredIndex) hovered_ = tag;
        }
        row->addStretch(1);
        static_cast<QVBoxLayout*>(layout)->addLayout(row);
    }
    for (const auto& [text, red] : lines) {
        auto* label = debugtext::line(text, body_);
        debugtext::setRed(label, red);
        layout->addWidget(label);
    }
    showPicture();
}

bool PresetLayerCAComposition::eventFilter(QObject* watched, QEvent* event) {
    for (const auto& [tag, layer] : rows_) {
        if (watched != tag || !layer) continue;
        const auto type = event->type();
        if (type == QEvent::MouseMove || type == QEvent::HoverMove || type == QEvent::HoverEnter) {
            hovered_ = tag;
            std::weak_ptr<bool> alive = alive_;
            qtr::mainQueue().post([this, alive, layer = layer] {
                if (!alive.expired()) cache_.cacheContent(*layer);
            });
        } else if (type == QEvent::HoverLeave || type == QEvent::Leave) {
            if (hovered_ == tag) hovered_ = nullptr;
            std::weak_ptr<bool> alive = alive_;
            qtr::mainQueue().post([this, alive, layer = layer] {
                if (!alive.expired()) cache_.removeContent(*layer);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PresetLayerCAComposition::showPicture() {
    std::optional<QImage> image;
    if (hovered_)
        for (const auto& [tag, layer] : rows_)
            if (tag == hovered_ && layer) image = cache_.content(cache_.uuid(*layer));
    if (!image) {
        if (picture_) picture_->hide();
        return;
    }
    QWidget* host = window();
    if (!picture_ || picture_->parentWidget() != host) {
        delete picture_;
        picture_ = debugtext::hoverPicture(host, "layerPicture", "Layer picture");
    }
    const qreal ratio = image->devicePixelRatio();
    QPixmap pixmap = QPixmap::fromImage(*image).scaled(QSize(pictureSide, pictureSide) * ratio, Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    picture_->setPixmap(pixmap);
    const QPoint centre = hovered_->mapTo(host, hovered_->rect().center());
    picture_->setGeometry(debugtext::hoverPictureFrame(host, centre, pictureSide));
    picture_->show();
    picture_->raise();
}

QStringList PresetLayerCAComposition::lines() const { return debugtext::visibleLines(this); }

std::vector<OptionIndicator*> PresetLayerCAComposition::tags() const {
    std::vector<OptionIndicator*> shown;
    for (const auto& [tag, layer] : rows_) shown.push_back(tag);
    return shown;
}

}  // namespace dovovo
