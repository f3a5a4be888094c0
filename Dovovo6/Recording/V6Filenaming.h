// The file of a new recording: the base name and the extension in the recording folder,
// numbered on from the recordings already there ("Recording.mov", "Recording 2.mov", ...),
// and the files beside a movie that belong to it (its audit log and its keypress captions),
// which go where the movie goes. Never fails and touches no file.
#pragma once

#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT V6Filenaming {
    // The folder's own numbering of "<baseName>.<fileExtension>"; when the folder cannot be
    // read, that of "Recording.<fileExtension>"; when that fails too, the plain
    // "<folder>/Recording.<fileExtension>" (which the writer then refuses if it exists).
    // A name whose companion files are still in the folder (a trashed movie's captions left
    // behind) is passed over: the new movie would otherwise be shown with them.
    static std::string uniqueRecordingPath(const std::string& folder, const std::string& baseName,
                                           const std::string& fileExtension);

    // The companion files of the movie at `moviePath` that exist, as paths, in name order:
    // "<name>.txt" (the audit log) and "<name>_captions.srt", "<name>_captions_<n>.srt"
    // (the keypress captions), where <name> is the movie's name without its last extension.
    // Only regular files count (not links).
    static std::vector<std::string> companionFiles(const std::string& moviePath);
    // Whether a file named `entry` is a companion of a movie whose name without its last
    // extension is `movieStem`.
    static bool isCompanionName(const std::string& entry, const std::string& movieStem);
};

}  // namespace dovovo
