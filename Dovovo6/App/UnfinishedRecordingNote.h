// The note of the recording under way: "recording-in-progress.json" beside the history
// names the movie while it is written and goes once the stop or abort has dealt with it. A
// note left by a run that ended without that (killed, crashed) puts its movie into the
// history at the next launch or the next recording, when the movie is still there as the
// file we wrote; a recording the writer gave up on (a full disk) puts what it kept there at
// once. Main thread.
//
//   UnfinishedRecordingNote note({folder, history, saveHistory});
//   note.recover();                 // at launch
//   note.note("/movies/a.mov");     // the writer began
//   note.forget(recording);         // the recording was stopped
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingHistory.h"

namespace dovovo {

class DOVOVO6_EXPORT UnfinishedRecordingNote {
public:
    struct Places {
        // The folder of the history (the note goes beside it); may throw when it has none.
        std::function<std::filesystem::path()> folder;
        std::function<std::shared_ptr<RecordingHistoryStore>()> history;
        // Writes the history at once.
        std::function<void(const RecordingHistory&)> saveHistory;
    };
    explicit UnfinishedRecordingNote(Places places) : places_(std::move(places)) {}

    std::filesystem::path file() const;
    // A note still there goes; its movie, when it is still there (notTheNotedMovie) and the
    // history lacks it, enters the history.
    void recover();
    // The recording under way ended by itself (the writer gave up): its movie, when one was
    // kept and the history lacks it, enters the history now, and the note goes.
    void recordingEndedByItself();
    // The movie at `path` is being written (a second call for it does nothing).
    void note(const std::string& path);
    // `recording` was stopped: its note goes.
    void forget(const Recording& recording);

    // Why what lies at `movie` now is not the movie of the note `noted` (none when it is):
    // only our own regular file, not empty, counts; never a link (whatever it leads to), a
    // folder, a device or another user's file put in its place. A file other than the one
    // noted counts only when it was made after the note (the finished movie that took the
    // place of the one being written).
    static std::optional<std::string> notTheNotedMovie(const std::string& movie, const Recording& noted);

private:
    // The note's movie into the history (recover's work); `why` ends the log line.
    void takeIntoHistory(const char* why);
    Places places_;
    std::optional<std::string> noted_;  // the movie noted as under way
};

}  // namespace dovovo
