// What a movie file holds, read from its container: whether it can be opened and which kinds
// of tracks it has. Any thread.
//
//   std::string why;
//   if (auto tracks = qtr::platform::probeMovieTracks(path, why)) { tracks->hasVideo ... }
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_MEDIA_EXPORT MovieTracks {
    int videoTracks = 0;  // cover pictures attached to audio files are not video
    int audioTracks = 0;
    bool hasVideo() const { return videoTracks > 0; }
};

// The tracks of the file, or none with `error` set when it cannot be opened or read (missing,
// still being written without a readable header, not a movie).
QTR_PLATFORM_MEDIA_EXPORT std::optional<MovieTracks> probeMovieTracks(const std::filesystem::path& file, std::string& error);

}  // namespace qtr::platform

#include <cstdint>
#include <vector>

#include "platform/media/MediaTime.h"

namespace qtr::platform {

// The video side of a movie as the recording checks read it, without decoding a picture.
struct QTR_PLATFORM_MEDIA_EXPORT MovieVideoTimes {
    double durationSeconds = 0;  // the container's duration (0 when it gives none)
    bool hasVideo = false;
    int width = 0, height = 0;   // the first video track's stored size
    // The first video track's sample presentation times in reading (decode) order; a sample
    // without a presentation time gives an invalid time.
    std::vector<MediaTime> presentationTimes;
};

// Opens the movie and reads every packet of its first video track; none with `error` set
// when the file cannot be opened or its streams cannot be read. A read error part-way ends
// the list of times.
QTR_PLATFORM_MEDIA_EXPORT std::optional<MovieVideoTimes> readMovieVideoTimes(const std::filesystem::path& file, std::string& error);

}  // namespace qtr::platform
