#include "Dovovo6/Models2/Preset/TransformStores.h"

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"

namespace dovovo {

namespace {

// The layer id a composition layer's name stands for: its exact id text, nothing else.
std::optional<QUuid> idNamed(const qtr::platform::Layer& layer) {
    const auto name = layer.name();
    if (!name) return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromStdString(*name));
    if (id.isNull() || uuidText(id) != *name) return std::nullopt;
    return id;
}

// Whether a layer takes part in the layout. A device layer is looked up by its "avDeviceID"
// parameter (not by the identifier in its type) and must deliver pictures.
bool takesPartInLayout(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    const auto& spec = layer.state();
    switch (spec.layerType().kindOfCase()) {
        case LayerType::Case::scKit:
        case LayerType::Case::image: return true;
        case LayerType::Case::avfDevice: {
            const auto id = spec.parameter("avDeviceID");
            if (!id) return false;
            const auto device = devices.deviceFor(id);
            return device && (device->hasVideo || device->hasMuxed);
        }
        case LayerType::Case::keypress: return spec.parameter("keypressComposeOntoCanvas") == std::optional<std::string>("true");
        default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- TransformStoreForStoreBasedPreset

TransformStoreForStoreBasedPreset::TransformStoreForStoreBasedPreset(std::shared_ptr<Dovovo6Store> store, Preset preset)
    : store_(std::move(store)), preset_(std::move(preset)) {}

template <class Visit>
void TransformStoreForStoreBasedPreset::forEachKeptLayer(Visit&& visit) const {
    if (!store_) return;
    const QUuid id = preset_.id;
    const auto devices = store_->captureDeviceDirectory();
    store_->readState([&](const Dovovo6State& state) {
        for (const auto& preset : state.presets.presets) {
            if (preset.id != id) continue;
            for (const auto& layer : preset.layers)
                if (takesPartInLayout(layer, *devices) && visit(layer)) return 0;
            return 0;
        }
        return 0;
    });
}

std::optional<Preset> TransformStoreForStoreBasedPreset::presetFromStore() const {
    if (!store_) return std::nullopt;
    const QUuid id = preset_.id;
    return store_->readState([&](const Dovovo6State& state) -> std::optional<Preset> {
        for (const auto& preset : state.presets.presets)
            if (preset.id == id) return preset;
        return std::nullopt;
    });
}

std::vector<PresetLayer> TransformStoreForStoreBasedPreset::layersWithTransforms() const {
    std::vector<PresetLayer> kept;
    forEachKeptLayer([&](const PresetLayer& layer) {
        kept.push_back(layer);
        return false;
    });
    return kept;
}

std::int64_t TransformStoreForStoreBasedPreset::transformCount() const {
    std::int64_t count = 0;
    forEachKeptLayer([&](const PresetLayer&) {
        ++count;
        return false;
    });
    return count;
}

std::optional<std::string> TransformStoreForStoreBasedPreset::findNameForTransform(const Transform& transform) {
    std::optional<std::string> found;
    forEachKeptLayer([&](const PresetLayer& layer) {
        if (layer.transform.id() != transform.id()) return false;
        found = layer.name;
        return true;
    });
    return found;
}

std::optional<qtr::LayoutTransformsStore::Transform> TransformStoreForStoreBasedPreset::findTransformsForLayer(
    const qtr::platform::Layer& compositionLayer) const {
    const auto id = idNamed(compositionLayer);
    if (!id) return std::nullopt;
    std::optional<Transform> found;
    forEachKeptLayer([&](const PresetLayer& layer) {
        if (layer.id != *id) return false;
        found = layer.transform;
        return true;
    });
    return found;
}

void TransformStoreForStoreBasedPreset::changeAll(const Change& change) {
    // The kept layers as they are before the first dispatch.
    const auto layers = layersWithTransforms();
    for (const auto& layer : layers) {
        Transform changed = layer.transform;
        change(changed);
        store_->dispatch(PresetStoreAction::layer(preset_, layer, PresetLayerAction::UpdateTransform{changed}));
    }
}

std::vector<std::string> TransformStoreForStoreBasedPreset::copyOfKeys() const {
    std::vector<std::string> keys;
    forEachKeptLayer([&](const PresetLayer& layer) {
        keys.push_back(layer.name);
        return false;
    });
    return keys;
}

std::optional<qtr::LayoutTransformsStore::Transform> TransformStoreForStoreBasedPreset::getTransformBy(
    const std::string& key) const {
    std::optional<Transform> found;
    forEachKeptLayer([&](const PresetLayer& layer) {
        if (layer.name != key) return false;
        found = layer.transform;
        return true;
    });
    return found;
}

// ---------------------------------------------------------------- SingleTransformProxy

std::optional<std::string> SingleTransformProxy::findNameForTransform(const Transform& t) {
    if (!transform || transform->id() != t.id() || !layer) return std::nullopt;
    return layer->name;
}

std::optional<qtr::LayoutTransformsStore::Transform> SingleTransformProxy::findTransformsForLayer(
    const qtr::platform::Layer& l) const {
    const auto name = l.name();
    const std::optional<std::string> wanted = layer ? std::optional<std::string>(uuidText(layer->id)) : std::nullopt;
    if (name != wanted) return std::nullopt;
    return transform;
}

void SingleTransformProxy::changeAll(const Change& change) {
    if (transform) change(*transform);
}

std::vector<std::string> SingleTransformProxy::copyOfKeys() const {
    if (!layer) return {};
    return {layer->name};
}

std::optional<qtr::LayoutTransformsStore::Transform> SingleTransformProxy::getTransformBy(const std::string& key) const {
    if (!layer || layer->name != key) return std::nullopt;
    return transform;
}

// ---------------------------------------------------------------- ProxyableTransformStoreForStoreBasedPreset

ProxyableTransformStoreForStoreBasedPreset::ProxyableTransformStoreForStoreBasedPreset(
    std::shared_ptr<Dovovo6Store> store, Preset preset, std::shared_ptr<SingleTransformProxy> proxy)
    : TransformStoreForStoreBasedPreset(std::move(store), std::move(preset)),
      proxy_(proxy ? std::move(proxy) : std::make_shared<SingleTransformProxy>()) {}

std::optional<std::string> ProxyableTransformStoreForStoreBasedPreset::findNameForTransform(const Transform& transform) {
    if (auto name = proxy_->findNameForTransform(transform)) return name;
    return TransformStoreForStoreBasedPreset::findNameForTransform(transform);
}

std::optional<qtr::LayoutTransformsStore::Transform> ProxyableTransformStoreForStoreBasedPreset::findTransformsForLayer(
    const qtr::platform::Layer& layer) const {
    if (auto t = proxy_->findTransformsForLayer(layer)) return t;
    return TransformStoreForStoreBasedPreset::findTransformsForLayer(layer);
}

std::optional<qtr::LayoutTransformsStore::Transform> ProxyableTransformStoreForStoreBasedPreset::getTransformBy(
    const std::string& key) const {
    if (auto t = proxy_->getTransformBy(key)) return t;
    return TransformStoreForStoreBasedPreset::getTransformBy(key);
}

void ProxyableTransformStoreForStoreBasedPreset::changeAll(const Change& change) {
    proxy_->changeAll(change);
    TransformStoreForStoreBasedPreset::changeAll(change);
}

}  // namespace dovovo
