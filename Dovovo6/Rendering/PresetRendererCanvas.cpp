// The preset renderer's canvas: it follows the output size stored in the selected preset and
// the crop of its area-capture layer, keeping the layer renderer, the stored video settings
// and the composition at one size.
#include <cmath>

#include "Dovovo6/Models2/Preset/PresetLayerLookups.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
qtr::LoggerPtr videoRendering() { return qtr::Logging::loggerWithID("rendering"); }
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }

std::string sizeText(const qtr::Size& s) {
    return "(" + std::to_string(static_cast<long long>(std::llround(s.width))) + ", " +
           std::to_string(static_cast<long long>(std::llround(s.height))) + ")";
}

std::string printedSize(const qtr::Size& s) {
    auto number = [](double v) {
        std::string t = std::to_string(v);
        t.erase(t.find_last_not_of('0') + 1);
        if (!t.empty() && t.back() == '.') t += '0';
        return t;
    };
    return "(" + number(s.width) + ", " + number(s.height) + ")";
}

std::string cropRectText(const qtr::layout::Rect& r) {
    return "(" + std::to_string(std::llround(r.origin.x)) + ", " + std::to_string(std::llround(r.origin.y)) + ", " +
           std::to_string(std::llround(r.size.width)) + ", " + std::to_string(std::llround(r.size.height)) + ")";
}

