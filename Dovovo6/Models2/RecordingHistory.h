// The list of finished recordings and its store. Coded as {"recordings": [{"url": <the
// bookmarked location>, "date": <seconds since 2001-01-01>, "isAudioOnly": false}, ...]};
// an entry whose recording went wrong in a way the person must know of also carries
// "problem": <the text>.
//
//   auto history = std::make_shared<RecordingHistoryStore>();
//   history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{recording}));
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Utils/BookmarkedURL.h"

namespace dovovo {

struct DOVOVO6_EXPORT Recording {
    qtr::BookmarkedURL url{QUrl()};
    std::chrono::system_clock::time_point date;
    // The audio-only flag is still to be worked out (not saved; set on a loaded entry that
    // did not carry "isAudioOnly").
    bool requiresResoultion = false;
    bool isAudioOnly = false;
    // What went wrong in the recording that the movie does not show by itself (an input
    // that gave nothing), in the person's words; empty when nothing did.
    std::string problem;

    friend bool operator==(const Recording& a, const Recording& b) {
        return a.url.url() == b.url.url() && a.date == b.date && a.isAudioOnly == b.isAudioOnly &&
               a.requiresResoultion == b.requiresResoultion && a.problem == b.problem;
    }
    Json toJSON() const;
    static Recording fromJSON(const Json& value);  // throws ModelDecodingError

    // The same for every entry of one file (the hash of its location); differs between runs.
    std::size_t id() const { return url.hash(); }
    // The location, when the bookmark gives one.
    std::optional<QUrl> fileURL() const { return url.url(); }
    // Asked afresh on every call: the bookmark gives a location and a regular file is there
    // under that name (not a link, whatever it leads to).
    bool fileIsThere() const;
    // The same, and the file does not lie in a trash folder.
    bool fileIsAvailable() const;
    // A new entry for a movie file, dated now.
    static Recording make(const QUrl& file, bool isAudioOnly,
                          std::chrono::system_clock::time_point date = std::chrono::system_clock::now());
};

struct DOVOVO6_EXPORT RecordingHistory {
    std::vector<Recording> recordings;

    friend bool operator==(const RecordingHistory&, const RecordingHistory&) = default;
    // "#3 recordings".
    std::string description() const;
    Json toJSON() const;
    static RecordingHistory fromJSON(const Json& value);  // throws ModelDecodingError
};

struct DOVOVO6_EXPORT RecordingHistoryAction final : ActionOf<RecordingHistoryAction> {
    struct ReplaceWith { RecordingHistory state; };
    struct AddRecording { Recording recording; };
    // Removes every entry of the recording's file (entries without a location: every such one).
    struct RemoveRecording { Recording recording; };
    // Removes the entries whose file is not available.
    struct ClearMissing {};
    struct ClearAll {};
    using Case = std::variant<ReplaceWith, AddRecording, RemoveRecording, ClearMissing, ClearAll>;
    Case action;
    explicit RecordingHistoryAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

DOVOVO6_EXPORT RecordingHistory recordingHistoryReducer(const Action& action, const RecordingHistory& state);

class DOVOVO6_EXPORT RecordingHistoryStore final : public AnyThreadStore<RecordingHistory> {
public:
    explicit RecordingHistoryStore(RecordingHistory state = {})
        : AnyThreadStore<RecordingHistory>(recordingHistoryReducer, std::move(state)) {}

    // A new observable of the history: the current one, then each different one the store
    // sends (on the main queue).
    std::shared_ptr<ObservableValue<RecordingHistory>> historyObservable() {
        return StoreSubscriptionBuilder<RecordingHistory>(*this).removeDuplicates().observable();
    }
};

// Whether the movie at a path has no video track; false when it cannot be read (an
// unreadable file counts as having video). Any thread; reads the container only.
DOVOVO6_EXPORT bool movieIsAudioOnly(const std::string& path);
// What a dropped file holds: none when it does not open as media with an audio or a video
// track (with the reason in `error`); else whether it is audio only.
DOVOVO6_EXPORT std::optional<bool> mediaFileIsAudioOnly(const std::string& path, std::string& error);

}  // namespace dovovo
