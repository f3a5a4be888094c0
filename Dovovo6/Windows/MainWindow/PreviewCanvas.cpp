#include "Dovovo6/Windows/MainWindow/PreviewCanvas.h"

#include <set>

#include <QGuiApplication>
#include <QPointer>

#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Windows/MainWindow/LayerDebugOverlay.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/CapturePreviewView.h"
#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRVideo2/AreaSelection/KeyStream.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

namespace dovovo {

namespace {

constexpr const char* kGuardText =
    "Editing of 'Simple Mode' presets is not allowed in pro mode at the moment (this might change in future).";

std::shared_ptr<PresetRenderer> currentPresetRenderer(const std::shared_ptr<RenderingStore>& holder) {
    auto rendering = holder;
    if (!rendering || !rendering->hasState()) return nullptr;
    return std::dynamic_pointer_cast<PresetRenderer>(rendering->getState().rendererForPreset);
}

// Alt as the window system reports it with the pointer's state (polled like the shared
// stream, whose key-map probe does not see a synthesised Alt under every X server).
qtr::KeyStream& canvasKeys() {
    static qtr::KeyStream* keys = [] {
        auto* k = new qtr::KeyStream([] { return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0; });
        k->start();
        return k;
    }();
    return *keys;
}

}  // namespace

PreviewCanvas::PreviewCanvas(const ApplicationStoreHolder& stores, const std::shared_ptr<RenderingStore>& rendering,
                             const std::shared_ptr<GlobalApplicationState>& appState,
                             const std::shared_ptr<V6VideoRecordingStore>& recording, QWidget* parent)
    : QWidget(parent), stores_(stores), rendering_(rendering), appState_(appState) {
    setObjectName("previewCanvas");
    setMinimumSize(320, 180);
    std::shared_ptr<qtr::MetalTexturePublisherObservable> holder;
    if (rendering_ && rendering_->hasState() && rendering_->getState().rendering)
        holder = rendering_->getState().rendering->texturePublisher();
    auto store = stores_.current();
    CanvasEnvironment env;
    env.store = store.get();
    env.menuStores = stores_;
    env.renderer = [renderingHolder = &rendering_] { return currentPresetRenderer(*renderingHolder); };
    env.appState = appState_.get();
    env.keys = &canvasKeys();
    container_ = new CapturePreviewViewWithOverlay(
        env, holder, "v6 Main View", Preferences::shared(), recording,
        stores_.installations ? AudioOnlyProjection::makeObservable(store, *stores_.installations)
                              : AudioOnlyProjection::makeObservable(store),
        [store] {
            if (store) deselectAllLayers(*store);
        },
        this);
    guard_ = new QLabel(tr(kGuardText), this);
    guard_->setWordWrap(true);
    guard_->setAlignment(Qt::AlignCenter);
    guard_->setStyleSheet("QLabel { padding: 20px; border-radius: 8px; background: palette(window); color: palette(text); }");
    guard_->hide();
    if (auto state = appState_) {
        QPointer<PreviewCanvas> self(this);
        debugSetting_ = state->changed.sink([self](int) {
            if (self) self->resizeEvent(nullptr);
        });
    }
}

PreviewCanvas::~PreviewCanvas() { debugSetting_.cancel(); }

qtr::MetalTexturePreviewView* PreviewCanvas::preview() const { return container_->live()->preview(); }

EditingAndSelectionView* PreviewCanvas::editing() const { return container_->live()->editing(); }

void PreviewCanvas::refresh(const std::optional<Preset>& preset, bool guard) {
    preset_ = preset;
    guard_->setVisible(guard);
    setEnabled(!guard);
    container_->refresh(preset);
    resizeEvent(nullptr);
}

void PreviewCanvas::resizeEvent(QResizeEvent*) {
    container_->setGeometry(rect());
    const int w = std::min(width() - 40, 520);
    guard_->setFixedWidth(std::max(w, 100));
    guard_->adjustSize();
    guard_->move((width() - guard_->width()) / 2, (height() - guard_->height()) / 2);
    guard_->raise();
    placeDebugOverlays();
}

void PreviewCanvas::placeDebugOverlays() {
    auto state = appState_;
    const bool on = state && state->showDebugLayerInfo() && preset_ && !guard_->isVisible();
    std::set<QUuid> wanted;
    if (on)
        for (const auto& layer : preset_->layers) wanted.insert(layer.id);
    for (auto it = debugOverlays_.begin(); it != debugOverlays_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->deleteLater();
        it = debugOverlays_.erase(it);
    }
    if (!on) return;
    const QRectF picture = container_->live()->pictureRect().translated(container_->live()->pos());
    auto renderer = currentPresetRenderer(rendering_);
    for (const auto& layer : preset_->layers) {
        auto& overlay = debugOverlays_[layer.id];
        if (!overlay)
            overlay = new PresetLayerDebugOverlay(stores_.current(), rendering_, appState_, layer.id, this);
        // Over the layer's place in the composition (y up) when it has one, else the picture.
        QRectF r = picture;
        if (renderer && renderer->composition()) {
            const auto canvas = renderer->composition()->canvasSize();
            if (auto sub = renderer->composition()->rootLayer()->sublayerNamed(uuidText(layer.id));
                sub && canvas.width > 0 && canvas.height > 0) {
                const double k = picture.width() / canvas.width;
                const auto f = sub->frame();
                r = QRectF(picture.x() + f.origin.x * k, picture.y() + (canvas.height - f.origin.y - f.size.height) * k,
                           f.size.width * k, f.size.height * k);
            }
        }
        overlay->setGeometry(r.toAlignedRect());
        overlay->show();
        overlay->raise();
    }
}

}  // namespace dovovo
