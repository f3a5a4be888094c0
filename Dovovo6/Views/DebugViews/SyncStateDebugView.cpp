#include "Dovovo6/Views/DebugViews/SyncStateDebugView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

void readPermissions(const PresetLayer& layer, SyncStateFacts& facts) {
    auto granted = [&](const char* key) { return layer.state().parameter(key) == std::optional<std::string>("true"); };
    facts.hasSCKitPermission = granted("scKitPermissionGranted");
    facts.hasMicPermission = granted("avfMicrophonePermissionGranted");
    facts.hasCameraPermission = granted("avfCameraPermissionGranted");
}

OptionIndicator::State audioOutputStreamState(bool shouldHaveStream, bool audioStreamSet) {
    if (shouldHaveStream == audioStreamSet)
        return shouldHaveStream ? OptionIndicator::State::on : OptionIndicator::State::off;
    return OptionIndicator::State::undetermined;
}

bool layerIsInComposition(const std::shared_ptr<RendererForPreset>& renderer, const QUuid& layerID) {
    auto* presetRenderer = dynamic_cast<PresetRenderer*>(renderer.get());
    if (!presetRenderer || !presetRenderer->composition()) return false;
    const auto& root = presetRenderer->composition()->rootLayer();
    if (!root) return false;
    const auto name = uuidText(layerID);
    for (const auto& sublayer : root->sublayers())
        if (sublayer && sublayer->name() == name) return true;
    return false;
}

qtr::Task<SyncStateFacts> gatherSyncFacts(std::shared_ptr<RendererForPreset> renderer, PresetLayer layer,
                                          std::function<std::shared_ptr<RendererForPreset>()> current) {
    SyncStateFacts facts;
    auto sync = renderer ? renderer->layerSynchronizer() : nullptr;
    // (No co_await inside a conditional expression: the compiler mishandles it.)
    SyncInfoRef info;
    if (sync) info = co_await sync->syncInfo(layer.id);
    if (info) {
        co_await qtr::on(PLSActor::of(info->actors()));
        facts.videoFrames = info->frameCount();
        facts.audioFrames = info->audioFrameCount();
    }
    co_await qtr::on(qtr::mainQueue());
    facts.haveSyncInfo = info != nullptr;
    facts.haveCALayer = info && info->renderLayer();
    facts.isLayerInComposition = layerIsInComposition(current ? current() : renderer, layer.id);

    // The sound facts, from the record as it is now.
    info = nullptr;
    if (sync) info = co_await sync->syncInfo(layer.id);
    if (!info) {
        co_await qtr::on(qtr::mainQueue());
        co_return facts;
    }
    co_await qtr::on(PLSActor::of(info->actors()));
    auto screen = std::dynamic_pointer_cast<SCKitFrameSource>(info->source());
    if (!screen) {
        co_await qtr::on(qtr::mainQueue());
        co_return facts;
    }
    co_await qtr::on(scKitStreamActor(screen->actors()));
    const bool hasSource = screen->audioSource() != nullptr;
    // A source working the old way (no audio source of its own) never should carry sound.
    const bool wanted = hasSource && screen->shouldCaptureAudio();
    const bool set = screen->isCapturingAudio();
    co_await qtr::on(qtr::mainQueue());
    facts.shouldHaveStream = wanted;
    facts.audioStreamSet = set;
    facts.hasAudioSource = hasSource;
    co_return facts;
}

// ---------------------------------------------------------------- the view

SyncStateDebugView::SyncStateDebugView(std::shared_ptr<LayerDebugObservable> layerProjection, QWidget* parent,
                                       std::shared_ptr<RenderingStore> rendering)
    : QWidget(parent), layerProjection_(std::move(layerProjection)) {
    setObjectName("SyncStateDebugView");
    if (rendering) {
        rendererForPreset_ = rendering->rendererForPresetObservable();
        syncState_ = rendering->lastSyncStateObservable();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new NamedDivider("Preset Layer Sync", nullptr, this));

    layerRows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(layerRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* layerRow = new QHBoxLayout;
    hasSyncInfo_ = new QLabel(layerRows_);
    layerRow->addWidget(hasSyncInfo_);
    for (const char* name : {"CALayer", "In Composition", "SCKit", "Mic", "Camera"}) {
        tags_.push_back(new OptionIndicator(name, OptionIndicator::State::off, layerRows_));
        layerRow->addWidget(tags_.back());
    }
    videoFrames_ = new QLabel(layerRows_);
    layerRow->addWidget(videoFrames_);
    layerRow->addStretch(1);
    rows->addLayout(layerRow);
    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(new QLabel("Audio:", layerRows_));
    for (const char* name : {"AudioOutputStream", "ShouldHaveStream", "HasSource"}) {
        tags_.push_back(new OptionIndicator(name, OptionIndicator::State::off, layerRows_));
        audioRow->addWidget(tags_.back());
    }
    audioFrames_ = new QLabel(layerRows_);
    audioRow->addWidget(audioFrames_);
    audioRow->addStretch(1);
    rows->addLayout(audioRow);
    column->addWidget(layerRows_);

    auto* changeRow = new QHBoxLayout;
    changeRow->setSpacing(4);
    for (std::size_t i = 0; i < kAllChangeDetectionIdentifiers.size(); ++i) {
        changeTags_[i] = new OptionIndicator(QString::fromUtf8(rawValue(kAllChangeDetectionIdentifiers[i]).data(),
                                                               int(rawValue(kAllChangeDetectionIdentifiers[i]).size())),
                                             OptionIndicator::State::off, this);
        changeRow->addWidget(changeTags_[i]);
    }
    syncNumber_ = new QLabel(this);
    changeRow->addWidget(syncNumber_);
    changeRow->addStretch(1);
    column->addLayout(changeRow);

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &SyncStateDebugView::refreshNow);

    QPointer<SyncStateDebugView> self(this);
    auto onChange = [self](const auto&) {
        if (self) self->rebuild();
    };
    if (rendererForPreset_) subscriptions_.insert(rendererForPreset_->objectDidChange.sink(onChange));
    if (layerProjection_) subscriptions_.insert(layerProjection_->objectDidChange.sink(onChange));
    if (syncState_)
        subscriptions_.insert(syncState_->objectDidChange.sink([self](const auto&) {
            if (self) self->showChanges();
        }));
    showFacts();
    showChanges();
    rebuild();
}

