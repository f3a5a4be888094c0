#include "Dovovo6/Views/DebugViews/RenderingDebugView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/UIStateView.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

// ---------------------------------------------------------------- rendering

QString RenderingDebugView::canvasSizeLine(const qtr::Size& size) {
    return "Compositor canvasSize: " + QString::fromStdString(size.descriptionWithAccuracy(0));
}

RenderingDebugView::RenderingDebugView(const std::shared_ptr<RenderingStore>& rendering,
                                       const std::shared_ptr<Dovovo6Store>& store,
                                       const qtr::rx::CurrentValueSubject<bool>& startUpComplete, QWidget* parent)
    : QWidget(parent), rendering_(rendering), store_(store) {
    setObjectName("RenderingDebugView");
    auto* column = debugtext::column(this);
    column->addWidget(new NamedDivider("Rendering", nullptr, this));
    frame_ = debugtext::line("Render Frame: 0", this);
    column->addWidget(frame_);
    rendererRows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(rendererRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    canvas_ = debugtext::line("", rendererRows_);
    relayout_ = new QPushButton("Force Compositor Relayout", rendererRows_);
    first->addWidget(canvas_);
    first->addStretch(1);
    first->addWidget(relayout_);
    auto* second = new QHBoxLayout;
    update_ = new QPushButton("Force Renderer Update", rendererRows_);
    second->addStretch(1);
    second->addWidget(update_);
    rows->addLayout(first);
    rows->addLayout(second);
    rendererRows_->hide();
    column->addWidget(rendererRows_);
    texturesSlot_ = new QWidget(this);
    auto* slot = new QVBoxLayout(texturesSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(texturesSlot_);

    connect(relayout_, &QPushButton::clicked, this, [this] {
        if (auto renderer = std::dynamic_pointer_cast<PresetRenderer>(rfp_ ? rfp_->current() : nullptr))
            if (auto composition = renderer->composition(); composition && composition->rootLayer())
                composition->rootLayer()->setNeedsLayout();
    });
    connect(update_, &QPushButton::clicked, this, [this] { forceRendererUpdate(); });
    started_ = debugtext::whenStarted(rendering_, store_, startUpComplete, this, [this] { attach(); });
    if (!textures_) {
        // Until start-up: the counts over the fallback stream.
        textures_ = new RenderingTextureDebugView(nullptr, texturesSlot_);
        slot->addWidget(textures_);
    }
}

RenderingDebugView::~RenderingDebugView() {
    frames_ = {};
    rendererChanges_ = {};
}

void RenderingDebugView::attach() {
    delete textures_;
    textures_ = new RenderingTextureDebugView(rendering_, texturesSlot_);
    texturesSlot_->layout()->addWidget(textures_);
    rfp_ = rendering_->rendererForPresetObservable();
    rendererChanges_ = rfp_->objectDidChange.sink(debugtext::onMain(alive_, [this] { followRenderer(); }));
    followRenderer();
}

void RenderingDebugView::followRenderer() {
    auto renderer = rfp_ ? rfp_->current() : nullptr;
    if (renderer != followed_) {
        followed_ = renderer;
        frames_ = {};
        // The count goes on over renderers: never reset.
        if (auto preset = std::dynamic_pointer_cast<PresetRenderer>(renderer)) {
            frames_ = preset->produceFramePublisher().sink(debugtext::onMain(alive_, [this] {
                ++frameNumber_;
                redraw();
            }));
        }
    }
    redraw();
}

void RenderingDebugView::redraw() {
    debugtext::set(frame_, QString("Render Frame: %1").arg(frameNumber_));
    auto renderer = rfp_ ? rfp_->current() : nullptr;
    rendererRows_->setVisible(renderer != nullptr);
    if (!renderer) return;
    auto preset = std::dynamic_pointer_cast<PresetRenderer>(renderer);
    debugtext::set(canvas_, canvasSizeLine(preset && preset->composition() ? preset->canvasSize() : qtr::Size{0, 0}));
}

void RenderingDebugView::forceRendererUpdate() {
    auto renderer = std::dynamic_pointer_cast<PresetRenderer>(rfp_ ? rfp_->current() : nullptr);
    if (!renderer || !renderer->periodicRenderer() || !store_) return;
    auto selected = store_->getState().presets.selectedPreset();
    if (!selected) return;
    try {
        renderer->periodicRenderer()->updateExistingRenderSettings(selected->renderSettings.videoSettings, std::nullopt);
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::layers(), "Could not update render settings: {}", error.what());
    }
}

QStringList RenderingDebugView::lines() const { return debugtext::visibleLines(this); }

// ---------------------------------------------------------------- audio

QStringList AudioDebuggingView::linesFor(const std::string& conductorName,
                                         const std::vector<SCKitAudioContributorSpec>& audio) {
    QStringList lines{QString("Audio Debugging View: (%1)").arg(audio.size()),
                      "Using coordinator: Audio2Conductor: " + QString::fromStdString(conductorName)};
    std::vector<SCKitAudioContributorSpec> seen;
    for (const auto& contribution : audio) {
        // Equal contributions are one line.
        if (std::find(seen.begin(), seen.end(), contribution) != seen.end()) continue;
        seen.push_back(contribution);
        switch (contribution.kind()) {
        case SCKitAudioContributorSpec::Case::display:
            lines << "D: " + QString::fromStdString(contribution.screen().displayName());
            break;
        case SCKitAudioContributorSpec::Case::applicationIds: {
            QStringList ids;
            for (const auto& id : contribution.ids()) ids << '"' + QString::fromStdString(id) + '"';
            lines << "Apps: [" + ids.join(", ") + "]";
            break;
        }
        case SCKitAudioContributorSpec::Case::none:
            lines << "None";
            break;
        }
    }
    return lines;
}

AudioDebuggingView::AudioDebuggingView(const std::shared_ptr<GlobalApplicationState>& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName("AudioDebuggingView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    debugtext::column(body_);
    column->addWidget(body_);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_.start(500);
    refresh();
}

void AudioDebuggingView::refresh() {
    // The conductor of the moment the view first finds one; it keeps that one.
    if (!conductor_ && appState_) conductor_ = appState_->audioCoordinator();
    QStringList wanted;
    if (auto real = std::dynamic_pointer_cast<Audio2ConductorReal>(conductor_))
        wanted = linesFor(real->uniqueName(), real->currentContributedAudio());
    else
        wanted = linesFor(conductor_ ? "(not the mixing conductor)" : "(none yet)", {});
    if (wanted == shown_) return;
    shown_ = wanted;
    debugtext::setLines(body_, wanted);
}

QStringList AudioDebuggingView::lines() const { return shown_; }

}  // namespace dovovo
