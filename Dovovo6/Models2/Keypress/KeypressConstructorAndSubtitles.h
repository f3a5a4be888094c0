// One keypress layer's string constructor paired with the subtitle cues collected from its
// published texts while a recording runs, and the writing of those cues as an SRT file
// beside the movie ("<movie name>_<postfix>.srt").
//
// Cue times are movie times: a text's time (seconds since the constructor's start) less
// the pauses of the recording before it; a text published while the recording is paused is
// placed at the pause's beginning, where the movie goes on after it.
//
// Cue rules: every non-empty text opens a cue (provisionally 2 s long) that the next
// published value closes where it begins; the empty value of the inactivity timer only
// closes. A value earlier than the open cue's start drops that cue (logged).
//
// Writing is atomic and checked: on failure couldNotWriteSubtitleFile is thrown and the
// cues are kept; on success the cues are emptied.
//
// Threads: a serialised object (its own lock). Texts reach the cue rules synchronously on
// the thread that publishes them, one at a time, in publication order.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/PauseInfo.h"
#include "Dovovo6/Models2/Keypress/KeypressStringConstructor.h"
#include "Dovovo6/Models2/Keypress/SubtitleFile.h"

namespace dovovo {

class DOVOVO6_EXPORT SubtitleWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DOVOVO6_EXPORT KeypressConstructorAndSubtitles : public std::enable_shared_from_this<KeypressConstructorAndSubtitles> {
public:
    using KeypressString = KeypressStringConstructor::KeypressString;
    static constexpr double provisionalCueLength = 2.0;

    KeypressConstructorAndSubtitles(std::string name, std::shared_ptr<KeypressStringConstructor> constructor);

    const std::string& name() const { return name_; }
    const std::shared_ptr<KeypressStringConstructor>& keypressConstructor() const { return constructor_; }

    void startStoringCues();
    void stopStoringCues();
    void storePossibleNextCue(const KeypressString& key);
    void setStoreCuesForKeypresses(bool on);
    // The recording's pause record (host seconds), kept by the keypress store.
    void setPauseInfo(PauseInfo info);
    // The movie time of a text published `seconds` after the constructor's start.
    double movieTime(double seconds) const;

    // "<folder of movie>/<movie base name>_<postfix>.srt"; the base name is the whole name
    // when the movie has no extension.
    static std::string subtitlePathFor(const std::string& moviePath, const std::string& postfix);
    // None when there are no cues (nothing written). Throws SubtitleWriteError.
    std::optional<std::string> writeSubtitlesToSameURLAs(const std::string& moviePath, const std::string& postfix);

    // Drops the stream, the cues, the open text and the pauses, then resets the string
    // constructor.
    void reset();

    std::vector<SubtitleCue> subtitleCues() const;
    std::optional<KeypressString> lastReceivedKeypress() const;

private:
    std::string name_;
    std::shared_ptr<KeypressStringConstructor> constructor_;
    mutable std::mutex mutex_;
    std::optional<KeypressString> lastReceivedKeypress_;
    bool storeCuesForKeypresses_ = true;
    PauseInfo pauseInfo_;
    std::vector<SubtitleCue> subtitleCues_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
