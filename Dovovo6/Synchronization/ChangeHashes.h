// What one comparison of change hashes found: per aspect of a layer, the hash before, the
// hash now and those that count as changed (the current hash for one found by comparison,
// 1 for one marked by hand, 0 for one only implied). Only the keys of `changed` decide
// anything. An empty summary has three empty maps.
//
//   ChangeHashes c(record.layerHashes, layer.hashes);   // compare
//   c.addImpliedChanges();                               // a source change implies a relayout...
//   summary.markChanged(c.changedIdentifiers());         // merge into a run's summary
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/ChangeDetectionIdentifiers.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

using ChangeHashMap = std::map<ChangeDetectionIdentifiers, std::int64_t>;

struct DOVOVO6_EXPORT ChangeHashes {
    ChangeHashMap previous;
    ChangeHashMap current;
    ChangeHashMap changed;

    ChangeHashes() = default;
    // Every identifier of `current` whose hash is missing from `previous` or differs.
    ChangeHashes(ChangeHashMap previousHashes, ChangeHashMap currentHashes);

    // A source change implies application audio, relayout and repaint; a relayout implies a
    // repaint; a connection change implies a repaint and an audio mix update. Idempotent.
    void addImpliedChanges();
    // Sets each identifier to 1 in `changed`, then adds the implied ones.
    void markChanged(const std::vector<ChangeDetectionIdentifiers>& identifiers);
    // The keys of `changed`, sorted by raw text.
    std::vector<ChangeDetectionIdentifiers> changedIdentifiers() const;
    bool hasChanged(ChangeDetectionIdentifiers identifier) const { return changed.contains(identifier); }

    // "Changed([affectsSource: 1, requiresRelayout: 0])"
    std::string description() const;
    void hashInto(qtr::Hasher& hasher) const;

    friend bool operator==(const ChangeHashes&, const ChangeHashes&) = default;
};

}  // namespace dovovo
