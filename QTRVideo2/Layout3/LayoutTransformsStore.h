// Stores of layer transforms keyed by layer name. The read protocol is what the layout
// manager and the composition need (the application implements it over its presets); the
// mutable protocol adds, replaces and removes entries.
//
// Threads: the synchronous operations are for the main executor (layout passes, the
// composition and the canvas resize all reach a store from there). The mutators are tasks
// that change the store on the main executor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/Runtime/Task.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"

namespace qtr {

class QTR_VIDEO2_EXPORT LayoutTransformsStore {
public:
    using Transform = ResponsiveLayerLayout3Transform;
    using Change = std::function<void(Transform&)>;

    virtual ~LayoutTransformsStore() = default;

    virtual std::int64_t transformCount() const = 0;
    // The name under which a transform with the same id is stored.
    virtual std::optional<std::string> findNameForTransform(const Transform& transform) = 0;
    // The transform stored under the layer's name; none for a layer without a name.
    virtual std::optional<Transform> findTransformsForLayer(const platform::Layer& layer) const = 0;
    // Applies `change` to every stored transform and keeps the results.
    virtual void changeAll(const Change& change) = 0;
    virtual std::vector<std::string> copyOfKeys() const = 0;
    virtual std::optional<Transform> getTransformBy(const std::string& key) const = 0;
    // The unqualified type name, for TransformStoreUtils' allow list.
    virtual std::string typeName() const = 0;
};

class QTR_VIDEO2_EXPORT MutableLayoutTransformsStore : public virtual LayoutTransformsStore {
public:
    // Stores under `name`, replacing what was there.
    virtual Task<void> add(std::string name, Transform transform) = 0;
    // Removes what is stored under `name`, then stores the transform.
    virtual Task<void> replace(std::string name, Transform transform) = 0;
    // Removes the entry; nothing happens when there is none.
    virtual Task<void> remove(std::string name) = 0;
};

// Read-only store types the composition may be handed: adding a transform to one of them
// is skipped instead of being a programming error.
class QTR_VIDEO2_EXPORT TransformStoreUtils {
public:
    static std::vector<std::string> allowedNonMutableStoreTypes();
    static void setAllowedNonMutableStoreTypes(std::vector<std::string> names);
    // Exact comparison with the list's entries.
    static bool isThisNonMutableStoreOK(const std::string& typeName);
};

}  // namespace qtr
