// Where a capture layer's source is chosen: opens the window picker or the application
// picker for one layer of one preset and, when the user picks, changes that layer through
// the store as one undo step.
//
//   dovovo::pickSourceForLayer(*store, preset.id, layer.id);   // main thread; e.g. "Choose..."
//
// A single-window layer gets the picked window ("Set Window": the layer's singleWindowInfo);
// an applications layer gets the picked applications added to the ones it has ("Set Apps",
// on the layer's display). The picker is kept in sharedPickerController() until the next
// pick replaces it; its window closes itself after a pick. The layer is looked up again when
// the pick arrives: a layer or preset that went in the meantime is left alone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace qtr {
class SCKitPickerController;
class UserDefaults;
}  // namespace qtr

namespace dovovo {

class Dovovo6Store;

enum class PickOutcome {
    shown,          // the picker window is open
    notACaptureLayer,  // the layer does not pick a window or applications (or was not found)
    noDisplay,      // an applications layer without a connected display
    failed,         // the picker could not be shown (logged)
    picked,         // the desktop's chooser (Wayland) picked a window, now the layer's
    cancelled,      // the person cancelled the desktop's chooser (logged)
};

// Opens the picker that suits the layer's capture kind.
DOVOVO6_EXPORT PickOutcome pickSourceForLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID);
// The two pickers on their own.
PickOutcome chooseWindowForLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID);
// On a Wayland session: the desktop's chooser picks the window (waiting for it on this
// thread), kept with its restore token in `tokens` (null: the user's settings).
DOVOVO6_EXPORT PickOutcome chooseWindowInPortal(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID,
                                                const qtr::platform::ScreenCastPortalOptions& options = {},
                                                std::shared_ptr<qtr::platform::ScreenCastTokens> tokens = nullptr);
PickOutcome addApplicationsToLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID);

// What a pick does to the store (also used by tests and scripted picks).
DOVOVO6_EXPORT void applyPickedWindow(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, const qtr::PickerResult& result);
DOVOVO6_EXPORT void applyPickedApplications(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID,
                             const qtr::PickerResult& result);

// The picker of the last pick (null before the first).
DOVOVO6_EXPORT std::shared_ptr<qtr::SCKitPickerController> sharedPickerController();
// Where picker windows keep their frame (UserDefaults::standard() unless set; tests).
DOVOVO6_EXPORT void setPickerDefaults(qtr::UserDefaults* defaults);

}  // namespace dovovo
