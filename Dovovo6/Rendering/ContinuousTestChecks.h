// The checks of the continuous recording test, apart from the renderer so they can be fed
// made-up frame times and free space, and the report lines of the continuous and stress
// tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "platform/media/MediaTime.h"

namespace dovovo::continuoustest {

// One line on standard output, written whole even when threads report at once.
DOVOVO6_EXPORT void printLine(const std::string& text);

// The mean difference between consecutive valid presentation times, in seconds; none with
// fewer than two. The time before the first frame is not a frame time.
DOVOVO6_EXPORT std::optional<double> meanFrameTimeDifference(const std::vector<qtr::platform::MediaTime>& times);
// Frames further apart than a tenth of a second on average (fewer than ten a second): the
// recording stuttered. No mean passes.
DOVOVO6_EXPORT bool frameTimesAreUneven(std::optional<double> mean);

// The free space a test recording needs: max(1 GiB, twice the last test movie).
std::uint64_t freeSpaceFloor(std::optional<std::uint64_t> lastTestMovieBytes);
// The line that stops the test when the folder's free space is below the floor or unknown;
// none when there is room.
DOVOVO6_EXPORT std::optional<std::string> freeSpaceProblem(std::optional<std::uint64_t> freeBytes,
                                            std::optional<std::uint64_t> lastTestMovieBytes, int iteration);

// The free bytes of the folder's file system (none when unknown); tests replace it
// (nullptr restores the file system's).
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
DOVOVO6_EXPORT void setFreeSpaceProbe(FreeSpaceProbe probe);
DOVOVO6_EXPORT std::optional<std::uint64_t> freeSpace(const std::filesystem::path& folder);

}  // namespace dovovo::continuoustest
