#include "Dovovo6/Views/DebugViews/GlobalsStateView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

QString upperID(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QVBoxLayout* column(QWidget* w) {
    auto* layout = debugtext::column(w);
    return layout;
}

// Runs `f` on the main queue while `alive` lasts.
template <class F>
void onMain(const std::shared_ptr<bool>& alive, F f) {
    std::weak_ptr<bool> weak = alive;
    qtr::mainQueue().post([weak, f = std::move(f)]() mutable {
        if (!weak.expired()) f();
    });
}

}  // namespace

// ---------------------------------------------------------------- state count

StateStoreView::StateStoreView(QWidget* parent) : QWidget(parent) {
    auto* layout = column(this);
    layout->addWidget(new NamedDivider("Store", nullptr, this));
    line_ = debugtext::line("State Count: 0", this);
    layout->addWidget(line_);
}

void StateStoreView::follow(const std::shared_ptr<Dovovo6Store>& store) {
    changes_ = {};
    if (!store) return;
    auto alive = alive_;
    changes_ = store->stateChangeCount.sink([this, alive](const std::int64_t& count) {
        onMain(alive, [this, count] {
            count_ = count;
            debugtext::set(line_, QString("State Count: %1").arg(count_));
        });
    });
}

// ---------------------------------------------------------------- globals

QString GlobalsStateView::forcedRenderLine(const std::shared_ptr<PresetLayerSynchronization>& synchronizer,
                                           std::int64_t forcedCount) {
    auto real = std::dynamic_pointer_cast<PresetLayerSynchronizationReal>(synchronizer);
    if (!real) return QStringLiteral("NO PLS");
    return QString("Forced Render Count: %1, total: %2").arg(real->forceFrameRenderFPS()->fps(), 0, 'f', 6).arg(forcedCount);
}

GlobalsStateView::GlobalsStateView(const std::shared_ptr<RenderingStore>& rendering,
                                   const std::shared_ptr<Dovovo6Store>& store,
                                   const std::shared_ptr<V6VideoRecordingStore>& recording,
                                   const std::shared_ptr<GlobalApplicationState>& appState,
                                   const qtr::rx::CurrentValueSubject<bool>& startUpComplete, QWidget* parent)
    : QWidget(parent), renderingStore_(rendering), store_(store), recordingStore_(recording), appState_(appState) {
    setObjectName("GlobalsStateView");
    auto* layout = column(this);
    layout->addWidget(new NamedDivider("App", nullptr, this));
    appBlock_ = new QWidget(this);
    auto* tags = new QHBoxLayout(appBlock_);
    tags->setContentsMargins(0, 0, 0, 0);
    active_ = new OptionIndicator("Active", OptionIndicator::State::off, appBlock_);
    hidden_ = new OptionIndicator("Hidden", OptionIndicator::State::off, appBlock_);
    tags->addWidget(active_);
    tags->addWidget(hidden_);
    tags->addStretch(1);
    layout->addWidget(appBlock_);
    layout->addWidget(new NamedDivider("Global Renderer", nullptr, this));

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    rendererBlock_ = new QWidget(this);
    auto* rendererColumn = column(rendererBlock_);
    for (int i = 0; i < 9; ++i) {
        rendererLines_.push_back(debugtext::line("", rendererBlock_));
        rendererColumn->addWidget(rendererLines_.back());
    }
    auto* right = new QWidget(this);
    auto* rightColumn = column(right);
    transformBlock_ = new QWidget(right);
    column(transformBlock_);
    rightColumn->addWidget(transformBlock_);
    rightColumn->addWidget(new NamedDivider("Recording Store", nullptr, right));
    recordingLines_ = new QWidget(right);
    auto* recordingColumn = column(recordingLines_);
    recordingState_ = debugtext::line("", recordingLines_);
    presenter_ = debugtext::line("", recordingLines_);
    recordingColumn->addWidget(recordingState_);
    recordingColumn->addWidget(presenter_);
    rightColumn->addWidget(recordingLines_);
    rightColumn->addStretch(1);
    columns->addWidget(rendererBlock_, 0, Qt::AlignTop);
    columns->addWidget(right, 1, Qt::AlignTop);
    layout->addLayout(columns);
    stateStore_ = new StateStoreView(this);
    layout->addWidget(stateStore_);
    redraw();
    started_ = debugtext::whenStarted(renderingStore_, store_, startUpComplete, this, [this] { attach(); });
}

GlobalsStateView::~GlobalsStateView() {
    rendererSubscriptions_.cancelAll();
    stores_.cancelAll();
}

void GlobalsStateView::attach() {
    auto alive = alive_;
    rendering_ = renderingStore_->renderingObservable();
    renderer_ = renderingStore_->rendererForPresetObservable();
    // The recording state, repeats dropped.
    if (const auto& recording = recordingStore_)
        recording_ = ObservablePublisher<V6VideoRecordingState>::make(
            recording->currentRecordingState.publisher().removeDuplicates(), recording->currentRecordingState.value());
    rendering_->objectDidChange.sink([this, alive](const auto&) { onMain(alive, [this] { redraw(); }); }).store(stores_);
    renderer_->objectDidChange.sink([this, alive](const auto&) { onMain(alive, [this] { followRenderer(); }); })
        .store(stores_);
    if (recording_)
        recording_->objectDidChange.sink([this, alive](const auto&) { onMain(alive, [this] { redraw(); }); })
            .store(stores_);
    renderingStore_->stateChanged.sink([this, alive](const auto&) {
        onMain(alive, [this] {
            ++rfpChangeCounter_;
            redraw();
        });
    }).store(stores_);
    if (auto app = appState_) {
        app->isActiveApplication.sink([this, alive](const bool&) { onMain(alive, [this] { redraw(); }); }).store(stores_);
        app->isHidden.sink([this, alive](const bool&) { onMain(alive, [this] { redraw(); }); }).store(stores_);
    }
    stateStore_->follow(store_);
    followRenderer();
}

