// The interface slice of the application state and its actions. Interface changes are
// never undo steps.
#pragma once

#include <string>
#include <variant>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

struct DOVOVO6_EXPORT UIState {
    qtr::Size currentRenderSizeInPixels{0, 0};
    qtr::Size currentViewCanvasSizeInPoints{0, 0};
    bool startupComplete = false;
    bool isInLiveDragOrResize = false;  // set only by the application reducer
    bool proViewPreviewShowing = false;
    bool simpleViewPreviewShowing = false;
    std::string errorToShowUser;

    static const UIState& defaultState();
    friend bool operator==(const UIState&, const UIState&) = default;
    Json toJSON() const;
    static UIState fromJSON(const Json& value);  // every key required
};

struct DOVOVO6_EXPORT UIAction final : ActionOf<UIAction> {
    struct SetRenderSize { qtr::Size pixels; };
    struct SetViewCanvasSize { qtr::Size points; };
    struct StartupComplete { bool flag; };
    struct ProViewPreviewShowing { bool flag; };
    struct SimpleViewPreviewShowing { bool flag; };
    struct ShowErrorToUser { std::string error; };
    using Case = std::variant<SetRenderSize, SetViewCanvasSize, StartupComplete, ProViewPreviewShowing,
                              SimpleViewPreviewShowing, ShowErrorToUser>;
    Case action;
    explicit UIAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

DOVOVO6_EXPORT UIState qtrUIStoreReducer(const Action& action, const UIState& state);

}  // namespace dovovo
