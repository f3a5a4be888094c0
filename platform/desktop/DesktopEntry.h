// Desktop entries (.desktop files) and the applications they describe. An installed
// application is identified by its desktop-file id: its path below an "applications"
// folder of the XDG data folders with "/" turned into "-" and without ".desktop"
// ("org.example.Viewer" for applications/org.example.Viewer.desktop).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/PlatformDesktopExport.h"

namespace qtr::platform {

class QTR_PLATFORM_DESKTOP_EXPORT DesktopEntry {
public:
    // The [Desktop Entry] group of the file; nothing when the file cannot be read or
    // has no such group.
    static std::optional<DesktopEntry> load(const std::filesystem::path& file);
    static std::optional<DesktopEntry> parse(const std::string& text);

    std::optional<std::string> value(const std::string& key) const;
    // The value for the user's locale (LC_ALL, LC_MESSAGES, LANG), else the plain value.
    std::optional<std::string> localizedValue(const std::string& key) const;
    // A ";"-separated list value (MimeType, Categories).
    std::vector<std::string> listValue(const std::string& key) const;
    const std::map<std::string, std::string>& entries() const { return entries_; }
    // The entries as "{key = value; ...}", for log lines.
    std::string description() const;

private:
    std::map<std::string, std::string> entries_;
};

struct QTR_PLATFORM_DESKTOP_EXPORT ApplicationDirectory {
    // $XDG_DATA_HOME/applications first, then each $XDG_DATA_DIRS/applications.
    static std::vector<std::filesystem::path> applicationFolders();
    // The desktop-file id of a .desktop file; nothing when the path is not a .desktop file.
    static std::optional<std::string> desktopFileID(const std::filesystem::path& file);
    // The .desktop file with this id that takes precedence; nothing when no folder has
    // one, when the winning entry is Hidden, or when the id is not a plain name.
    static std::optional<std::filesystem::path> findApplication(const std::string& desktopFileID);
    // The ids of the applications that open this MIME type ("x-scheme-handler/https"
    // for web addresses): mimeapps.list defaults, then added associations, then the
    // applications whose MimeType lists it; removed associations are left out.
    static std::vector<std::string> applicationsForMimeType(const std::string& mimeType);
    // The path of an icon named by a desktop entry's Icon key (an absolute path, or a
    // theme name looked up in the hicolor theme and pixmaps folders).
    static std::optional<std::filesystem::path> findIcon(const std::string& iconName, int preferredSize);
};

}  // namespace qtr::platform
