// The file of a new recording: the base name and the extension in the recording folder,
// numbered on from the recordings already there ("Recording.mov", "Recording 2.mov", ...).
// Never fails and touches no file.
#pragma once

#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT V6Filenaming {
    // The folder's own numbering of "<baseName>.<fileExtension>"; when the folder cannot be
    // read, that of "Recording.<fileExtension>"; when that fails too, the plain
    // "<folder>/Recording.<fileExtension>" (which the writer then refuses if it exists).
    static std::string uniqueRecordingPath(const std::string& folder, const std::string& baseName,
                                           const std::string& fileExtension);
};

}  // namespace dovovo
