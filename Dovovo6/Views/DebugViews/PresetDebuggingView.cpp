#include "Dovovo6/Views/DebugViews/PresetDebuggingView.h"

#include <cmath>

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/PresetLayerDebugView.h"
#include "Dovovo6/Views/DebugViews/SyncStateDebugView.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

QString sizeText(const qtr::Size& size) { return QString::fromStdString(size.descriptionWithAccuracy(0)); }

QLabel* textLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

QStringList videoSettingsLines(const qtr::VideoRenderSettings& settings, const Preferences& preferences) {
    qtr::Size size = settings.targetFrameSize();
    if (preferences.makeWidthMultipleOf()) {
        const double n = static_cast<double>(preferences.makeWidthMultipleOfValue());
        if (n > 0) size.width = std::floor(size.width / n) * n;
    }
    return {"Target Size: " + sizeText(size) + QString::asprintf(", rate: %lf", settings.targetFrameRate()),
            "Codec: " + QString::fromStdString(settings.videoCodec().userReadableDescription()) +
                QString::asprintf(", quality: %lf, scale: %lf, MP4: ", settings.quality(), settings.scaling()) +
                (settings.recordingUseMp4() ? "yes" : "no")};
}

QStringList cropSettingsLines(const std::optional<qtr::CropAreaState>& crop) {
    QString area = "n/a", canvas = "n/a", owner = "n/a";
    if (crop) {
        area = QString::fromStdString(crop->cropRect.description());
        if (!(crop->originalCanvasSize.width == 0 && crop->originalCanvasSize.height == 0))
            canvas = sizeText(crop->originalCanvasSize);
        if (crop->ownerID) owner = QString::fromStdString(uuidText(*crop->ownerID));
    }
    return {"Crop Area: " + area + ", orig canvas (pixels): " + canvas, "Owner Layer ID: " + owner};
}

// ---------------------------------------------------------------- synchroniser summary

SyncInfoDebugView::SyncInfoDebugView(QWidget* parent, std::shared_ptr<RenderingStore> rendering,
                                     std::shared_ptr<LayerDiscovery> discovery)
    : QWidget(parent), discovery_(std::move(discovery)) {
    setObjectName("SyncInfoDebugView");
    if (rendering) renderer_ = rendering->rendererForPresetObservable();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    summary_ = new QLabel(this);
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);
    row->addWidget(summary_);
    row->addStretch(1);
    button_ = new QPushButton(this);
    row->addWidget(button_);
    column->addLayout(row);
    section_ = new QWidget(this);
    new QVBoxLayout(section_);
    section_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section_);

    std::weak_ptr<bool> alive = alive_;
    connect(button_, &QPushButton::clicked, this, [this, alive] {
        auto renderer = renderer_ ? renderer_->current() : nullptr;
        if (!renderer) return;
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetLayerSynchronization> sync) -> qtr::Task<void> {
            if (!sync) co_return;
            const bool on = co_await sync->sourcesEnabled();
            co_await sync->setSourcesEnabled(!on);
        }(renderer->layerSynchronizer()));
    });
    // The rendering store counts once on subscription; each synchronisation number follows.
    if (rendering) ++updateCount_;
    QPointer<SyncInfoDebugView> self(this);
    if (renderer_)
        subscriptions_.insert(renderer_->objectDidChange.sink([self](const auto&) {
            if (self) self->rebuild();
        }));
    rebuild();
}

void SyncInfoDebugView::setSyncNumber(std::int64_t number) {
    updateCount_ = number;
    summary_->setText(QString::asprintf("Synchronization Summary (Sync #: %lld, Active PLS: %lld)",
                                        static_cast<long long>(updateCount_),
                                        static_cast<long long>(PresetLayerSynchronizationReal::activeInstanceCount())));
    button_->setText(sourcesEnabled_ ? "Disable PLS Sources" : "Enable PLS Sources");
}

void SyncInfoDebugView::rebuild() {
    setSyncNumber(updateCount_);
    auto renderer = renderer_ ? renderer_->current() : nullptr;
    syncNumbers_.cancel();
    auto sync = renderer ? renderer->layerSynchronizer() : nullptr;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<PresetLayerSynchronization> weakSync = sync;
    if (sync)
        syncNumbers_ = sync->syncNumberPublisher().removeDuplicates().sink([this, alive, weakSync](const std::int64_t& n) {
            qtr::mainQueue().post([this, alive, weakSync, n] {
                if (alive.expired()) return;
                setSyncNumber(n);
                // Each pass can add or drop records: the layer section is read anew.
                refreshLayers();
                auto s = weakSync.lock();
                if (!s) return;
                qtr::spawn(qtr::mainQueue(), [](SyncInfoDebugView* view, std::weak_ptr<bool> alive,
                                                std::shared_ptr<PresetLayerSynchronization> s) -> qtr::Task<void> {
                    const bool on = co_await s->sourcesEnabled();
                    co_await qtr::on(qtr::mainQueue());
                    if (alive.expired()) co_return;
                    view->sourcesEnabled_ = on;
                    view->setSyncNumber(view->updateCount_);
                }(this, alive, s));
            });
        });
    refreshLayers();
}

