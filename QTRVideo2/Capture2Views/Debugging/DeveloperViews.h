// Developer views of the capture and composition path, used by tools/dev-views and the
// debug windows; nothing in the recorder depends on them.
//
//   auto* single = new qtr::SingleLayerCaptureView;      // first screen, one layer, its rate
//   auto* composed = new qtr::LayerCompositorCaptureView;  // the same layer inside a composition
//   window->layout()->addWidget(single);                  // capture starts when shown, stops when hidden
//
// Without a screen each view shows an error line instead of a picture. Main thread only;
// frames reach the layers from the capture's threads (the layers guard themselves).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QWidget>

#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "QTRVideo2/Capture2Views/RenderedStreamViews.h"
#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// Holds the single-layer view's preview: made on first use, then the same one.
class QTR_VIDEO2_EXPORT VeryBasicFirstAttemptAtHoldingAPreview {
public:
    RenderedStreamHost& renderPreview();

private:
    std::optional<RenderedStreamHost> preview_;
};

// The first screen captured as a rendered stream into one layer, under its frame rate.
class QTR_VIDEO2_EXPORT SingleLayerCaptureView : public QWidget {
public:
    explicit SingleLayerCaptureView(QWidget* parent = nullptr);
    ~SingleLayerCaptureView() override;
    CaptureSystemObservable& system() { return *system_; }
    VeryBasicFirstAttemptAtHoldingAPreview& firstViewHolder() { return firstViewHolder_; }
    bool isCapturing() const { return capturing_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<CaptureSystemObservable> system_;
    VeryBasicFirstAttemptAtHoldingAPreview firstViewHolder_;
    QLabel* error_ = nullptr;
    bool capturing_ = false;
};

// Hosts a composition's root layer. Starts at 720 × 540; a proposed size of exactly 0 × 0
// is ignored (the layout asks for it before it knows better).
class QTR_VIDEO2_EXPORT NativeCompositionLayerViewRootNSView : public RenderedStreamHostView {
public:
    explicit NativeCompositionLayerViewRootNSView(std::shared_ptr<LayerBasedComposition3> composition,
                                                  QWidget* parent = nullptr);
    void setFrameSize(QSize size);
    const std::shared_ptr<LayerBasedComposition3>& composition() const { return composition_; }

private:
    std::shared_ptr<LayerBasedComposition3> composition_;
};

// Makes the hosting view of `composition` and hands its root layer to `rootLayerCreated`.
NativeCompositionLayerViewRootNSView* makeNativeCompositionLayerView(
    std::shared_ptr<LayerBasedComposition3> composition,
    const std::function<void(const platform::LayerRef&)>& rootLayerCreated, QWidget* parent = nullptr);

// The first screen captured into one layer inside a composition whose root layer is shown.
class QTR_VIDEO2_EXPORT LayerCompositorCaptureView : public QWidget {
public:
    explicit LayerCompositorCaptureView(QWidget* parent = nullptr);
    ~LayerCompositorCaptureView() override;
    CaptureSystemObservable& system() { return *system_; }
    const std::shared_ptr<LayerBasedComposition3>& compositionManager() const { return composition_; }
    const std::shared_ptr<RenderedStreamLayer>& renderLayer() const { return renderLayer_; }
    // The set-up error shown (absent while none).
    std::optional<std::string> setupError() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setError(const std::string& text);
    std::unique_ptr<CaptureSystemObservable> system_;
    std::shared_ptr<LayerBasedComposition3> composition_;
    std::shared_ptr<RenderedStreamLayer> renderLayer_;
    QLabel* error_ = nullptr;
    std::optional<std::string> setupError_;
    bool capturing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qtr
