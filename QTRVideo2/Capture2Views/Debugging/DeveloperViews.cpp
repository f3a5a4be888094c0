#include "QTRVideo2/Capture2Views/Debugging/DeveloperViews.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QUuid>
#include <QVBoxLayout>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"
#include "QTRVideo2/Measuring/FPSView.h"

namespace qtr {

namespace {
const RectWithBacking kWholeFrame(layout::Rect::infinite(), 1.0, true);

QLabel* errorLine(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    label->setFont(f);
    kit::name(label, "Error");
    return label;
}

std::optional<Screen> firstScreen() {
    auto sendable = SendableScreen::firstScreen();
    return sendable ? sendable->toScreen() : std::nullopt;
}
}  // namespace

RenderedStreamHost& VeryBasicFirstAttemptAtHoldingAPreview::renderPreview() {
    if (!preview_) preview_.emplace("Direct Preview (method1)");
    return *preview_;
}

// ---- SingleLayerCaptureView ----

SingleLayerCaptureView::SingleLayerCaptureView(QWidget* parent)
    : QWidget(parent), system_(std::make_unique<CaptureSystemObservable>(false, true)) {
    auto* stack = new QVBoxLayout(this);
    auto* rate = new FPSView("First", system_->renderingObservable->fpsCounter(), false, this);
    kit::name(rate, "First rate");
    stack->addWidget(rate, 0, Qt::AlignHCenter);
    auto* preview = firstViewHolder_.renderPreview().makeView(this);
    preview->setDrawsOnRequestOnly(false);  // follows every change of its layer
    stack->addWidget(preview, 1);
    if (!firstScreen()) {
        error_ = errorLine(this, "ERROR: there is no screen to capture");
        stack->addWidget(error_);
    }
}

SingleLayerCaptureView::~SingleLayerCaptureView() {
    if (capturing_) {
        system_->renderingObservable->cancelSubscriptionNamed("First");
        system_->stopRenderedStream();
    }
}

void SingleLayerCaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (capturing_ || event->spontaneous()) return;
    auto screen = SendableScreen::firstScreen();
    if (!screen) return;
    capturing_ = true;
    system_->startAsRenderedStream(*screen);
    auto layer = firstViewHolder_.renderPreview().renderLayer();
    system_->renderingObservable->trackCallingClosure(
        "First", [layer](const CapturedFrame& frame) { layer->setCaptureFrameNoAnimation(frame, kWholeFrame); });
}

void SingleLayerCaptureView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!capturing_ || event->spontaneous()) return;
    QTR_LOG_INFO(V2Logging::capture(), "SingleLayerCaptureView is disappearing");
    system_->renderingObservable->cancelSubscriptionNamed("First");
    system_->stopRenderedStream();
    capturing_ = false;
}

// ---- NativeCompositionLayerView ----

NativeCompositionLayerViewRootNSView::NativeCompositionLayerViewRootNSView(
    std::shared_ptr<LayerBasedComposition3> composition, QWidget* parent)
    : RenderedStreamHostView(composition->rootLayer(), parent), composition_(std::move(composition)) {
    resize(720, 540);
}

void NativeCompositionLayerViewRootNSView::setFrameSize(QSize size) {
    if (size.width() == 0 && size.height() == 0) return;
    resize(size);
}

NativeCompositionLayerViewRootNSView* makeNativeCompositionLayerView(
    std::shared_ptr<LayerBasedComposition3> composition,
    const std::function<void(const platform::LayerRef&)>& rootLayerCreated, QWidget* parent) {
    auto* view = new NativeCompositionLayerViewRootNSView(std::move(composition), parent);
    if (rootLayerCreated) rootLayerCreated(view->composition()->rootLayer());
    return view;
}

// ---- LayerCompositorCaptureView ----

