// The layer stack: adding, removing and reordering layers. Index 0 is the front-most layer;
// after every change `order` is renumbered so that it equals count - 1 - index.
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Dovovo6/Extensions/ArrayExtensions.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/PresetLayerLookups.h"

namespace dovovo {

namespace {

bool isCropRectType(const LayerType& type) {
    return type.isSCKit() && type.captureKind() == qtr::ScreenCaptureKind::cropRectOnScreen;
}

std::optional<std::size_t> indexOfLayer(const std::vector<PresetLayer>& layers, const PresetLayer& layer) {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == layer.id) return i;
    return std::nullopt;
}

// Moves the elements at `indexes` (all valid) so that they stand, in their relative order,
// just before the element that stood at `offset`, or at the end when `offset` is the count.
template <class T>
void moveElements(std::vector<T>& items, const std::set<std::size_t>& indexes, std::size_t offset) {
    std::vector<T> moved;
    std::vector<T> rest;
    std::size_t before = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (indexes.count(i)) {
            moved.push_back(std::move(items[i]));
            if (i < offset) ++before;
        } else {
            rest.push_back(std::move(items[i]));
        }
    }
    const std::size_t insertAt = std::min(offset - before, rest.size());
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    items = std::move(rest);
}

}  // namespace

std::optional<std::string> Preset::cannotAddReason(const LayerTypeInstance& instance) const {
    const auto* type = std::get_if<LayerTypeInstance::Type>(&instance.value);
    const bool cropRect = std::holds_alternative<LayerTypeInstance::SCKitRectOnScreen>(instance.value) ||
                          (type && isCropRectType(type->type));
    if (!cropRect) return std::nullopt;
    for (const auto& layer : layers)
        if (isCropRectType(layer.layerType())) return std::string("There is already a layer of this type in the preset.");
    return std::nullopt;
}

void Preset::regenerateZPositions() {
    const auto count = static_cast<std::int64_t>(layers.size());
    for (std::int64_t i = count - 1; i >= 0; --i) {
        auto& layer = layers[static_cast<std::size_t>(i)];
        layer.order = count - 1 - i;
        QTR_LOG_VERBOSE(loggers::preset(), "- layer: {} now has order={}", layer.name, layer.order);
    }
}

void Preset::addLayer(PresetLayer layer) {
    layers.insert(layers.begin(), std::move(layer));
    // Select through a copy: the selection rewrites the flags of the very layer passed in.
    const PresetLayer added = layers.front();
    selectLayer(&added);
    regenerateZPositions();
    QTR_LOG_DEBUG(loggers::preset(), "Added layer PresetLayer: {} to the preset: {}", added.name, name);
}

bool Preset::removeLayer(const PresetLayer& layerToRemove) {
    // A copy: callers may pass an element of `layers` itself, which the removal destroys.
    const PresetLayer layer = layerToRemove;
    if (isCropRectType(layer.layerType())) {
        // A size the canvas cannot take (a stored 0 x 0, say) is not restored: the preset
        // could not be recorded, nor read back at the next start.
        auto recordable = [](const qtr::Size& size) {
            const auto side = [](double v) { return std::round(v) >= 1 && std::round(v) <= RenderSettings::kLargestCanvasSide; };
            return side(size.width) && side(size.height);
        };
        if (auto area = layerCropArea(layer); area && area->isCropAreaDeletable() && recordable(area->originalCanvasSize))
            renderSettings.videoSettings.setTargetFrameSize(area->originalCanvasSize);
    }

    auto removal = removeItemAndAdjustSelection(layers.mutableVector(), layer, selectedLayer(),
                                                [](const PresetLayer& l) { return l.description(); });
    const std::optional<PresetLayer>& newSelection = removal.newItem;
    regenerateZPositions();
    selectLayer(newSelection ? &*newSelection : nullptr);
    const auto selectedNow = selectedLayer();
    QTR_LOG_DEBUG(loggers::preset(), "Removed layer PresetLayer: {} from the preset: {}. Selected is now: {}", layer.name,
                  name, selectedNow ? selectedNow->name : std::string("none"));
    return selectedNow.has_value();
}

