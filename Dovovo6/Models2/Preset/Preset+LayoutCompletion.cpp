// What a preset asks of the store after a layout pass and after a display change.
#include <cmath>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRVideo2/Layout3/Layout3Logging.h"

namespace dovovo {

std::vector<LayoutCompletionAction> Preset::layoutPerformed(const PresetLayer& laidOut, qtr::Size newSize) const {
    std::vector<LayoutCompletionAction> actions;
    if (laidOut.layerType().kindOfCase() == LayerType::Case::keypress) {
        const auto fitted = laidOut.fittedTextFontSize();
        const auto current = laidOut.state().integerParameter("textFontSize").value_or(120);
        if (fitted != current) actions.push_back(layout_actions::UpdateFontSize{laidOut.id, fitted});
    }
    if (!executeOnLayerAfterLayoutComplete) return actions;
    const auto& command = *executeOnLayerAfterLayoutComplete;
    if (command.whenAtSize.width != newSize.width || command.whenAtSize.height != newSize.height) return actions;

    if (auto* fit = std::get_if<ExecuteAfterLayoutComplete::FitToCanvasSize>(&command.action))
        actions.push_back(layout_actions::FitToCanvasSize{command.layer.id, fit->renderCanvasSize});
    else if (auto* restore = std::get_if<ExecuteAfterLayoutComplete::RestoreTransform>(&command.action))
        actions.push_back(layout_actions::UpdateTransform{command.layer.id, restore->transform});
    actions.push_back(layout_actions::ClearExecuteOnLayerCommand{});

    if (auto target = layer(command.layer.id)) {
        const auto& t = target->transform;
        QTR_LOG_DEBUG(qtr::layout::logs::transforms(), "Fitted layer: {} to canvas size: {}, now has transform: {}",
                      target->name, qtr::layout::defaultText(newSize), t.description());
        if (std::abs(t.scale().x - 1) > 1.0 || std::abs(t.scale().y - 1) > 1.0)
            QTR_LOG_ERROR(qtr::layout::logs::transforms(),
                          "Layer: {} has scale: {}, fitting to canvas didn't work for one:one?", target->name,
                          qtr::layout::defaultText(t.scale()));
    }
    return actions;
}

DisplayChangeRequest Preset::changeLayerDisplay(const PresetLayer& target, const qtr::Screen& display) const {
    QTR_LOG_DEBUG(loggers::ui(), "Change display on: {} to: {}", target.name, display.displayName());
    QTR_LOG_VERBOSE(loggers::ui(), "Display's information: {}", display.humanReadableDescription());
    DisplayChangeRequest request;
    request.presetID = id;
    request.layerID = target.id;
    request.display = display;
    request.updateDisplayStack = true;
    request.rescaleCanvasSize = renderSettings.videoSettings.targetFrameSize();
    return request;
}

}  // namespace dovovo