void GlobalsStateView::followRenderer() {
    auto renderer = renderer_ ? renderer_->current() : nullptr;
    if (renderer != followed_) {
        rendererSubscriptions_.cancelAll();
        followed_ = renderer;
        auto alive = alive_;
        if (auto preset = std::dynamic_pointer_cast<PresetRenderer>(renderer)) {
            preset->throttledRenderTargetPublisher()
                .sink([this, alive](const double& fps) {
                    onMain(alive, [this, fps] {
                        currentRenderFPS_ = fps;
                        redraw();
                    });
                })
                .store(rendererSubscriptions_);
            preset->nonZeroLayoutPerformed()
                .sink([this, alive](const bool& done) {
                    onMain(alive, [this, done] {
                        nzLayoutDone_ = done;
                        redraw();
                    });
                })
                .store(rendererSubscriptions_);
        }
        if (renderer) {
            auto sync = renderer->layerSynchronizer();
            std::weak_ptr<PresetLayerSynchronization> weakSync = sync;
            if (sync) {
                sync->forceFrameRender()
                    .sink([this, alive, weakSync](const std::monostate&) {
                        onMain(alive, [this, weakSync] {
                            auto real = std::dynamic_pointer_cast<PresetLayerSynchronizationReal>(weakSync.lock());
                            forcedFPSCount_ = real ? real->forceFrameRenderFPS()->totalFrameCount() : 0;
                            redraw();
                        });
                    })
                    .store(rendererSubscriptions_);
                sync->syncNumberPublisher()
                    .sink([this, alive](const std::int64_t& number) {
                        onMain(alive, [this, number] {
                            syncNumber_ = number;
                            redraw();
                        });
                    })
                    .store(rendererSubscriptions_);
            }
        }
    }
    redraw();
}

void GlobalsStateView::redraw() {
    const auto renderer = renderer_ ? renderer_->current() : nullptr;
    const auto owner = rendering_ ? rendering_->current() : nullptr;
    const bool shown = renderer != nullptr;
    appBlock_->setVisible(shown);
    rendererBlock_->setVisible(shown && owner);
    transformBlock_->setVisible(shown);
    recordingLines_->setVisible(shown);
    stateStore_->setVisible(true);
    if (!shown) return;
    if (auto app = appState_) {
        active_->setState(OptionIndicator::from(app->isActiveApplication.value()));
        hidden_->setState(OptionIndicator::from(app->isHidden.value()));
    }
    auto preset = std::dynamic_pointer_cast<PresetRenderer>(renderer);
    if (owner) {
        auto held = owner->rendererForPreset();
        auto heldPreset = std::dynamic_pointer_cast<PresetRenderer>(held);
        const QStringList texts{
            QString("Render Store Change Count: %1").arg(rfpChangeCounter_),
            "Rendering: " + QString::fromStdString(owner->description()),
            QString("Current Render FPS: %1").arg(currentRenderFPS_, 0, 'f', 6),
            forcedRenderLine(renderer->layerSynchronizer(), forcedFPSCount_),
            "RFP: " + QString::fromStdString(renderer->description()),
            "RFP ID: " + upperID(renderer->id()),
            "Composition ID: " +
                (held ? (heldPreset ? QString::fromStdString(heldPreset->composition()->name()) : QString()) : "None"),
            QString("NonZero Layout: ") + (nzLayoutDone_ ? "true" : "false"),
            QString("SyncNum: %1").arg(syncNumber_),
        };
        for (int i = 0; i < texts.size(); ++i) debugtext::set(rendererLines_[i], texts[i]);
        debugtext::setRed(rendererLines_[6], !held);
        debugtext::setRed(rendererLines_[7], !nzLayoutDone_);
    }
    // The transform store's names, in the order the store gives them.
    QStringList transforms;
    if (preset && preset->composition())
        if (auto store = preset->composition()->transformStore()) {
            const auto keys = store->copyOfKeys();
            transforms << QString("Transform Store, #%1").arg(keys.size());
            for (const auto& key : keys)
                if (auto transform = store->getTransformBy(key))
                    transforms << QString::fromStdString(transform->debugTextFor(key));
        }
    if (transforms.isEmpty()) transforms << "Transform Store, #0";
    debugtext::setLines(transformBlock_, transforms);
    if (recording_) {
        const auto& state = recording_->current();
        debugtext::set(recordingState_, "Recording State: " + QString::fromStdString(caseName(state.recordingState)));
        debugtext::set(presenter_, QString("Presenter Overlay: ") + (state.isPresenterModeActive ? "active" : "inactive"));
    }
}

QStringList GlobalsStateView::lines() const { return debugtext::visibleLines(this); }

}  // namespace dovovo
