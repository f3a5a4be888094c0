// The details a single-window layer gets for a window given by its X id, filled as the
// window picker fills them when the user picks that window's cell: the id, the title and
// the owning application. The capture finds its window again by the application and the
// title, so a layer with the id alone captures nothing.
//
//   if (auto pick = dovovo::tools::pickedWindow(id)) sckit::setSingleWindowInfo(state, *pick);
#pragma once

#include <cstdint>
#include <optional>

#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "QTRVideo2/Capture2/WindowPicking/StreamForPickable.h"

namespace dovovo::tools {

// The picker's result for the window with `id` among the windows listed now; none when the
// list has no such window. Throws when the windows cannot be listed.
inline std::optional<qtr::PickerResult> pickedWindow(std::uint32_t id,
                                                     const ShareableContentSource& source = defaultShareableContentSource()) {
    const auto content = source();
    const auto* window = content.windowWithID(id);
    if (!window) return std::nullopt;
    return qtr::StreamForWindow(qtr::PickerContentFilter::window(*window), *window).makePickerResult();
}

}  // namespace dovovo::tools
