// The developers' section at the end of a layer's context menu: a separator and "Force
// Recompute viewFrame", which has the store recompute the layer's on-canvas geometry from its
// transform and the editing canvas's size (start of drag included) as a plain action, so no
// undo step. Shown only on a development machine: "isAKnownDevMachine" true in the user
// defaults. Main thread.
//
//   if (debugcommands::isDevelopmentMachine(defaults)) debugcommands::appendTo(menu, store, presetID, layerID);
#pragma once

#include <optional>

#include <QAction>
#include <QMenu>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo::debugcommands {

inline constexpr const char* developmentMachineKey = "isAKnownDevMachine";
inline constexpr const char* recomputeTitle = "Force Recompute viewFrame";

DOVOVO6_EXPORT bool isDevelopmentMachine(const qtr::UserDefaults& defaults);

// Dispatches the recompute for the layer of the preset as they are in the store now. A
// preset or layer no longer there (deleted meanwhile) dispatches nothing and logs one info
// line; false then.
DOVOVO6_EXPORT bool forceRecomputeViewFrame(Dovovo6Store& store, const QUuid& presetID, const std::optional<QUuid>& layerID);

// Adds the separator and the command (disabled without a layer); returns the command.
DOVOVO6_EXPORT QAction* appendTo(QMenu& menu, Dovovo6Store& store, const QUuid& presetID, const std::optional<QUuid>& layerID);

}  // namespace dovovo::debugcommands
