// The applications that can open a finished recording, for the open-with choices of the
// settings panes: one list for video recordings and one for audio-only recordings, found
// through the desktop entries of the installed applications by MIME type.
//
// Fixed entries come first in the collection order: the file manager (stored as the
// show-in-file-manager id, see Preferences.h), then for video the default player of
// video/mp4 and the companion editor when one is configured and installed. The panes
// show the lists sorted by name.
//
// Threads: main thread only; lookups read the application folders synchronously.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT AppsThatCanOpen {
public:
    struct AppInfo {
        std::string name;
        std::string bundleID;  // a desktop-file id, or the show-in-file-manager id
        std::string url;       // the desktop file; empty for the file manager entry
        // Same id and location: the same entry, whatever the name.
        friend bool operator==(const AppInfo& a, const AppInfo& b) { return a.bundleID == b.bundleID && a.url == b.url; }
        std::string description() const { return "AppInfo(name: " + name + ", bundleID: " + bundleID + ")"; }
    };

    static const std::vector<std::string>& videoTypes();  // video/mp4, video/quicktime, video/x-m4v
    static const std::vector<std::string>& audioTypes();  // audio/mp4, audio/x-aiff, audio/x-wav, video/mp4

    // The companion editor's id: the user-defaults key "companionVideoEditorID", which has no
    // value unless one is configured.
    static std::optional<std::string> configuredCompanionEditorID();

    explicit AppsThatCanOpen(std::optional<std::string> companionEditorID = configuredCompanionEditorID());

    const std::vector<AppInfo>& videoApps() const { return videoApps_; }
    const std::vector<AppInfo>& audioApps() const { return audioApps_; }
    void discoverVideoApps();
    void discoverAudioApps();

    // The entries for the ids and then the applications of each type, each entry once, in
    // collection order; ids that resolve to nothing are dropped.
    static std::vector<AppInfo> discoverApps(const std::vector<std::string>& ids, const std::vector<std::string>& types);
    static std::optional<AppInfo> appInfo(const std::string& id);
    // The entry a pane lists: sorted by name (without regard to case), then id.
    static std::vector<AppInfo> sortedForDisplay(std::vector<AppInfo> apps);

private:
    std::optional<std::string> companionEditorID_;
    std::vector<AppInfo> videoApps_, audioApps_;
};

}  // namespace dovovo