void Preset::setSpecificZOrder(const PresetLayer& layer, std::int64_t order) {
    const auto index = indexOfLayer(layers, layer);
    if (!index) {
        QTR_LOG_ERROR(loggers::preset(), "Cant find layer to set z-order for: {}", layer.name);
        return;
    }
    const auto count = static_cast<std::int64_t>(layers.size());
    const std::int64_t target = std::max<std::int64_t>(std::min(order, count - 1), 0);
    // Moves whenever the layer is not already where it was asked to go; a clamped request
    // that only matches the current index is no move either.
    if (target == static_cast<std::int64_t>(*index)) return;
    QTR_LOG_INFO(loggers::preset(), "Set z-order for layer: {} from: {} to: {}", layer.name, *index, target);
    moveElements(layers.mutableVector(), {*index}, static_cast<std::size_t>(target));
    regenerateZPositions();
}

void Preset::setSpecificZOrders(const std::vector<PresetLayer>& someLayers, const std::vector<std::int64_t>& orders) {
    if (orders.size() < someLayers.size())
        QTR_LOG_ERROR(loggers::preset(), "setSpecificZOrders: {} layers but only {} orders; the rest keep their place",
                      someLayers.size(), orders.size());
    const std::size_t n = std::min(someLayers.size(), orders.size());
    for (std::size_t k = 0; k < n; ++k) setSpecificZOrder(someLayers[k], orders[k]);
}

void Preset::move(const PresetLayer& layer, std::int64_t zOrderDirection) {
    const auto found = indexOfLayer(layers, layer);
    if (!found) {
        QTR_LOG_INFO(loggers::preset(), "Cant find layer to move to back for preset: {}", name);
        return;
    }
    const auto i = static_cast<std::int64_t>(*found);
    const auto count = static_cast<std::int64_t>(layers.size());
    std::int64_t target = std::min(i - zOrderDirection, count - 1);
    bool nothingToDo = false;
    if (target < 0) {
        if (i == 0)
            nothingToDo = true;
        else
            target = 0;
    }
    if (nothingToDo || target == i) {
        QTR_LOG_INFO(loggers::preset(),
                     "Didn't move layer (at order: {}, index: {}), because its new index: {} is the same as its old "
                     "index: {}. zOrderDirection: {}",
                     layers[*found].order, i, target, i, zOrderDirection);
        return;
    }
    swapLayer(i, target);
}

void Preset::swapLayer(std::int64_t fromIndex, std::int64_t toIndex) {
    const auto count = static_cast<std::int64_t>(layers.size());
    if (fromIndex < 0 || fromIndex >= count) {
        QTR_LOG_INFO(loggers::preset(), "Cant find layer to move to back (from index out of range 0...{})", count - 1);
        return;
    }
    if (toIndex < 0 || toIndex >= count) {
        QTR_LOG_INFO(loggers::preset(), "Cant find layer to move to back (to index out of range 0...{})", count - 1);
        return;
    }
    QTR_LOG_INFO(loggers::preset(), "Swap layer {} at: {} to offset: {}", layers[static_cast<std::size_t>(fromIndex)].name,
                 fromIndex, toIndex);
    std::swap(layers[static_cast<std::size_t>(fromIndex)], layers[static_cast<std::size_t>(toIndex)]);
    regenerateZPositions();
}

void Preset::moveLayerToFront(const PresetLayer& layer) {
    const auto index = indexOfLayer(layers, layer);
    if (!index) {
        QTR_LOG_INFO(loggers::preset(), "Cant find layer to move to the front");
        return;
    }
    moveLayer({*index}, 0);
}

void Preset::moveLayerToBack(const PresetLayer& layer) {
    const auto index = indexOfLayer(layers, layer);
    if (!index) {
        QTR_LOG_INFO(loggers::preset(), "Cant find layer to move to back");
        return;
    }
    moveLayer({*index}, layers.size());
}

void Preset::moveLayer(const std::set<std::size_t>& fromIndexes, std::size_t toOffset) {
    // Indexes outside the stack are dropped and the offset is held to 0...count, so a stale
    // request from a view cannot take the stack apart.
    std::set<std::size_t> valid;
    for (auto i : fromIndexes)
        if (i < layers.size()) valid.insert(i);
    if (valid.size() != fromIndexes.size() || toOffset > layers.size())
        QTR_LOG_ERROR(loggers::preset(), "Move layers: ignoring indexes outside 0..<{} or offset {} beyond the count",
                      layers.size(), toOffset);
    toOffset = std::min(toOffset, layers.size());
    std::vector<std::string> names;
    for (auto i : valid) names.push_back(layers[i].name);
    QTR_LOG_INFO(loggers::preset(), "Move layers: {} @ indexes {} to offset: {})", fmt::join(names, ", "),
                 fmt::format("{}", valid), toOffset);
    moveElements(layers.mutableVector(), valid, toOffset);
    regenerateZPositions();
}

}  // namespace dovovo
