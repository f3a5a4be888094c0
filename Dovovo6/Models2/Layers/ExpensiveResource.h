// A mark on a layer that uses the same exclusive capture resource (a display or a video
// device) as another layer of its preset. Equality compares the resource identifier only.
#pragma once

#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

struct DOVOVO6_EXPORT ExpensiveResource {
    std::string identifier;
    QUuid duplicatesPresetLayerID;
    std::string duplicatesPresetLayerName;
    std::string desc;

    friend bool operator==(const ExpensiveResource& a, const ExpensiveResource& b) { return a.identifier == b.identifier; }
    void hashInto(qtr::Hasher& hasher) const;
    // "This layer is duplicating the same content from: <name>, <desc>"
    std::string description() const;
};

}  // namespace dovovo
