// Discovery of a layer's native size, the operations held back until it completes, the
// discovered size and whether the layer's source is connected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

enum class DiscoveryState { incomplete = 0, started = 1, complete = 2 };
std::optional<DiscoveryState> discoveryStateFromRawValue(std::int64_t raw);
// "Discovery Incomplete", "Discovery Started", "Discovery Complete".
DOVOVO6_EXPORT std::string description(DiscoveryState state);

namespace discovery {

DOVOVO6_EXPORT bool needsDiscovery(const InputSpecificationState& s);
// `incomplete` for anything but 1 and 2.
DOVOVO6_EXPORT DiscoveryState discoveryState(const InputSpecificationState& s);
DOVOVO6_EXPORT void setDiscoveryState(InputSpecificationState& s, DiscoveryState state);

// Present entry: its size, or the zero size for text that is not a size; missing: none.
DOVOVO6_EXPORT std::optional<qtr::Size> nativeFrameSize(const InputSpecificationState& s);
// No size removes the entry; the size already stored changes nothing.
DOVOVO6_EXPORT void setNativeFrameSize(InputSpecificationState& s, std::optional<qtr::Size> size);

// A missing or unreadable list (any element that does not decode) reads as empty.
DOVOVO6_EXPORT std::vector<PendingActionOperation> pendingActions(const InputSpecificationState& s);
// A list that cannot be encoded removes the entry; an empty list is stored as "[]".
DOVOVO6_EXPORT void setPendingActions(InputSpecificationState& s, const std::vector<PendingActionOperation>& list);

// Seconds since 1970; an unparseable entry reads as 0.
DOVOVO6_EXPORT std::optional<double> lastPendingActionRun(const InputSpecificationState& s);
DOVOVO6_EXPORT void setLastPendingActionRun(InputSpecificationState& s, std::optional<double> secondsSince1970);

// Missing or "false": false; any other text: true.
DOVOVO6_EXPORT bool isConnected(const InputSpecificationState& s);

}  // namespace discovery
}  // namespace dovovo
