#include "Dovovo6/Models2/Layers/AddLayers.h"

#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

namespace {

PresetLayer makeLayer(InputSpecification spec, const std::string& name, qtr::Size size) {
    return PresetLayer(QUuid::createUuid(), 0, name, false, std::move(spec),
                       qtr::ResponsiveLayerLayout3Transform(size, 1.0, 1.0));
}

void addUndoably(Dovovo6Store& store, const PresetLayer& layer, const Preset& preset) {
    store.addLayerUndoable(layer, preset);
}

}  // namespace

PresetLayer buildLayer(const InputSpecificationState& state, const std::string& name, qtr::Size nativeFrameSize) {
    InputSpecification spec(state);
    spec.modifyState([&](InputSpecificationState& s) { discovery::setNativeFrameSize(s, nativeFrameSize); });
    auto stored = discovery::nativeFrameSize(spec.state());
    if (!stored) throw NoNativeSizeError();
    return makeLayer(std::move(spec), name, *stored);
}

PresetLayer makeKeypressLayer(const std::string& name) {
    InputSpecification spec(keypress::newKeypressState());
    // A keypress layer has its fixed size: no device is asked.
    const auto size = deriveNativeFrameSizeOrDefault(spec.state(), FixedCaptureDeviceDirectory());
    spec.modifyState([&](InputSpecificationState& s) { discovery::setNativeFrameSize(s, size); });
    spec.mutableState().setParameter("textFontName", "Tahoma-Bold");
    spec.mutableState().setParameter("textFontSize", "120");
    spec.modifyState([](InputSpecificationState& s) { appearance::setShadowColor(s, Color::sRGB(0, 0, 0)); });
    spec.modifyState([](InputSpecificationState& s) { appearance::setShadowRadius(s, 30.0); });
    spec.modifyState([](InputSpecificationState& s) { appearance::setShadowOpacity(s, 100.0); });
    spec.modifyState([](InputSpecificationState& s) { appearance::setShadowDistance(s, 15.0); });
    spec.modifyState([](InputSpecificationState& s) { appearance::setShadowAngle(s, 180.0); });
    return makeLayer(std::move(spec), name, size);
}

PresetLayer makeDefaultImageLayer(const std::string& name) {
    auto spec = image::defaultImageSpecification();
    const auto size = discovery::nativeFrameSize(spec.state()).value_or(defaultNativeFrameSize);
    return makeLayer(std::move(spec), name, size);
}

void addPendingActions(PresetLayer& layer, const std::vector<PendingActionOperation>& ops) {
    auto list = discovery::pendingActions(layer.specification.state());
    list.insert(list.end(), ops.begin(), ops.end());
    layer.specification.modifyState([&](InputSpecificationState& s) { discovery::setPendingActions(s, list); });
    QTR_LOG_DEBUG(loggers::layers(), "Added ops: {}. Layers pending ops now: {}", pendingOperationsText(ops),
                  pendingOperationsText(discovery::pendingActions(layer.specification.state())));
}

PresetLayer addLayer(Dovovo6Store& store, const InputSpecificationState& state, const Preset& preset,
                     bool withInitialPlacement) {
    const auto target = preset.renderSettings.videoSettings.targetFrameSize();
    auto layer = buildLayer(state, PresetLayer::newLayerName, target);
    if (withInitialPlacement)
        addPendingActions(layer, {PendingActionOperation{PendingActionOperation::SetInitialSize{}},
                                  PendingActionOperation{PendingActionOperation::FitToViewCanvas{target}}});
    addUndoably(store, layer, preset);
    return layer;
}

PresetLayer addImageLayer(Dovovo6Store& store, const QUrl& url, const Preset& preset) {
    auto spec = image::makeImageSpecification(url);  // throws ImageLoadError
    // An image whose size cannot be derived would be placed at a made-up size: refuse it.
    auto size = deriveNativeFrameSize(spec.state(), *store.captureDeviceDirectory(), *store.nativeSizing());
    if (!size || !(size->width > 0) || !(size->height > 0)) throw NoNativeSizeError();
    auto layer = makeLayer(std::move(spec), PresetLayer::newLayerName, *size);
    const auto target = preset.renderSettings.videoSettings.targetFrameSize();
    auto token = store.createUndoToken(nullptr, std::string{});
    addPendingActions(layer, {PendingActionOperation{PendingActionOperation::SetInitialSize{}},
                              PendingActionOperation{PendingActionOperation::FitToViewCanvas{target}},
                              PendingActionOperation{PendingActionOperation::EndUndoToken{
                                  "Add Layer", UndoToken{Json(token.state.toJSON()), token.userPayload}}}});
    addUndoably(store, layer, preset);
    return layer;
}

PresetLayer addKeypressLayer(Dovovo6Store& store, const Preset& preset) {
    auto layer = makeKeypressLayer(PresetLayer::newLayerName);
    const auto target = preset.renderSettings.videoSettings.targetFrameSize();
    addPendingActions(layer, {PendingActionOperation{PendingActionOperation::SetScaleAndOffset{0.9, {0, -0.33}, target}}});
    addUndoably(store, layer, preset);
    return layer;
}

PresetLayer addDefaultImageLayer(Dovovo6Store& store, const Preset& preset) {
    auto layer = makeDefaultImageLayer(PresetLayer::newLayerName);
    addUndoably(store, layer, preset);
    return layer;
}

PresetLayer addEmptyLayer(Dovovo6Store& store, const Preset& preset) {
    InputSpecification spec{InputSpecificationState()};
    const auto size = deriveNativeFrameSizeOrDefault(spec.state(), *store.captureDeviceDirectory());
    spec.modifyState([&](InputSpecificationState& s) { discovery::setNativeFrameSize(s, size); });
    auto layer = makeLayer(std::move(spec), PresetLayer::newLayerName, size);
    addUndoably(store, layer, preset);
    return layer;
}

}  // namespace dovovo
