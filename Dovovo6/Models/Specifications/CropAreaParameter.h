// The "cropArea" parameter: the selected area of a display-bound capture layer, stored as
// Base64 of the JSON of a CropAreaState. A missing or unreadable entry reads as no area,
// silently; a setter given no area removes the key.
#pragma once

#include <optional>

#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

namespace dovovo {

inline std::optional<qtr::CropAreaState> cropArea(const InputSpecificationState& state) {
    auto text = state.parameter("cropArea");
    if (!text) return std::nullopt;
    return qtr::CropAreaState::fromBase64JSON(*text);
}

// An area that cannot be encoded (non-finite numbers) removes the key.
inline void setCropArea(InputSpecificationState& state, const std::optional<qtr::CropAreaState>& area) {
    state.setParameter("cropArea", area ? area->base64JSON() : std::nullopt);
}

}  // namespace dovovo
