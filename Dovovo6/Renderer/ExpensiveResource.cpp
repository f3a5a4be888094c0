#include "Dovovo6/Renderer/ExpensiveResource.h"

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

void ExpensiveResource::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(std::string_view(identifier));
    hasher.combine(std::string_view(duplicatesPresetLayerID.toString(QUuid::WithoutBraces).toUpper().toStdString()));
    hasher.combine(std::string_view(duplicatesPresetLayerName));
    hasher.combine(std::string_view(desc));
}

std::string ExpensiveResource::description() const {
    return "This layer is duplicating the same content from: " + duplicatesPresetLayerName + ", " + desc;
}

}  // namespace dovovo
