#include "Dovovo6/Models/Specifications/PendingActionOperation.h"

#include <cmath>
#include <cstdio>

namespace dovovo {

namespace {
const std::vector<std::string_view>& caseNames() {
    static const std::vector<std::string_view> names = {"center",          "setInitialSize",
                                                        "fitToViewCanvas", "setScaleAndOffset",
                                                        "rescaleTransformToFitPrevious", "endUndoToken"};
    return names;
}

std::string number(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    // Whole numbers print as "1920.0"; others keep their digits.
    if (std::floor(v) != v) std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
}  // namespace

std::string PendingActionOperation::caseName() const { return std::string(caseNames()[value.index()]); }

Json PendingActionOperation::toJSON() const {
    Json payload = Json::object();
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, FitToViewCanvas> || std::is_same_v<T, RescaleTransformToFitPrevious>) {
                payload["renderCanvasSize"] = coding::sizeArray(v.renderCanvasSize, "renderCanvasSize");
            } else if constexpr (std::is_same_v<T, SetScaleAndOffset>) {
                payload["scale"] = coding::finite(v.scale, "scale");
                payload["offsetUniform"] = coding::pointArray(v.offsetUniform, "offsetUniform");
                payload["renderCanvasSize"] = coding::sizeArray(v.renderCanvasSize, "renderCanvasSize");
            } else if constexpr (std::is_same_v<T, EndUndoToken>) {
                payload["actionName"] = v.actionName;
                payload["token"] = v.token.toJSON();
            }
        },
        value);
    return coding::oneKeyObject(caseName(), std::move(payload));
}

PendingActionOperation PendingActionOperation::fromJSON(const Json& json) {
    const auto index = coding::oneKeyCase(json, caseNames(), "PendingActionOperation");
    const std::string name(caseNames()[index]);
    const Json& p = json.at(name);
    return coding::at(name, [&]() -> PendingActionOperation {
        switch (index) {
            case 0: return {Center{}};
            case 1: return {SetInitialSize{}};
            case 2: return {FitToViewCanvas{coding::readSizeArray(p, "renderCanvasSize")}};
            case 3:
                return {SetScaleAndOffset{coding::readFiniteNumber(p, "scale"), coding::readPointArray(p, "offsetUniform"),
                                          coding::readSizeArray(p, "renderCanvasSize")}};
            case 4: return {RescaleTransformToFitPrevious{coding::readSizeArray(p, "renderCanvasSize")}};
            default:
                return {EndUndoToken{coding::readString(p, "actionName"),
                                     coding::decodeRequired(p, "token", [](const Json& j) { return UndoToken::fromJSON(j); })}};
        }
    });
}

std::string platformSizeText(qtr::Size size) { return "(" + number(size.width) + ", " + number(size.height) + ")"; }

std::string pendingOperationText(const PendingActionOperation& op) {
    using P = PendingActionOperation;
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, P::Center>) return "center";
            else if constexpr (std::is_same_v<T, P::SetInitialSize>) return "setInitialSize";
            else if constexpr (std::is_same_v<T, P::FitToViewCanvas>)
                return "fitToViewCanvas(renderCanvasSize: " + platformSizeText(c.renderCanvasSize) + ")";
            else if constexpr (std::is_same_v<T, P::SetScaleAndOffset>)
                return "setScaleAndOffset(scale: " + number(c.scale) + ", offsetUniform: (" + number(c.offsetUniform.x) +
                       ", " + number(c.offsetUniform.y) + "), renderCanvasSize: " + platformSizeText(c.renderCanvasSize) + ")";
            else if constexpr (std::is_same_v<T, P::RescaleTransformToFitPrevious>)
                return "rescaleTransformToFitPrevious(renderCanvasSize: " + platformSizeText(c.renderCanvasSize) + ")";
            else
                return "endUndoToken(actionName: \"" + c.actionName + "\")";
        },
        op.value);
}

std::string pendingOperationsText(const std::vector<PendingActionOperation>& ops) {
    std::string text = "[";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i) text += ", ";
        text += pendingOperationText(ops[i]);
    }
    return text + "]";
}

}  // namespace dovovo
