// What a recording tells the person when something went wrong that the movie alone does not
// say, in the person's words: a sound that never came, a movie file that could not be
// written. The inner lines (the writer's counts and states) go to the log, not here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "platform/media/AssetWriter.h"

namespace dovovo {

inline constexpr const char* kNoSoundTitle = "No sound was recorded";
inline constexpr const char* kSilentMicrophoneTitle = "No sound from a microphone";

// The preset's sound inputs as the person knows them, in layer order, each once: a
// microphone (or a camera's sound) by its device's name (by the device's identifier when
// `devices` does not know it), a display or application layer that records its sound by
// the layer's name. Layers whose sound is off are left out.
DOVOVO6_EXPORT std::vector<std::string> soundInputNames(const Preset& preset, const CaptureDeviceDirectory& devices);

// Only the microphones among them (a microphone or a camera's sound), named the same way.
DOVOVO6_EXPORT std::vector<std::string> microphoneNames(const Preset& preset, const CaptureDeviceDirectory& devices);

// The alert's text when none of `inputs` gave any sound.
DOVOVO6_EXPORT std::string noSoundText(const std::vector<std::string>& inputs);
// The alert's text when the movie has sound but `microphones` gave none of it.
DOVOVO6_EXPORT std::string silentMicrophonesText(const std::vector<std::string>& microphones);
// The microphones of the take (`ofTheTake`, by name) that captured nothing between two
// readings of their counts: those read both times with the same count. The readings may
// hold other microphones (of a preset the window shows, not fed during the take): they are
// not the take's, whatever their counts.
DOVOVO6_EXPORT std::vector<std::string> microphonesThatGaveNothing(const std::map<std::string, std::uint64_t>& atStart,
                                                                   const std::map<std::string, std::uint64_t>& atEnd,
                                                                   const std::vector<std::string>& ofTheTake);
// The same as the history's entry keeps it: short enough for its row beside the date.
DOVOVO6_EXPORT std::string noSoundNote(const std::vector<std::string>& inputs);

// The alert's text for a recording ended by its movie file failing (`error`: the movie
// writer's own description, which names the file and the system's reason): that text as a
// sentence; the writer adds where the recording so far was kept.
DOVOVO6_EXPORT std::string movieFailureText(const std::string& error);
// The same for the movie writer's `error`, told by its cause: that the recorder ran out of
// memory when the error is a shortage (isShortage, RecordingMemory.h), else the error's own
// words (a full disk, the file size limit, the file removed) as movieFailureText says them.
DOVOVO6_EXPORT std::string movieFailureText(const qtr::platform::WriterError& error);
// What the alert adds when the movie at `path` was removed (or replaced) during the
// recording: nothing of it was kept.
DOVOVO6_EXPORT std::string removedMovieText(const std::string& path);
// What the alert adds when nothing of the recording had reached its movie file at `path`
// (an encoder that failed before the first fragment was written): nothing was kept, and the
// file is gone.
DOVOVO6_EXPORT std::string nothingReachedMovieText(const std::string& path);

}  // namespace dovovo
