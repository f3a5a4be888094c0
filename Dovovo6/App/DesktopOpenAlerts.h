// Recordings and their folder handed to the desktop (qtr::DesktopOpen), and an alert when
// that fails: it names the file or folder and the reason, and offers to copy the path so the
// user can open it by hand. Main thread.
//
//   openFileOrSay(path);            // default application
//   revealItemOrSay(path);          // selected in the file manager
//   openFolderOrSay(folder);
#pragma once

#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"

class QMessageBox;

namespace dovovo {

DOVOVO6_EXPORT void openFileOrSay(const QString& path);
DOVOVO6_EXPORT void revealItemOrSay(const QString& path);
DOVOVO6_EXPORT void openFolderOrSay(const QString& folder);

// The failure's alert, shown: `message` names the item, the details give its path and the
// reason; "Copy Path" puts the path on the clipboard.
DOVOVO6_EXPORT QMessageBox* showOpenFailure(const QString& message, const QString& path, const QString& reason);

}  // namespace dovovo
