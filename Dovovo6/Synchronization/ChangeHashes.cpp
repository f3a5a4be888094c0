#include "Dovovo6/Synchronization/ChangeHashes.h"

#include <algorithm>
#include <set>

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {
using ID = ChangeDetectionIdentifiers;

std::string mapText(const ChangeHashMap& map) {
    if (map.empty()) return "[:]";
    std::vector<ID> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    sortByRawValue(keys);
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) text += ", ";
        text += std::string(rawValue(keys[i])) + ": " + std::to_string(map.at(keys[i]));
    }
    return text + "]";
}

void feedMap(qtr::Hasher& hasher, const ChangeHashMap& map) {
    hasher.combine(static_cast<std::uint64_t>(map.size()));
    for (const auto& [k, v] : map) {
        hasher.combine(static_cast<std::uint64_t>(k));
        hasher.combine(static_cast<std::uint64_t>(v));
    }
}
}  // namespace

ChangeHashes::ChangeHashes(ChangeHashMap previousHashes, ChangeHashMap currentHashes)
    : previous(std::move(previousHashes)), current(std::move(currentHashes)) {
    for (const auto& [id, hash] : current) {
        auto it = previous.find(id);
        if (it == previous.end() || it->second != hash) changed[id] = hash;
    }
}

void ChangeHashes::addImpliedChanges() {
    const auto has = [this](ID id) { return changed.contains(id); };
    std::set<ID> implied;
    if (has(ID::affectsSource)) {
        implied.insert(ID::affectsSource);
        implied.insert(ID::affectsSCKitAudio);
    }
    if (has(ID::affectsSource) || has(ID::requiresRelayout)) implied.insert(ID::requiresRelayout);
    if (has(ID::connectionChange) || has(ID::affectsSource) || has(ID::requiresRelayout) || has(ID::requiresRepaint))
        implied.insert(ID::requiresRepaint);
    if (has(ID::audioVolumeOrMix) || has(ID::connectionChange)) implied.insert(ID::audioVolumeOrMix);
    if (has(ID::connectionChange)) implied.insert(ID::connectionChange);
    if (has(ID::affectsSCKitAudio)) implied.insert(ID::affectsSCKitAudio);
    ChangeHashMap next;
    for (ID id : implied) {
        auto it = changed.find(id);
        next[id] = it == changed.end() ? 0 : it->second;
    }
    changed = std::move(next);
}

void ChangeHashes::markChanged(const std::vector<ChangeDetectionIdentifiers>& identifiers) {
    for (ID id : identifiers) changed[id] = 1;
    addImpliedChanges();
}

std::vector<ChangeDetectionIdentifiers> ChangeHashes::changedIdentifiers() const {
    std::vector<ID> keys;
    keys.reserve(changed.size());
    for (const auto& [k, v] : changed) keys.push_back(k);
    sortByRawValue(keys);
    return keys;
}

std::string ChangeHashes::description() const { return "Changed(" + mapText(changed) + ")"; }

void ChangeHashes::hashInto(qtr::Hasher& hasher) const {
    feedMap(hasher, previous);
    feedMap(hasher, current);
    feedMap(hasher, changed);
}

}  // namespace dovovo