void SyncInfoDebugView::refreshLayers() {
    auto renderer = renderer_ ? renderer_->current() : nullptr;
    auto* layout = section_->layout();
    const std::uint64_t generation = ++layersGeneration_;
    if (!renderer) {
        clearSection();
        return;
    }
    auto sync = renderer->layerSynchronizer();
    if (!std::dynamic_pointer_cast<PresetLayerSynchronizationReal>(sync)) {
        clearSection();
        layout->addWidget(new QLabel("IN STARTUP", section_));
        return;
    }
    std::size_t discovering = 0;
    if (discovery_) discovering = discovery_->runningLayerIDs().size();
    // One line per layer of the renderer's preset that the synchroniser keeps a record for;
    // the section is replaced when the answers are in, and only by the latest reading.
    std::vector<PresetLayer> layers = renderer->preset() ? renderer->preset()->layers.vector() : std::vector<PresetLayer>{};
    std::weak_ptr<bool> alive = alive_;
    qtr::spawn(qtr::mainQueue(), [](SyncInfoDebugView* view, std::weak_ptr<bool> alive, std::uint64_t generation,
                                    std::size_t discovering, std::shared_ptr<PresetLayerSynchronization> sync,
                                    std::vector<PresetLayer> layers) -> qtr::Task<void> {
        std::vector<std::pair<QString, QString>> rows;
        for (const auto& layer : layers) {
            auto info = co_await sync->syncInfo(layer.id);
            if (!info) continue;
            rows.emplace_back(QString::fromStdString(info->properties().layerCopy.name),
                              QString::fromStdString(info->sourceDescription()));
        }
        co_await qtr::on(qtr::mainQueue());
        if (alive.expired() || generation != view->layersGeneration_) co_return;
        view->clearSection();
        auto* section = view->section_;
        section->layout()->addWidget(new QLabel(
            QString::asprintf("Discovery: #%llu layers in map", static_cast<unsigned long long>(discovering)), section));
        section->layout()->addWidget(
            new QLabel(QString::asprintf("Layer map: #%lld layers in map", static_cast<long long>(rows.size())), section));
        for (const auto& [name, description] : rows) {
            auto* line = new QLabel("Layer: " + name + " - " + description, section);
            line->setToolTip(description);
            line->setObjectName("syncInfoForLayer");
            section->layout()->addWidget(line);
        }
    }(this, alive, generation, discovering, sync, std::move(layers)));
}

void SyncInfoDebugView::clearSection() {
    auto* layout = section_->layout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
}

QStringList SyncInfoDebugView::layerLines() const {
    QStringList lines;
    for (auto* label : section_->findChildren<QLabel*>("syncInfoForLayer")) lines << label->text();
    return lines;
}

// ---------------------------------------------------------------- layers

PresetLayersDebuggingView::PresetLayersDebuggingView(std::shared_ptr<Dovovo6Store> store, QWidget* parent,
                                                     std::shared_ptr<RenderingStore> rendering)
    : QWidget(parent), store_(std::move(store)), rendering_(std::move(rendering)) {
    setObjectName("PresetLayersDebuggingView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    new QVBoxLayout(content_);
    content_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content_);
    if (store_) {
        projection_ = StoreSubscriptionBuilder<Dovovo6State>(*store_)
                          .map([](const Dovovo6State& state) {
                              std::pair<std::optional<QUuid>, std::vector<QUuid>> p{state.presets.selectedPresetID, {}};
                              if (auto preset = state.presets.selectedPreset())
                                  for (const auto& layer : preset->layers) p.second.push_back(layer.id);
                              return p;
                          })
                          .removeDuplicates()
                          .throttle(std::chrono::milliseconds(10))
                          .observable();
        QPointer<PresetLayersDebuggingView> self(this);
        changes_ = projection_->objectDidChange.sink([self](const auto&) {
            if (self) self->rebuild();
        });
    }
    rebuild();
}

