// The user's folders as the XDG base-directory and user-dirs conventions name them.
// Every lookup reads the environment at call time, so tests can point HOME and the
// XDG variables at a temporary tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/PlatformDesktopExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_DESKTOP_EXPORT XdgDirs {
    static std::filesystem::path home();
    static std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share
    static std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config
    static std::filesystem::path cacheHome();   // $XDG_CACHE_HOME or ~/.cache
    // $XDG_DATA_DIRS or /usr/local/share:/usr/share (data home not included).
    static std::vector<std::filesystem::path> dataDirs();
    // A folder of $XDG_CONFIG_HOME/user-dirs.dirs ("DESKTOP", "VIDEOS", ...), or the
    // conventional ~/Desktop, ~/Videos ... when the file does not name it.
    static std::filesystem::path userDir(const std::string& key);
    // The home trash ($XDG_DATA_HOME/Trash) and the per-volume trash folders of every
    // mounted file system ($topdir/.Trash/$uid and $topdir/.Trash-$uid).
    static std::vector<std::filesystem::path> trashFolders();
};

}  // namespace qtr::platform
