// Recordings and their folder handed to the desktop (qtr::DesktopOpen), and an alert when
// that fails: it names the file or folder and the reason, and offers to copy the path so the
// user can open it by hand. Main thread.
//
//   openFileOrSay(path);            // default application
//   revealItemOrSay(path);          // selected in the file manager
//   openFolderOrSay(folder);
//   revealFinishedRecordingOrSay(movie);   // "Open files after recording": said once a run
#pragma once

#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Extensions/DesktopOpen.h"

class QMessageBox;

namespace dovovo {

DOVOVO6_EXPORT void openFileOrSay(const QString& path);
DOVOVO6_EXPORT void revealItemOrSay(const QString& path);
DOVOVO6_EXPORT void openFolderOrSay(const QString& folder);

// The same for a recording opened because "Open files after recording" is on. A desktop that
// cannot open one take cannot open the next: the alert says how to turn the option off, and
// it is shown once per run (each later failure is only logged).
DOVOVO6_EXPORT void openFinishedRecordingOrSay(const QString& path);
DOVOVO6_EXPORT void revealFinishedRecordingOrSay(const QString& path);
// What those two do with the desktop's answer: a failure is logged, and the first in the run
// is said in an alert that ends with turnOffOpeningAfterRecording().
DOVOVO6_EXPORT qtr::DesktopOpen::Done sayOnceAfterRecording(const QString& message, const QString& path);
DOVOVO6_EXPORT QString turnOffOpeningAfterRecording();

// The failure's alert, shown: `message` names the item, the details give its path, the
// reason and `after` (when given); "Copy Path" puts the path on the clipboard.
DOVOVO6_EXPORT QMessageBox* showOpenFailure(const QString& message, const QString& path, const QString& reason,
                                            const QString& after = {});

}  // namespace dovovo
