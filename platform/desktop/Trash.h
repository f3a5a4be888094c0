// Moving a file to the desktop trash the way file managers lay it out: the item goes to the
// trash's "files" folder and a ".trashinfo" file of the same name in its "info" folder says
// where it came from and when. A file on the home file system goes to $XDG_DATA_HOME/Trash,
// one on another volume to that volume's $topdir/.Trash/$uid (when the administrator made
// .Trash, sticky and no link) or $topdir/.Trash-$uid. Any thread; blocking file calls only.
//
//   std::string why;
//   if (auto where = qtr::platform::moveToTrash(path, why)) use(*where);
//   else report(why);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop/PlatformDesktopExport.h"

namespace qtr::platform {

// Names tried in the trash before giving up ("a.mp4", "a.2.mp4", "a.3.mp4" ...).
inline constexpr int kTrashNameTries = 100;

// Where the item now is, or none with `error` set; the item stays where it was on failure.
QTR_PLATFORM_DESKTOP_EXPORT std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& item,
                                                                            std::string& error);

}  // namespace qtr::platform
