// Where a recording goes: the folder of the preferences when it takes a file, else the
// default folder, which then becomes the preference. The application checks before the
// countdown and the recording again at its start (the folder may have gone meanwhile); both
// through chooseRecordingFolder and only say what it found in their own words.
//
// Threads: runs on the caller's task; the preference is set from there.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Extensions/FolderValidation.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

struct RecordingFolderPlaces {
    std::string preferred;  // tilde expanded
    std::string fallback;   // tilde expanded
    // Makes the fallback the preference (none: nothing is stored).
    std::function<void(const std::string& folder)> adopt;
    FolderFileSystem* fileSystem = nullptr;  // none: the real one
};
// The preferences' folder and the default one, adopting into the preferences.
DOVOVO6_EXPORT RecordingFolderPlaces recordingFolderPlaces();

struct RecordingFolderChoice {
    std::string preferred;
    std::string fallback;
    // Where the recording goes; empty when neither folder takes a file.
    std::string folder;
    // Why the preferred folder cannot be used, and why the fallback cannot either.
    std::optional<std::string> problem;
    std::optional<std::string> fallbackProblem;

    bool usable() const { return !folder.empty(); }
    bool fellBack() const { return usable() && problem.has_value(); }
};

DOVOVO6_EXPORT qtr::Task<RecordingFolderChoice> chooseRecordingFolder(RecordingFolderPlaces places);

}  // namespace dovovo
