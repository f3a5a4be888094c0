#include "Dovovo6/Views/DebugViews/StatisticsBarView.h"

#include <cstdio>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Views/DebugViews/ViewTextsProbe.h"
#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "QTRVideo2/Metal/CALayerToMetalRenderer.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace dovovo {

namespace {


const char* const rateTitles[4] = {"Render (pre)", "Render (throttle)", "CARender", "Writer"};

std::vector<std::shared_ptr<qtr::FPSCounter>> countersOf(const Rendering& r) {
    return {r.renderRequestFPSCounter(), r.postThrottleRenderFpsCounter(), r.renderingFPSCounter(), r.writerVideoRate()};
}

std::shared_ptr<PresetRenderer> presetRendererOf(const Rendering& r) {
    return std::dynamic_pointer_cast<PresetRenderer>(r.rendererForPreset());
}

}  // namespace

StatisticsBarView::StatisticsBarView(const std::shared_ptr<RenderingStore>& rendering,
                                     const std::shared_ptr<GlobalApplicationState>& appState, Preferences& preferences,
                                     QWidget* parent)
    : QWidget(parent), appState_(appState), preferences_(preferences) {
    setObjectName("statisticsBar");
    if (auto store = rendering) rendering_ = store->renderingObservable();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->addStretch(1);
    auto label = [this, row](const char* accessible) {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setAccessibleName(accessible);
        row->addWidget(l);
        return l;
    };
    target_ = label("Render target");
    for (int k = 0; k < 4; ++k) rates_[k] = label(rateTitles[k]);
    textures_ = label("Used textures");
    audio_ = label("Audio");
    syncClock_ = label("Sync Clock");
    diff_ = label("Diff");
    last_ = label("Last");
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, [this] {
        sample();
        refresh();
    });
    timer_.start();
    refresh();
}

std::shared_ptr<Rendering> StatisticsBarView::current() const { return rendering_ ? rendering_->current() : nullptr; }

void StatisticsBarView::follow(const std::shared_ptr<Rendering>& rendering) {
    if (rendering == followed_) return;
    followed_ = rendering;
    rateSubscriptions_.cancelAll();
    if (!rendering) return;
    QPointer<StatisticsBarView> self(this);
    for (const auto& counter : countersOf(*rendering)) {
        if (!counter) continue;
        // Published on the main queue; only the rate items need redrawing, but the row is cheap.
        rateSubscriptions_.insert(counter->fpsPublisher().sink([self](double) {
            QMetaObject::invokeMethod(qApp, [self] {
                if (self) self->refresh();
            }, Qt::QueuedConnection);
        }));
    }
}

void StatisticsBarView::sample() {
    auto r = current();
    if (!r) return;
    auto renderer = presetRendererOf(*r);
    if (!renderer || !renderer->periodicRenderer()) return;
    auto metal = renderer->periodicRenderer()->layerRenderer().layerRenderer();
    if (!metal) return;
    auto& heap = metal->textureHeap();
    numberOfTexturesUsed_ = heap.usedSize();
    currentTextureAllocation_ = heap.currentAllocation();
    maxAllocation_ = heap.maxAllocation();
    renderer = presetRendererOf(*r);
    if (!renderer) return;
    currentRenderRPSTarget_ = renderer->throttledRenderTarget();
}

void StatisticsBarView::refresh() {
    refreshItems();
    publishViewTexts("statistics-bar", shownTexts());
}

void StatisticsBarView::refreshItems() {
    auto r = current();
    follow(r);
    const bool any = r != nullptr;
    auto renderer = any ? presetRendererOf(*r) : nullptr;
    for (auto* l : std::initializer_list<QLabel*>{target_, rates_[0], rates_[1], rates_[2], rates_[3], textures_, audio_,
                                                  syncClock_, diff_, last_})
        l->setVisible(false);
    if (!any) return;

    target_->setText(tr("Render (target): ") + QString::asprintf("%.0f", currentRenderRPSTarget_));
    target_->setVisible(renderer != nullptr);
    const auto counters = countersOf(*r);
    for (int k = 0; k < 4; ++k) {
        const double fps = counters[k] ? counters[k]->fps() : 0.0;
        rates_[k]->setText(tr(rateTitles[k]) + ": " + QString::asprintf("%.0f", fps));
        rates_[k]->setVisible(true);
    }
    textures_->setText(tr("Used textures: ") + QString::asprintf("%lld/%lld, max: %lld", static_cast<long long>(numberOfTexturesUsed_),
                                                                static_cast<long long>(currentTextureAllocation_),
                                                                static_cast<long long>(maxAllocation_)));
    textures_->setVisible(true);
    std::shared_ptr<qtr::SimpleABLBufferPool> pool;
    if (auto state = appState_)
        if (auto conductor = state->audioCoordinator()) pool = conductor->ablBufferPool();
    const unsigned long long inUse = pool ? pool->numberOfBuffersInUse() : 0;
    const unsigned long long size = pool ? static_cast<unsigned long long>(pool->poolSize()) : 0;
    audio_->setText(tr("Audio: ") + QString::number(inUse) + "/" + QString::asprintf("%llu", size));
    audio_->setVisible(true);

    if (!renderer || preferences_.useNewSCKitAudioMethod()) return;
    const auto writer = renderer->recorder();
    const auto clock = writer ? writer->settings().clockToSyncTo : std::nullopt;
    syncClock_->setText(tr("Sync Clock: ") + (clock ? QString::fromStdString(clock->name()) : QStringLiteral("<None>")));
    syncClock_->setVisible(true);
    if (clock && clock->clock()) {
        const auto host = qtr::MediaClock::hostTimeClock();
        diff_->setText(tr("Diff: ") + QString::asprintf("%lf", clock->clock()->rate(*host)));
        diff_->setVisible(true);
    }
    if (writer) {
        last_->setText(tr("Last: ") + QString::asprintf("%lf", writer->lastAdjustment().seconds()));
        last_->setVisible(true);
    }
}

QStringList StatisticsBarView::shownTexts() const {
    QStringList texts;
    for (auto* l : std::initializer_list<QLabel*>{target_, rates_[0], rates_[1], rates_[2], rates_[3], textures_, audio_,
                                                  syncClock_, diff_, last_})
        if (!l->isHidden()) texts << l->text();
    return texts;
}

StatisticsBarHost::StatisticsBarHost(const std::shared_ptr<RenderingStore>& rendering,
                                     const std::shared_ptr<GlobalApplicationState>& appState, Preferences& preferences,
                                     QWidget* parent)
    : QWidget(parent), rendering_(rendering), appState_(appState), preferences_(preferences) {
    setObjectName("statisticsBarHost");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shown_ = std::make_unique<Preference<bool>>(preferences_, preferences_.showStatisticsBarRecord(), this,
                                                [this] { apply(); });
    apply();
}

void StatisticsBarHost::apply() {
    const bool on = preferences_.showStatisticsBar();
    if (on && !bar_) {
        bar_ = new StatisticsBarView(rendering_, appState_, preferences_, this);
        layout()->addWidget(bar_);
    } else if (!on && bar_) {
        delete bar_;
        bar_ = nullptr;
    }
    setVisible(on);
}

}  // namespace dovovo
