// The aspects of a layer whose changes the synchroniser tells apart; the keys of a layer's
// change hashes. Lists of identifiers made from the keys of a map are sorted by their raw
// text: affectsSCKitAudio, affectsSource, audioVolumeOrMix, connectionChange,
// requiresRelayout, requiresRepaint.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

enum class ChangeDetectionIdentifiers { affectsSource, affectsSCKitAudio, audioVolumeOrMix, requiresRepaint, requiresRelayout, connectionChange };

inline constexpr std::array<ChangeDetectionIdentifiers, 6> kAllChangeDetectionIdentifiers = {
    ChangeDetectionIdentifiers::affectsSource,    ChangeDetectionIdentifiers::affectsSCKitAudio,
    ChangeDetectionIdentifiers::audioVolumeOrMix, ChangeDetectionIdentifiers::requiresRepaint,
    ChangeDetectionIdentifiers::requiresRelayout, ChangeDetectionIdentifiers::connectionChange};

// "affectsSource", "affectsSCKitAudio", ...
DOVOVO6_EXPORT std::string_view rawValue(ChangeDetectionIdentifiers identifier);
// None for any other text.
DOVOVO6_EXPORT std::optional<ChangeDetectionIdentifiers> changeDetectionIdentifierFromRawValue(std::string_view text);
// Sorted ascending by raw text (byte order).
DOVOVO6_EXPORT void sortByRawValue(std::vector<ChangeDetectionIdentifiers>& identifiers);
// "[affectsSource, requiresRelayout]"
DOVOVO6_EXPORT std::string identifiersText(const std::vector<ChangeDetectionIdentifiers>& identifiers);

}  // namespace dovovo
