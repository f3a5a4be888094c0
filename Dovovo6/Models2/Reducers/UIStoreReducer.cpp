#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "Dovovo6/Models2/Reducers/ReducerText.h"
#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo {

namespace {
}  // namespace

const UIState& UIState::defaultState() {
    static const UIState state;
    return state;
}

Json UIState::toJSON() const {
    Json o = Json::object();
    o["currentRenderSizeInPixels"] = coding::sizeArray(currentRenderSizeInPixels, "currentRenderSizeInPixels");
    o["currentViewCanvasSizeInPoints"] = coding::sizeArray(currentViewCanvasSizeInPoints, "currentViewCanvasSizeInPoints");
    o["startupComplete"] = startupComplete;
    o["isInLiveDragOrResize"] = isInLiveDragOrResize;
    o["proViewPreviewShowing"] = proViewPreviewShowing;
    o["simpleViewPreviewShowing"] = simpleViewPreviewShowing;
    o["errorToShowUser"] = errorToShowUser;
    return o;
}

UIState UIState::fromJSON(const Json& value) {
    coding::requireObject(value, "UIState");
    UIState s;
    s.currentRenderSizeInPixels = coding::readSizeArray(value, "currentRenderSizeInPixels");
    s.currentViewCanvasSizeInPoints = coding::readSizeArray(value, "currentViewCanvasSizeInPoints");
    s.startupComplete = coding::readBool(value, "startupComplete");
    s.isInLiveDragOrResize = coding::readBool(value, "isInLiveDragOrResize");
    s.proViewPreviewShowing = coding::readBool(value, "proViewPreviewShowing");
    s.simpleViewPreviewShowing = coding::readBool(value, "simpleViewPreviewShowing");
    s.errorToShowUser = coding::readString(value, "errorToShowUser");
    return s;
}

std::string UIAction::description() const {
    return "UIAction(" +
           std::visit(Overloaded{
                          [](const SetRenderSize& c) { return "setRenderSize(pixels: " + reducertext::size(c.pixels) + ")"; },
                          [](const SetViewCanvasSize& c) {
                              return "setViewCanvasSize(points: " + reducertext::size(c.points) + ")";
                          },
                          [](const StartupComplete& c) { return fmt::format("startupComplete(flag: {})", reducertext::flag(c.flag)); },
                          [](const ProViewPreviewShowing& c) {
                              return fmt::format("proViewPreviewShowing(flag: {})", reducertext::flag(c.flag));
                          },
                          [](const SimpleViewPreviewShowing& c) {
                              return fmt::format("simpleViewPreviewShowing(flag: {})", reducertext::flag(c.flag));
                          },
                          [](const ShowErrorToUser& c) { return "showErrorToUser(error: " + c.error + ")"; },
                      },
                      action) +
           ")";
}

UIState qtrUIStoreReducer(const Action& action, const UIState& state) {
    const auto* ui = actionAs<UIAction>(action);
    if (!ui) return state;
    UIState next = state;
    std::visit(Overloaded{
                   [&](const UIAction::SetRenderSize& c) {
                       next.currentRenderSizeInPixels = c.pixels;
                       QTR_LOG_DEBUG(storelog::ui(), "Set render size to: {} (pixels)", reducertext::size(c.pixels));
                   },
                   [&](const UIAction::SetViewCanvasSize& c) {
                       next.currentViewCanvasSizeInPoints = c.points;
                       QTR_LOG_DEBUG(storelog::ui(), "Set canvas size to: {} (points)", reducertext::size(c.points));
                   },
                   [&](const UIAction::StartupComplete& c) { next.startupComplete = c.flag; },
                   [&](const UIAction::ProViewPreviewShowing& c) { next.proViewPreviewShowing = c.flag; },
                   [&](const UIAction::SimpleViewPreviewShowing& c) { next.simpleViewPreviewShowing = c.flag; },
                   [&](const UIAction::ShowErrorToUser& c) { next.errorToShowUser = c.error; },
               },
               ui->action);
    return next;
}

}  // namespace dovovo
