// The preset commands on the store's presets ("Add Preset", "Rename Preset"), each one undo
// step; the side panel's preset menu and its name form call them. Each acts on the selected
// preset as the store holds it when it runs and sends nothing when there is none.
#pragma once

#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

namespace presetedits {
// A new advanced (or simple) preset named `name` (verbatim), selected, as "Add Preset".
DOVOVO6_EXPORT void add(Dovovo6Store& store, const std::string& name, bool asSimple = false);
// "Rename Preset"; nothing for a canonically equal name.
DOVOVO6_EXPORT bool rename(Dovovo6Store& store, const QUuid& presetID, const std::string& name);
}  // namespace presetedits

}  // namespace dovovo
