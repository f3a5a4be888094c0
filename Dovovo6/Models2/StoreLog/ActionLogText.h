// The short texts the store inspector's log gives the preset action families, where they
// have something better to say than their description: a layer's change reads with the
// layer's name, a preset's with the preset's name, nested from the inside out:
//
//   "externalSpecReducer: undoableSpecBinding(audioVolume), layer: Mic, preset: Main"
//
// Nothing for every other action or case (the log then takes the description).
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/store/StoreCore.h"

namespace dovovo {

DOVOVO6_EXPORT std::optional<std::string> actionDescription(const Action& action);

// Spaces and tabs off both ends; line breaks stay.
DOVOVO6_EXPORT std::string trimmedOfSpacesAndTabs(const std::string& text);

}  // namespace dovovo
