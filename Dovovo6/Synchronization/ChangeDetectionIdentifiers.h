// The aspects of a layer whose changes the synchroniser tells apart; the keys of a layer's
// change hashes.
#pragma once

#include <array>

namespace dovovo {

enum class ChangeDetectionIdentifiers { affectsSource, affectsSCKitAudio, audioVolumeOrMix, requiresRepaint, requiresRelayout, connectionChange };

inline constexpr std::array<ChangeDetectionIdentifiers, 6> kAllChangeDetectionIdentifiers = {
    ChangeDetectionIdentifiers::affectsSource,    ChangeDetectionIdentifiers::affectsSCKitAudio,
    ChangeDetectionIdentifiers::audioVolumeOrMix, ChangeDetectionIdentifiers::requiresRepaint,
    ChangeDetectionIdentifiers::requiresRelayout, ChangeDetectionIdentifiers::connectionChange};

}  // namespace dovovo
