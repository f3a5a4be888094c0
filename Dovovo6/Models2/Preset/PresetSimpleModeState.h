// The simple-mode choices of a preset: an identifier and a small text map ("type" is the
// capture type). Persisted as {"uuid": "UPPER-CASE-UUID", "parameters": {...}}.
#pragma once

#include <map>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

struct DOVOVO6_EXPORT PresetSimpleModeState {
    QUuid uuid = QUuid::createUuid();
    std::map<std::string, std::string> parameters{{"type", "screenOrArea"}};

    friend bool operator==(const PresetSimpleModeState&, const PresetSimpleModeState&) = default;
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;
    static PresetSimpleModeState fromJSON(const Json& value);  // throws ModelDecodingError
};

}  // namespace dovovo
