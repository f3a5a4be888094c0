#include "Dovovo6/Models2/Layers/ChangeDetectionIdentifiers.h"

#include <algorithm>
#include <string>
#include <utility>

namespace dovovo {

namespace {
using ID = ChangeDetectionIdentifiers;
constexpr std::array<std::pair<ID, std::string_view>, 6> kRawValues = {{{ID::affectsSource, "affectsSource"},
                                                                        {ID::affectsSCKitAudio, "affectsSCKitAudio"},
                                                                        {ID::audioVolumeOrMix, "audioVolumeOrMix"},
                                                                        {ID::requiresRepaint, "requiresRepaint"},
                                                                        {ID::requiresRelayout, "requiresRelayout"},
                                                                        {ID::connectionChange, "connectionChange"}}};
}  // namespace

std::string_view rawValue(ChangeDetectionIdentifiers identifier) {
    for (const auto& [id, text] : kRawValues)
        if (id == identifier) return text;
    return {};
}

std::optional<ChangeDetectionIdentifiers> changeDetectionIdentifierFromRawValue(std::string_view text) {
    for (const auto& [id, raw] : kRawValues)
        if (raw == text) return id;
    return std::nullopt;
}

void sortByRawValue(std::vector<ChangeDetectionIdentifiers>& identifiers) {
    std::sort(identifiers.begin(), identifiers.end(), [](ID a, ID b) { return rawValue(a) < rawValue(b); });
}

std::string identifiersText(const std::vector<ChangeDetectionIdentifiers>& identifiers) {
    std::string text = "[";
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        if (i) text += ", ";
        text += rawValue(identifiers[i]);
    }
    return text + "]";
}

}  // namespace dovovo
