#include "Dovovo6/Recording/RecordingFolder.h"

#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Extensions/StringExtensions.h"

namespace dovovo {

RecordingFolderPlaces recordingFolderPlaces() {
    RecordingFolderPlaces places;
    places.preferred = qtr::expandingTildeInPath(Preferences::shared().recordingOutputFolderPath());
    places.fallback = qtr::expandingTildeInPath(defaultRecordingFolderPath());
    places.adopt = [](const std::string& folder) { Preferences::shared().setRecordingOutputFolderPath(folder); };
    return places;
}

namespace {
qtr::Task<std::optional<std::string>> problemWith(const std::string& folder, FolderFileSystem& fs) {
    std::optional<std::string> problem;
    try {
        co_await validateCanWriteToFolder(folder, fs);
    } catch (const std::exception& e) {
        problem = e.what();
    } catch (...) {
        problem = "unknown error";
    }
    co_return problem;
}
}  // namespace

qtr::Task<RecordingFolderChoice> chooseRecordingFolder(RecordingFolderPlaces places) {
    auto& fs = places.fileSystem ? *places.fileSystem : FolderFileSystem::real();
    RecordingFolderChoice choice;
    choice.preferred = places.preferred;
    choice.fallback = places.fallback;
    choice.problem = co_await problemWith(places.preferred, fs);
    if (!choice.problem) {
        choice.folder = places.preferred;
        co_return choice;
    }
    // The same folder is not tried twice.
    if (places.fallback == places.preferred) {
        choice.fallbackProblem = choice.problem;
    } else {
        auto problem = co_await problemWith(places.fallback, fs);
        choice.fallbackProblem = std::move(problem);
    }
    if (choice.fallbackProblem) co_return choice;
    choice.folder = places.fallback;
    if (places.adopt) places.adopt(places.fallback);
    co_return choice;
}

}  // namespace dovovo
