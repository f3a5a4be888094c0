// The layer transforms of one preset as the composition's layout asks for them, answered from
// the application store: every layer of the preset that takes part in the layout (capture and
// image layers, device layers whose device delivers pictures, keypress layers drawn onto the
// canvas), keyed by its display name, matched to a composition layer by its id text. Nothing
// is cached: each question reads the store's current state in place.
//
// The proxyable store asks a SingleTransformProxy first: while the editing canvas drags or
// resizes a layer, the proxy holds that layer with its live transform, so the preview follows
// the pointer without a single store change.
//
//   auto proxy = std::make_shared<SingleTransformProxy>();
//   auto store = std::make_shared<ProxyableTransformStoreForStoreBasedPreset>(appStore, preset, proxy);
//   composition = LayerBasedComposition3::make(name, store);
//
// Main thread (the layout, the canvas and the store all run there).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRVideo2/Layout3/LayoutTransformsStore.h"

namespace dovovo {

class DOVOVO6_EXPORT TransformStoreForStoreBasedPreset : public qtr::LayoutTransformsStore {
public:
    TransformStoreForStoreBasedPreset(std::shared_ptr<Dovovo6Store> store, Preset preset);

    const std::shared_ptr<Dovovo6Store>& store() const { return store_; }
    const Preset& preset() const { return preset_; }

    // The preset with this store's id in the store's current state (a copy); none when gone.
    std::optional<Preset> presetFromStore() const;
    // Its layers that take part in the layout, in layer order (copies).
    std::vector<PresetLayer> layersWithTransforms() const;

    std::int64_t transformCount() const override;
    std::optional<std::string> findNameForTransform(const Transform& transform) override;
    std::optional<Transform> findTransformsForLayer(const qtr::platform::Layer& layer) const override;
    // Each kept layer's transform, changed by `change`, goes to the store as one plain (not
    // undoable) update of that layer; also when `change` left it as it was.
    void changeAll(const Change& change) override;
    std::vector<std::string> copyOfKeys() const override;
    std::optional<Transform> getTransformBy(const std::string& key) const override;
    std::string typeName() const override { return "TransformStoreForStoreBasedPreset"; }

protected:
    // Calls `visit` with each kept layer, in place, until it returns true; main thread.
    template <class Visit>
    void forEachKeptLayer(Visit&& visit) const;

private:
    std::shared_ptr<Dovovo6Store> store_;
    Preset preset_;
};

// At most one layer with a transform that overrides the stored one: empty (both absent) or
// live (both present).
class DOVOVO6_EXPORT SingleTransformProxy final : public qtr::LayoutTransformsStore {
public:
    std::optional<Transform> transform;
    std::optional<PresetLayer> layer;

    bool isLive() const { return transform.has_value() && layer.has_value(); }
    void clear() {
        transform.reset();
        layer.reset();
    }

    std::int64_t transformCount() const override { return transform ? 1 : 0; }
    std::optional<std::string> findNameForTransform(const Transform& t) override;
    std::optional<Transform> findTransformsForLayer(const qtr::platform::Layer& l) const override;
    // Changes the live transform in place; nothing is dispatched.
    void changeAll(const Change& change) override;
    std::vector<std::string> copyOfKeys() const override;
    std::optional<Transform> getTransformBy(const std::string& key) const override;
    std::string typeName() const override { return "SingleTransformProxy"; }
};

class DOVOVO6_EXPORT ProxyableTransformStoreForStoreBasedPreset final : public TransformStoreForStoreBasedPreset {
public:
    ProxyableTransformStoreForStoreBasedPreset(std::shared_ptr<Dovovo6Store> store, Preset preset,
                                               std::shared_ptr<SingleTransformProxy> proxy);

    const std::shared_ptr<SingleTransformProxy>& proxy() const { return proxy_; }

    // The proxy's answer when it has one, else the store's; the count and keys are the store's.
    std::optional<std::string> findNameForTransform(const Transform& transform) override;
    std::optional<Transform> findTransformsForLayer(const qtr::platform::Layer& layer) const override;
    std::optional<Transform> getTransformBy(const std::string& key) const override;
    // The proxy's, then the store's.
    void changeAll(const Change& change) override;
    std::string typeName() const override { return "ProxyableTransformStoreForStoreBasedPreset"; }

private:
    std::shared_ptr<SingleTransformProxy> proxy_;
};

}  // namespace dovovo