void PresetLayersDebuggingView::rebuild() {
    auto* layout = content_->layout();
    while (auto* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    std::optional<Preset> preset;
    if (store_) preset = store_->getState().presets.selectedPreset();
    if (!preset) {
        auto* none = new QLabel("No Current Preset in presetProjection", content_);
        none->setObjectName("noCurrentPreset");
        layout->addWidget(none);
        return;
    }
    for (const auto& layer : preset->layers) {
        auto* card = new PresetLayerDebugView(layerDebugProjection(*store_, layer.id), rendering_, content_,
                                              discoveryOf(*store_));
        card->setObjectName("layerDebugRow");
        layout->addWidget(card);
        layout->addWidget(qtr::kit::divider(content_));
    }
}

QStringList PresetLayersDebuggingView::layerNames() const {
    QStringList names;
    for (auto* card : content_->findChildren<PresetLayerDebugView*>("layerDebugRow", Qt::FindDirectChildrenOnly))
        names << card->layerName();
    return names;
}

QString PresetLayersDebuggingView::emptyText() const {
    auto* none = content_->findChild<QLabel*>("noCurrentPreset");
    return none ? none->text() : QString();
}

// ---------------------------------------------------------------- the view

PresetDebuggingView::PresetDebuggingView(QWidget* parent, std::shared_ptr<Dovovo6Store> store,
                                         std::shared_ptr<RenderingStore> rendering, Preferences* preferences)
    : QScrollArea(parent),
      store_(std::move(store)),
      preferences_(preferences ? *preferences : Preferences::shared()) {
    setObjectName("PresetDebuggingView");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    presetSection_ = new QWidget(content);
    auto* section = new QVBoxLayout(presetSection_);
    section->setContentsMargins(0, 0, 0, 0);
    auto* headerRow = new QHBoxLayout;
    header_ = textLabel(presetSection_);
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    rhs_ = new QPushButton("RHS", presetSection_);
    connect(rhs_, &QPushButton::clicked, this, &PresetDebuggingView::moveToRightHandSide);
    headerRow->addWidget(rhs_);
    section->addLayout(headerRow);
    auto addRow = [&](const QString& title, QLabel*& value) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(title, presetSection_), 0, Qt::AlignTop);
        value = textLabel(presetSection_);
        row->addWidget(value, 0, Qt::AlignTop);
        row->addStretch(1);
        section->addLayout(row);
    };
    addRow("Crop Settings", crop_);
    addRow("Video Settings", video_);
    column->addWidget(presetSection_);

    const auto& renderingStore = rendering;
    if (!store_) {
        column->addWidget(new QLabel("No application store", content));
    } else {
        column->addWidget(new SyncInfoDebugView(content, renderingStore, discoveryOf(*store_)));
        column->addWidget(new PresetLayersDebuggingView(store_, content, renderingStore));
        projection_ = projections::selectedPresetVideoSettingsObservable(*store_);
        QPointer<PresetDebuggingView> self(this);
        changes_ = projection_->objectDidChange.sink([self](const auto&) {
            if (self) self->rebuild();
        });
    }
    column->addStretch(1);
    setWidget(content);
    rebuild();
}

void PresetDebuggingView::rebuild() {
    std::optional<Preset> preset = projection_ ? presetInStore(projection_->current()) : std::nullopt;
    presetSection_->setVisible(preset.has_value());
    if (!preset) return;
    header_->setText(QString("<b>Preset: %1</b>&nbsp;&nbsp;FPS: %2&nbsp;&nbsp;Mode: %3")
                         .arg(QString::fromStdString(preset->name).toHtmlEscaped(),
                              QString::asprintf("%lf", preset->renderSettings.videoSettings.targetFrameRate()),
                              preset->mode == PresetMode::simple ? "simple" : "advanced"));
    std::optional<qtr::CropAreaState> crop;
    if (const auto& layer = projection_->current().layerThatIsProvidingCrop) crop = appearance::cropArea(layer->state());
    crop_->setText(cropSettingsLines(crop).join('\n'));
    video_->setText(videoSettingsLines(preset->renderSettings.videoSettings, preferences_).join('\n'));
}

QStringList PresetDebuggingView::presetLines() const {
    if (presetSection_->isHidden()) return {};
    QString header = header_->text();
    header.replace("<b>", "").replace("</b>", "").replace("&nbsp;&nbsp;", "  ");
    return QStringList{header} + crop_->text().split('\n') + video_->text().split('\n');
}

QRect PresetDebuggingView::rightHandFrame(const QRect& available, int fittingWidth) {
    return QRect(available.right() + 1 - fittingWidth, available.top(), fittingWidth, available.height() - 38);
}

void PresetDebuggingView::moveToRightHandSide() {
    QWidget* window = this->window();
    if (!window || window == this) return;
    QScreen* screen = window->screen();
    if (!screen) return;
    const int fitting = std::max(widget() ? widget()->sizeHint().width() + verticalScrollBar()->sizeHint().width() : 0,
                                 window->minimumSizeHint().width());
    window->setGeometry(rightHandFrame(screen->availableGeometry(), fitting));
}

}  // namespace dovovo
