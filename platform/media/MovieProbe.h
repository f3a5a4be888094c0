// What a movie file holds, read from its container: whether it can be opened and which kinds
// of tracks it has. Any thread.
//
//   std::string why;
//   if (auto tracks = qtr::platform::probeMovieTracks(path, why)) { tracks->hasVideo ... }
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qtr::platform {

struct MovieTracks {
    int videoTracks = 0;  // cover pictures attached to audio files are not video
    int audioTracks = 0;
    bool hasVideo() const { return videoTracks > 0; }
};

// The tracks of the file, or none with `error` set when it cannot be opened or read (missing,
// still being written without a readable header, not a movie).
std::optional<MovieTracks> probeMovieTracks(const std::filesystem::path& file, std::string& error);

}  // namespace qtr::platform
