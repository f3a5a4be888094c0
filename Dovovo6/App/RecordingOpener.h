// Opening a finished recording as the user chose: with the application named for video or for
// audio-only files (a desktop-file id), shown selected in the file manager when the choice is
// the file-manager id, or with the default application when nothing is chosen. A movie that
// was only just finished may not be readable yet, so the asynchronous form retries.
//
//   RecordingOpener opener;                                   // the desktop's own services
//   co_await opener.openRecording(movie, 5, 2.0);             // main thread; never throws
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

class DOVOVO6_EXPORT RecordingOpener {
public:
    // What the opener asks of the desktop; each defaults to the real service.
    struct Services {
        // Whether the file holds no video track; none with the reason when it cannot be read.
        std::function<std::optional<bool>(const std::filesystem::path&, std::string& error)> isAudioOnly;
        // The chosen application for audio-only or for video files; none: the default one.
        std::function<std::optional<std::string>(bool audioOnly)> chosenApplication;
        std::function<void(const std::filesystem::path&)> openWithDefault;
        std::function<void(const std::filesystem::path&)> revealInFileManager;
        // Whether an application with this desktop-file id is installed.
        std::function<bool(const std::string& applicationID)> isInstalled;
        std::function<void(const std::filesystem::path&, const std::string& applicationID)> openWith;
        // The pause between attempts (tests pass a recorder instead of a real sleep).
        std::function<qtr::Task<void>(double seconds)> pause;
    };

    RecordingOpener();
    explicit RecordingOpener(Services services);

    // Up to `retry` + 1 attempts to read the movie's tracks, `delayBetween` seconds after each
    // failed one (also the last); the first readable attempt opens it. A negative `retry`
    // counts as 0. Runs on the main thread; the reading happens on a worker thread.
    qtr::Task<void> openRecording(std::filesystem::path url, int retry, double delayBetween);
    // Opens or reveals the file at once (main thread).
    void openRecording(const std::filesystem::path& url, bool isAudioOnly);

    static Services desktopServices();

private:
    Services services_;
};

}  // namespace dovovo