std::optional<PresetLayer> SyncStateDebugView::shownLayer() const {
    if (!rendererForPreset_ || !rendererForPreset_->current()) return std::nullopt;
    if (!layerProjection_ || !layerProjection_->current()) return std::nullopt;
    return layerProjection_->current()->layerInStore();
}

void SyncStateDebugView::rebuild() {
    const bool shown = shownLayer().has_value();
    layerRows_->setVisible(shown);
    if (shown && !timer_.isActive()) timer_.start();
    if (!shown) timer_.stop();
}

void SyncStateDebugView::refreshNow() {
    auto layer = shownLayer();
    if (!layer) return;
    readPermissions(*layer, facts_);
    showFacts();
    auto renderer = rendererForPreset_->current();
    std::weak_ptr<bool> alive = alive_;
    auto observable = rendererForPreset_;
    qtr::spawn(qtr::mainQueue(),
               [](SyncStateDebugView* view, std::weak_ptr<bool> alive, std::shared_ptr<RendererForPreset> renderer,
                  PresetLayer layer,
                  std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> observable) -> qtr::Task<void> {
                   // Named locals only: a temporary with a destructor inside a co_await
                   // expression is destroyed twice by this compiler.
                   std::function<std::shared_ptr<RendererForPreset>()> current = [observable] {
                       return observable->current();
                   };
                   auto gathering = gatherSyncFacts(renderer, layer, current);
                   auto facts = co_await std::move(gathering);
                   if (alive.expired()) co_return;
                   facts.hasSCKitPermission = view->facts_.hasSCKitPermission;
                   facts.hasMicPermission = view->facts_.hasMicPermission;
                   facts.hasCameraPermission = view->facts_.hasCameraPermission;
                   view->facts_ = facts;
                   view->showFacts();
               }(this, alive, renderer, *layer, observable));
}

void SyncStateDebugView::showFacts() {
    const auto& f = facts_;
    hasSyncInfo_->setText(QString("Has sync info: ") + (f.haveSyncInfo ? "YES" : "NO"));
    QPalette p = hasSyncInfo_->palette();
    p.setColor(QPalette::WindowText, f.haveSyncInfo ? palette().color(QPalette::WindowText) : QColor(Qt::red));
    hasSyncInfo_->setPalette(p);
    const bool states[] = {f.haveCALayer, f.isLayerInComposition, f.hasSCKitPermission, f.hasMicPermission,
                           f.hasCameraPermission};
    for (std::size_t i = 0; i < 5; ++i) tags_[i]->setState(OptionIndicator::from(states[i]));
    videoFrames_->setText(QString::asprintf("VFrames: %lld", static_cast<long long>(f.videoFrames)));
    tags_[5]->setState(audioOutputStreamState(f.shouldHaveStream, f.audioStreamSet));
    tags_[6]->setState(OptionIndicator::from(f.shouldHaveStream));
    tags_[7]->setState(OptionIndicator::from(f.hasAudioSource));
    audioFrames_->setText(QString::asprintf("AFrames: %lld", static_cast<long long>(f.audioFrames)));
}

void SyncStateDebugView::showChanges() {
    const std::optional<SynchronizationChanges> last = syncState_ ? syncState_->current() : std::nullopt;
    for (std::size_t i = 0; i < kAllChangeDetectionIdentifiers.size(); ++i)
        changeTags_[i]->setState(OptionIndicator::from(last && last->changeSummary.changed.count(kAllChangeDetectionIdentifiers[i])));
    syncNumber_->setText(QString::asprintf("Sync #: %lld", static_cast<long long>(last ? last->syncNumber : 0)));
}

OptionIndicator* SyncStateDebugView::tag(const QString& name) const {
    for (auto* t : tags_)
        if (t->text() == name) return t;
    for (auto* t : changeTags_)
        if (t->text() == name) return t;
    return nullptr;
}

}  // namespace dovovo