namespace {
Task<void> addRenderLayer(std::shared_ptr<LayerBasedComposition3> composition, std::shared_ptr<RenderedStreamLayer> layer,
                          ResponsiveLayerLayout3Transform transform, std::function<void(std::string)> failed) {
    co_await composition->addTransform(*layer->name(), transform);
    try {
        composition->addLayer(layer);
    } catch (const std::exception& e) {
        QTR_LOG_AT(V2Logging::rendering(), log::Level::emergency, "{}", e.what());
        failed(e.what());
    }
    QTR_LOG_INFO(V2Logging::rendering(), "Adding a render layer to the composition root: {}, layer: {}",
                 composition->rootLayer()->name().value_or("root"), layer->name().value_or(""));
}

Task<void> resizeComposition(std::shared_ptr<LayerBasedComposition3> composition, layout::Size size) {
    auto resized = co_await qtr::attempt([&] { return composition->resizeTo(size, true, true); });
    if (!resized) QTR_LOG_AT(V2Logging::rendering(), log::Level::emergency, "{}", resized.errorMessage());
    composition->rootLayer()->setNeedsLayout();
}
}  // namespace

LayerCompositorCaptureView::LayerCompositorCaptureView(QWidget* parent)
    : QWidget(parent),
      system_(std::make_unique<CaptureSystemObservable>(false, true)),
      composition_(LayerBasedComposition3::make("LayerCompositorCaptureView", Layout3TransformsStore::defaultShared())),
      renderLayer_(RenderedStreamLayer::make("Compose (method2)")) {
    auto* stack = new QVBoxLayout(this);
    stack->addWidget(new QLabel("This is simply showing the root layer of the LayerBasedComposition3", this), 0,
                     Qt::AlignHCenter);
    auto* rate = new FPSView("Second", system_->renderingObservable->fpsCounter(), false, this);
    kit::name(rate, "Second rate");
    stack->addWidget(rate, 0, Qt::AlignHCenter);
    std::weak_ptr<bool> alive = alive_;
    auto* host = makeNativeCompositionLayerView(composition_, [this, alive](const platform::LayerRef&) {
        renderLayer_->setZPosition(1.0);
        renderLayer_->setName(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
        const auto screen = firstScreen();
        if (!screen) return;  // the error line says why nothing shows
        const layout::Size size = screen->frame().size;
        auto* self = this;
        spawn(mainQueue(), addRenderLayer(composition_, renderLayer_, ResponsiveLayerLayout3Transform(size, 1, 1),
                                          [self, alive](std::string text) {
                                              if (!alive.expired()) self->setError(text);
                                          }));
    }, this);
    stack->addWidget(host, 1);
    error_ = errorLine(this, QString());
    error_->hide();
    stack->addWidget(error_);
    if (!firstScreen()) setError("there is no screen to capture");
    auto layer = renderLayer_;
    system_->renderingObservable->trackCallingClosure(
        "Second", [layer](const CapturedFrame& frame) { layer->setCaptureFrameNoAnimation(frame, kWholeFrame); });
}

LayerCompositorCaptureView::~LayerCompositorCaptureView() {
    *alive_ = false;
    system_->renderingObservable->cancelSubscriptionNamed("Second");
    if (capturing_) system_->stopRenderedStream();
}

std::optional<std::string> LayerCompositorCaptureView::setupError() const { return setupError_; }

void LayerCompositorCaptureView::setError(const std::string& text) {
    setupError_ = text;
    error_->setText(QString::fromStdString("ERROR: " + text));
    error_->show();
}

void LayerCompositorCaptureView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (capturing_ || event->spontaneous()) return;
    auto screen = SendableScreen::firstScreen();
    auto info = firstScreen();
    if (!screen || !info) return;
    capturing_ = true;
    system_->startAsRenderedStream(*screen);
    spawn(mainQueue(), resizeComposition(composition_, info->frame().size));
}

void LayerCompositorCaptureView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!capturing_ || event->spontaneous()) return;
    system_->stopRenderedStream();
    capturing_ = false;
}

}  // namespace qtr