bool sameSize(const qtr::Size& a, const qtr::Size& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

bool PresetRenderer::canvasSizeIsRenderable(const qtr::Size& size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 && size.height >= 1 &&
           size.width <= kMaxCanvasSide && size.height <= kMaxCanvasSide;
}

void PresetRenderer::listenToVideoSettingsAndCrop() {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    auto [projections, feed] = qtr::AsyncStream<VideoAndCropProjection>::make(qtr::Buffering::unbounded());
    auto last = std::make_shared<std::optional<VideoAndCropProjection>>();
    keep(store_->stateChangedWithUndo.publisher().sink(
        [feed, last](const Dovovo6Store::StateWithUndoInfo& s) {
            auto p = VideoAndCropProjection::make(s);
            if (!p) return;
            if (*last && **last == *p) return;
            *last = p;
            feed.yield(*p);
        },
        [feed](qtr::rx::Completion) {
            QTR_LOG_DEBUG(appLog(), "Crop change stream cancelled (via receiveCompletion:)");
            feed.finish();
        }));
    keep(qtr::rx::Cancellable([feed] {
        QTR_LOG_DEBUG(appLog(), "Crop change stream cancelled (via receiveCancel:)");
        feed.finish();
    }));
    auto loop = [](qtr::AsyncStream<VideoAndCropProjection> projections,
                   std::weak_ptr<PresetRenderer> weak) -> qtr::Task<void> {
        co_await qtr::on(qtr::mainQueue());
        while (auto p = co_await projections.next()) {
            auto self = weak.lock();
            if (!self) continue;
            co_await self->adjustCropAndCanvas(*p);
            co_await qtr::on(qtr::mainQueue());
        }
    };
    qtr::spawn(qtr::mainQueue(), loop(std::move(projections), weak));
}

qtr::CropAreaState PresetRenderer::cropAreaStateFor(const qtr::Selection& selection, const PresetLayer& layer,
                                                    qtr::Size canvasSize) {
    const auto existing = layerCropArea(layer);
    qtr::Size remembered = canvasSize;
    if (existing && !(existing->originalCanvasSize.width == 0 && existing->originalCanvasSize.height == 0))
        remembered = existing->originalCanvasSize;
    const auto transform = existing ? existing->originalOwnerTransform : layer.transform;
    return qtr::CropAreaState(selection, layer.id, remembered, transform);
}

qtr::Task<void> PresetRenderer::adjustCropAndCanvas(VideoAndCropProjection projection, std::function<void(bool)> done) {
    auto self = shared_from_this();
    co_await qtr::on(qtr::mainQueue());
    // The completion is called once, whichever way the adjustment ends.
    auto called = std::make_shared<bool>(false);
    auto complete = [done, called](bool value) {
        if (*called || !done) return;
        *called = true;
        done(value);
    };
    const auto number = adjustmentNumber_;
    QTR_LOG_INFO(videoRendering(), "Begin adjustment #: {}", number);
    auto finish = [this, number] {
        QTR_LOG_INFO(videoRendering(), "End adjustment #: {}", number);
        ++adjustmentNumber_;
    };

    // The composition lays out this renderer's preset only: a projection of another preset
    // (one just added or selected, before this renderer is replaced) would resize this canvas
    // and rescale this preset's layers to the other preset's size.
    if (!preset() || projection.preset.id != preset()->id) {
        QTR_LOG_INFO(videoRendering(), "Adjustment #: {} is for preset: {}, not this renderer's: {}; nothing changed",
                     number, projection.preset.name, preset() ? preset()->name : std::string("none"));
        complete(false);
        finish();
        co_return;
    }

    const auto canvas = composition_->canvasSize();
    auto target = projection.videoSettings.targetFrameSize();
    target.width = roundedCanvasWidth(target.width);
    std::vector<std::string> contexts;
    bool resize = false, settingCrop = false, deletingCrop = false;
    const auto& crop = projection.cropSettings;
    if (!crop) {
        if (!sameSize(target, canvas)) {
            contexts.push_back("canvas size changed from " + sizeText(canvas) + " -> " + sizeText(target) +
                               " by user (crop not modified)");
            resize = true;
        }
    } else {
        QTR_LOG_INFO(videoRendering(), "Crop changed from: n/a -> {}", crop->cropRect.description());
        if (crop->isSetCropAreaRequest()) {
            const auto& r = crop->cropRect;
            const qtr::Size pixels{r.rectInPoints.size.width * r.backingScale, r.rectInPoints.size.height * r.backingScale};
            QTR_LOG_DEBUG(videoRendering(), "New Comp Canvas (based on crop): {}, existing canvas: {}", sizeText(pixels),
                          sizeText(composition_->canvasSize()));
            if (!sameSize(pixels, composition_->canvasSize())) {
                contexts.push_back("setting crop");
                target = {roundedCanvasWidth(pixels.width), pixels.height};
                settingCrop = true;
            }
        } else if (crop->isDeleteRequest() && crop->ownerID &&
                   !(crop->originalCanvasSize.width == 0 && crop->originalCanvasSize.height == 0)) {
            contexts.push_back("deleting crop");
            target = crop->originalCanvasSize;
            QTR_LOG_DEBUG(videoRendering(), "Deleting crop, set canvas back to: {}", printedSize(target));
            deletingCrop = true;
            resize = true;
        }
        resize = resize || settingCrop;
    }
    QTR_LOG_INFO(videoRendering(), "Video renderer target changed from: {} to: {}. Crop: {})", sizeText(canvas),
                 sizeText(target), crop ? cropRectText(crop->cropRect.rectInPoints) : std::string("n/a"));
    std::string context;
    for (const auto& c : contexts) context += (context.empty() ? "" : ", ") + c;

    if (resize) {
        // A size the composition cannot take reaches neither the layer renderer nor the
        // stored preset: all three keep the old size.
        if (!canvasSizeIsRenderable(target)) {
            QTR_LOG_ERROR(appLog(), "Error setting up composition: the canvas {} x {} cannot be rendered", target.width,
                          target.height);
            complete(false);
            finish();
            co_return;
        }
        auto settings = projection.videoSettings;
        settings.setTargetFrameSize(target);
        periodicRenderer_->updateExistingRenderSettings(settings, context.empty() ? std::nullopt : std::optional(context));
        QTR_LOG_DEBUG(qtr::Logging::loggerWithID("rendering"),
                      "RFP updating video settings (to also change UI render settings via app middleware): {}",
                      sizeText(settings.targetFrameSize()));
        store_->dispatch(PresetStoreAction::preset(projection.preset, PresetAction::ChangeVideoSettings{settings}));
        std::optional<std::string> resizeContext;  // named: no temporaries inside co_await
        if (!context.empty()) resizeContext = context;
        co_await resizeCanvas(target, true, resizeContext);
        co_await qtr::on(qtr::mainQueue());
    }
    if (settingCrop) {
        QTR_LOG_INFO(videoRendering(), " - adjusting layer to 1:1");
        auto selected = selectedPreset();
        std::optional<PresetLayer> owner;
        if (crop->ownerID && selected) owner = selected->layer(*crop->ownerID);
        if (owner && preset())
            store_->dispatch(PresetStoreAction::layer(*preset(), *owner, PresetLayerAction::ResetScale{target}));
    }
    if (deletingCrop) {
        QTR_LOG_INFO(videoRendering(), " - deleting crop, using layerID: {}",
                     crop->ownerID ? "Optional(" + uuidText(*crop->ownerID) + ")" : std::string("nil"));
        auto selected = selectedPreset();
        std::optional<PresetLayer> owner;
        if (selected) owner = selected->layer(*crop->ownerID);
        QTR_LOG_INFO(videoRendering(), " - deleting crop, layer: {}", owner ? "Optional(" + owner->name + ")" : "nil");
        if (owner)
            store_->dispatch(PresetStoreAction::layer(projection.preset, *owner, PresetLayerAction::DeleteCropArea{crop}));
    }
    co_await performLayoutUpdateViewSpaceThenRenderFrame(complete);
    co_await qtr::on(qtr::mainQueue());
    complete(false);
    finish();
}

qtr::Task<void> PresetRenderer::resizeCanvas(qtr::Size size, bool adjustTransforms, std::optional<std::string> context) {
    auto self = shared_from_this();
    QTR_LOG_INFO(videoRendering(), "Resizing composition canvas to: {}, adjusting transforms: {}, {}", printedSize(size),
                 adjustTransforms ? "true" : "false", context && !context->empty() ? "context: [" + *context + "]" : "");
    const std::exception_ptr failure = (co_await qtr::attempt([&] { return composition_->resizeTo(size, adjustTransforms, false); })).error();
    if (failure) QTR_LOG_ERROR(videoRendering(), "Error setting up composition: {}", errorText(failure));
}

}  // namespace dovovo
