// The aspects of a layer whose changes the synchroniser tells apart; the keys of a layer's
// change hashes. Lists of identifiers made from the keys of a map are sorted by their raw
// text: affectsSCKitAudio, affectsSource, audioVolumeOrMix, connectionChange,
// requiresRelayout, requiresRepaint.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace dovovo {

enum class ChangeDetectionIdentifiers { affectsSource, affectsSCKitAudio, audioVolumeOrMix, requiresRepaint, requiresRelayout, connectionChange };

inline constexpr std::array<ChangeDetectionIdentifiers, 6> kAllChangeDetectionIdentifiers = {
    ChangeDetectionIdentifiers::affectsSource,    ChangeDetectionIdentifiers::affectsSCKitAudio,
    ChangeDetectionIdentifiers::audioVolumeOrMix, ChangeDetectionIdentifiers::requiresRepaint,
    ChangeDetectionIdentifiers::requiresRelayout, ChangeDetectionIdentifiers::connectionChange};

// "affectsSource", "affectsSCKitAudio", ...
std::string_view rawValue(ChangeDetectionIdentifiers identifier);
// None for any other text.
std::optional<ChangeDetectionIdentifiers> changeDetectionIdentifierFromRawValue(std::string_view text);
// Sorted ascending by raw text (byte order).
void sortByRawValue(std::vector<ChangeDetectionIdentifiers>& identifiers);
// "[affectsSource, requiresRelayout]"
std::string identifiersText(const std::vector<ChangeDetectionIdentifiers>& identifiers);

}  // namespace dovovo
