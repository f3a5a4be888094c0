// The clock movie on screen for the test tools: the movie "Infinite Clock.mp4" among the
// application's resources (the folder share/dovovo6 beside the program's bin folder),
// played looping in the application's own movie player window, titled with the movie's
// file name so that a window layer can capture it. Main thread.
//
//   ClockMoviePlayer::openAndPlay(context.clockMovieFolder);   // throws CannotFindInfiniteClock without the movie
//   ClockMoviePlayer::quit();          // closes the window; throws when it stays open
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"

class QWidget;

namespace dovovo {

struct ContinuousTestMovie;

class DOVOVO6_EXPORT ClockMoviePlayer {
public:
    struct CannotFindInfiniteClock : std::runtime_error {
        CannotFindInfiniteClock() : std::runtime_error("cannotFindInfiniteClock") {}
    };
    static constexpr const char* kMovieFileName = "Infinite Clock.mp4";

    // The folder the movie is looked for in: `folder`, or the application's resource folder
    // when none is given (a test gives one of its own through its context).
    using Folder = std::optional<std::filesystem::path>;
    static std::filesystem::path resourceFolder(const Folder& folder = std::nullopt);

    // The movie's path when the resource is there.
    static std::optional<std::filesystem::path> infiniteClockURL(const Folder& folder);
    // Opens the movie in a new player window (replacing one that is open) and plays it,
    // looping. Returns as soon as the window is shown; loading goes on in the window.
    static void openAndPlay(const Folder& folder);
    // Closes the player window; nothing when none is open. Throws when the window refuses
    // to close.
    static void quit();
    // The open player window (null when none).
    static QWidget* window();
    // The movie in `folder` and its window for the renderer's layer test.
    static ContinuousTestMovie continuousTestMovie(const Folder& folder);
};

}  // namespace dovovo
