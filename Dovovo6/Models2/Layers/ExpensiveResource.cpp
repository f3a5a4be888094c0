#include "Dovovo6/Models2/Layers/ExpensiveResource.h"

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

void ExpensiveResource::hashInto(qtr::Hasher& hasher) const {
    // Equal values (same identifier) must hash alike, whichever layer claimed them.
    hasher.combine(std::string_view(identifier));
}

std::string ExpensiveResource::description() const {
    return "This layer is duplicating the same content from: " + duplicatesPresetLayerName + ", " + desc;
}

}  // namespace dovovo
