// Layers and a fixed view-size service for the layer tests.
#pragma once

#include <map>
#include <memory>

#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Layers/ViewSizeComputationService.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo::testing {

inline PresetLayer makeLayer(const std::string& name, InputSpecificationState state = InputSpecificationState(LayerType::image()),
                             qtr::ResponsiveLayerLayout3Transform transform = qtr::ResponsiveLayerLayout3Transform(qtr::Size{640, 480})) {
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(std::move(state)), std::move(transform));
}

// Answers a fixed frame per layer id; counts the questions.
class FixedViewSizes final : public ViewSizeComputationService {
public:
    std::map<QUuid, qtr::Rect> frames;
    mutable int asked = 0;
    std::optional<qtr::Rect> getViewRectForLayer(const Preset&, const PresetLayer& layer) const override {
        ++asked;
        auto it = frames.find(layer.id);
        if (it == frames.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace dovovo::testing
